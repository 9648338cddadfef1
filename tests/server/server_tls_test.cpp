// The list server over TLS, with a certificate and key from its settings.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>

#include "tests/server/harness.h"

namespace {

// A self-signed certificate for 127.0.0.1.
bool make_certificate(const std::string& cert_file, const std::string& key_file) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  if (!key || !x) return false;
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  // Valid from a minute ago to an hour ahead. The early start keeps a small clock difference from
  // making the certificate "not yet valid".
  X509_gmtime_adj(X509_getm_notBefore(x), -60);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  // Issuer and subject are the same name, so the certificate is its own CA and a client can be
  // given this very file to verify against.
  X509_set_issuer_name(x, name);
  // Signing comes after every field is set, because the signature covers them all. X509_sign
  // returns the signature's length, or 0 on failure.
  bool ok = X509_sign(x, key, EVP_sha256()) > 0;
  if (std::FILE* f = std::fopen(cert_file.c_str(), "w")) {
    // The write stands left of `&&`, so it runs even when an earlier step failed, and `ok` still
    // remembers that failure.
    ok = PEM_write_X509(f, x) && ok;
    std::fclose(f);
  }
  if (std::FILE* f = std::fopen(key_file.c_str(), "w")) {
    // No cipher and no passphrase: the key is stored unencrypted, so it can be loaded without a
    // prompt.
    ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) && ok;
    std::fclose(f);
  }
  X509_free(x);
  EVP_PKEY_free(key);
  return ok;
}

// A TLS server with a fresh certificate and one user.
class TlsServer : public ::testing::Test {
 protected:
  // Each test calls this first, instead of a SetUp, so that it can pass its own server options;
  // `cert`, `key` and `server` hold nothing useful before.
  void start(std::vector<std::string> extra = {}) {
    cert = dir.file("cert.pem");
    key = dir.file("key.pem");
    ASSERT_TRUE(make_certificate(cert, key));
    extra.insert(extra.begin(), {"--tls-cert", cert, "--tls-key", key});
    server = std::make_unique<qtest::ServerProcess>(dir.file("lists.db"), extra);
    ASSERT_TRUE(server->start());
    server->add_user("alice@example.com", "pw-alice");
  }
  // Declared before `server`, so it is destroyed after it: the directory with the database and key
  // files outlives the server object.
  qtest::TempDir dir;
  std::string cert, key;
  std::unique_ptr<qtest::ServerProcess> server;
};

TEST_F(TlsServer, ServesRequestsOverHttps) {
  start();
  httplib::SSLClient cli("127.0.0.1", server->port());
  cli.set_ca_cert_path(cert.c_str());
  cli.enable_server_certificate_verification(true);
  auto res = cli.Post("/quarnel",
                      qtest::request("alice@example.com", "pw-alice", "<getserverinfo mark=\"1\"/>"),
                      "text/xml");
  // Without a response there is no body to read, so this has to stop the test before `res->body`
  // is used.
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  qtest::XmlNode r = qtest::parse_xml(res->body);
  EXPECT_EQ(r.at("access"), "OK");
  ASSERT_NE(r.child("getserverinfo_result"), nullptr);
  EXPECT_EQ(r.child("getserverinfo_result")->at("result"), "OK");
}

// TLS 1.2 is the floor: a client that offers at most TLS 1.1 (allowed on its
// side here) is refused, one that stops at 1.2 is served.
TEST_F(TlsServer, OlderThanTls12IsRefused) {
  start();
  struct Case {
    int max_version;
    bool served;
  } cases[] = {{TLS1_VERSION, false}, {TLS1_1_VERSION, false}, {TLS1_2_VERSION, true},
               {TLS1_3_VERSION, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_version);
    httplib::SSLClient cli("127.0.0.1", server->port());
    cli.enable_server_certificate_verification(false);
    SSL_CTX* ctx = cli.ssl_context();
    // At higher security levels OpenSSL itself can rule out TLS 1.0 and 1.1, and the client would
    // then fail on its own, proving nothing about the server.
    SSL_CTX_set_security_level(ctx, 0);
    // The lower bound stays at TLS 1.0 and only the upper one varies, so the TLS 1.2 case offers
    // 1.0 to 1.2 and has to settle on 1.2.
    SSL_CTX_set_min_proto_version(ctx, TLS1_VERSION);
    SSL_CTX_set_max_proto_version(ctx, c.max_version);
    auto res = cli.Post("/quarnel",
                        qtest::request("alice@example.com", "pw-alice", "<getserverinfo mark=\"1\"/>"),
                        "text/xml");
    EXPECT_EQ(static_cast<bool>(res), c.served);
  }
}

