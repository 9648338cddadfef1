/*
 * Runs a local HTTP or HTTPS server on its own thread, with helpers for a short-lived certificate,
 * an unused port and an environment without proxy variables. The constructor picks plain or TLS;
 * start() binds a loopback port and starts the thread, and only then does url() give a usable
 * address. stall() and release() share a mutex, a flag and a condition variable to hold handlers
 * back.
 */
#include "tests/platform/http_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace qtest {

bool make_self_signed(const std::string& cert_file, const std::string& key_file) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  bool ok = key != nullptr && x != nullptr;
  if (ok) {
    // The field counts from zero, so 2 means version 3, which extensions require.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
    // Valid from a minute ago for an hour, so a small clock difference does no harm.
    X509_gmtime_adj(X509_getm_notBefore(x), -60);
    X509_gmtime_adj(X509_getm_notAfter(x), 3600);
    X509_set_pubkey(x, key);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("localhost"), -1,
                               -1, 0);
    X509_set_issuer_name(x, name);
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
    // Clients compare the host with these names, and url() uses the numeric address.
    X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name,
                                              "IP:127.0.0.1,DNS:localhost");
    ok = san != nullptr && X509_add_ext(x, san, -1) == 1;
    X509_EXTENSION_free(san);
    // Signing comes last because the signature covers everything set before it.
    ok = X509_sign(x, key, EVP_sha256()) > 0 && ok;
  }
  if (ok) {
    std::FILE* f = std::fopen(cert_file.c_str(), "w");
    ok = f != nullptr && PEM_write_X509(f, x);
    if (f) std::fclose(f);
    f = std::fopen(key_file.c_str(), "w");
    ok = f != nullptr && PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) && ok;
    if (f) std::fclose(f);
  }
  X509_free(x);
  EVP_PKEY_free(key);
  return ok;
}

HttpFixture::HttpFixture() : server_(std::make_unique<httplib::Server>()) {}

HttpFixture::HttpFixture(const std::string& cert_file, const std::string& key_file)
    : server_(std::make_unique<httplib::SSLServer>(cert_file.c_str(), key_file.c_str())),
      tls_(true) {}

HttpFixture::~HttpFixture() {
  // Handlers waiting in stall() must be let go first, or the join could wait for them for ever.
  release();
  server_->stop();
  if (thread_.joinable()) thread_.join();
}

bool HttpFixture::start() {
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) return false;
  thread_ = std::thread([this] { server_->listen_after_bind(); });
  // stop() does nothing until the listener runs, so a fixture torn down at
  // once would leave its thread in accept() for ever.
  for (int i = 0; i < 5000 && !server_->is_running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return server_->is_running();
}

std::string HttpFixture::url(const std::string& path) const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_) + path;
}

void HttpFixture::stall() {
  std::unique_lock<std::mutex> lock(mutex_);
  ++stalled_;
  // The flag is never reset, so calls after release() return at once.
  cv_.wait(lock, [this] { return released_; });
}

void HttpFixture::release() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
  }
  cv_.notify_all();
}

int closed_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  int port = 0;
  // Port 0 in the zeroed address lets the system choose a free one. Closing the socket leaves
  // nobody listening there; a failure returns 0.
  if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(s);
  return port;
}

void clear_proxy_environment() {
  for (const char* v : {"http_proxy", "https_proxy", "HTTPS_PROXY", "no_proxy", "NO_PROXY",
                        "all_proxy", "ALL_PROXY"})
    unsetenv(v);
}

}  // namespace qtest