// Connections that never send a ClientHello hold no thread: a normal client
// is answered at once beside them.
TEST_F(TlsServer, SilentHandshakesDoNotStarveOthers) {
  // All connections come from the loopback address, hence the high limit per address; 232 open
  // handshakes then face only 4 threads.
  start({"--threads", "4", "--max-connections-per-ip", "1000"});
  std::vector<int> silent;
  for (int i = 0; i < 232; ++i) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(server->port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    // The first 32 trickle the start of a record now and then.
    if (i < 32) (void)!send(fd, "\x16", 1, MSG_NOSIGNAL);
    // Kept open until the end, so the handshakes are still pending while the requests below are
    // timed.
    silent.push_back(fd);
  }
  long worst = 0;
  for (int i = 0; i < 20; ++i) {
    auto t0 = std::chrono::steady_clock::now();
    // A new client each round makes the measured time include a full connect and handshake.
    httplib::SSLClient cli("127.0.0.1", server->port());
    cli.set_ca_cert_path(cert.c_str());
    cli.enable_server_certificate_verification(true);
    cli.set_read_timeout(5, 0);
    auto res = cli.Post("/quarnel",
                        qtest::request("alice@example.com", "pw-alice", "<getserverinfo mark=\"1\"/>"),
                        "text/xml");
    long ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::steady_clock::now() - t0)
                                    .count());
    // A failed or wrong answer counts as an hour, 3600000 ms, so it cannot pass as a fast one.
    if (!res || res->body.find("result=\"OK\"") == std::string::npos) ms = 3600 * 1000;
    worst = std::max(worst, ms);
  }
  EXPECT_LT(worst, 1000);
  for (int fd : silent) close(fd);
}

// Sends `text` over a TLS connection (no certificate check) and reads the
// answer until the server closes; "" when the handshake fails.
std::string raw_https(int port, const std::string& text) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval tv{5, 0};
  // Set before the handshake, so it bounds SSL_connect as well as the reads. If the server stays
  // silent for five seconds, SSL_read fails and the loop ends with what has arrived.
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  std::string got;
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL* ssl = SSL_new(ctx);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && SSL_set_fd(ssl, fd) == 1 &&
      SSL_connect(ssl) == 1) {
    SSL_write(ssl, text.data(), static_cast<int>(text.size()));
    char buf[4096];
    int n;
    while ((n = SSL_read(ssl, buf, sizeof buf)) > 0) got.append(buf, static_cast<std::size_t>(n));
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  // SSL_set_fd leaves the socket's ownership with the caller, so SSL_free does not close it.
  close(fd);
  return got;
}

// A Content-Length the HTTP library cannot take gets one answer over TLS as
// over HTTP: one status line, its length that of its body, then the close.
TEST_F(TlsServer, ABadLengthGetsOneAnswer) {
  start();
  struct Length {
    const char* value;
    const char* status;
  } lengths[] = {{"abc", " 400 "}, {"12, 13", " 400 "}, {"99999999999999999999999999", " 413 "}};
  for (const Length& l : lengths) {
    SCOPED_TRACE(l.value);
    // Written by hand because an HTTP client would put in a correct length of its own.
    std::string got = raw_https(server->port(), "POST /quarnel HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                                    std::string(l.value) + "\r\n\r\n<request/>");
    EXPECT_EQ(got.rfind("HTTP/1.1", 0), 0u) << got;
    // Searching from 1 skips the first status line, so any hit is a second answer.
    EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << got;
    // "HTTP/1.1" takes positions 0 to 7, so the status with its leading space starts at 8.
    EXPECT_EQ(got.find(l.status), 8u) << got;
    auto split = got.find("\r\n\r\n");
    ASSERT_NE(split, std::string::npos) << got;
    std::string body = got.substr(split + 4);
    // The body is everything up to the close, so stray bytes after the answer would also break
    // this match.
    EXPECT_NE(got.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos)
        << got;
    EXPECT_EQ(qtest::parse_xml(body).at("access"), "ERROR") << body;
  }
}

TEST(TlsFiles, UnusableFilesStopTheStart) {
  qtest::TempDir dir;
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // server runs. Both files exist, which leaves their content as the reason to refuse.
  std::ofstream(dir.file("cert.pem")) << "not a certificate\n";
  std::ofstream(dir.file("key.pem")) << "not a key\n";
  std::string out;
  int rc = qtest::run_server_command({"--database", dir.file("lists.db"), "--port", "0",
                                      "--tls-cert", dir.file("cert.pem"), "--tls-key",
                                      dir.file("key.pem")},
                                     "", &out);
  EXPECT_EQ(rc, 1);
  EXPECT_EQ(out.find("serving"), std::string::npos);
}

}  // namespace
