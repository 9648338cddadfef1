// The list server over TLS, with a certificate and key from its settings.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <fstream>

#include "tests/server/harness.h"

namespace {

// A self-signed certificate for 127.0.0.1.
bool make_certificate(const std::string& cert_file, const std::string& key_file) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  if (!key || !x) return false;
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  X509_gmtime_adj(X509_getm_notBefore(x), -60);
  X509_gmtime_adj(X509_getm_notAfter(x), 3600);
  X509_set_pubkey(x, key);
  X509_NAME* name = X509_get_subject_name(x);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(x, name);
  bool ok = X509_sign(x, key, EVP_sha256()) > 0;
  if (std::FILE* f = std::fopen(cert_file.c_str(), "w")) {
    ok = PEM_write_X509(f, x) && ok;
    std::fclose(f);
  }
  if (std::FILE* f = std::fopen(key_file.c_str(), "w")) {
    ok = PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr) && ok;
    std::fclose(f);
  }
  X509_free(x);
  EVP_PKEY_free(key);
  return ok;
}

TEST(Tls, ServesRequestsOverHttps) {
  qtest::TempDir dir;
  std::string cert = dir.file("cert.pem"), key = dir.file("key.pem");
  ASSERT_TRUE(make_certificate(cert, key));
  qtest::ServerProcess server(dir.file("lists.db"), {"--tls-cert", cert, "--tls-key", key});
  ASSERT_TRUE(server.start());
  server.add_user("alice@example.com", "pw-alice");

  httplib::SSLClient cli("127.0.0.1", server.port());
  cli.set_ca_cert_path(cert.c_str());
  cli.enable_server_certificate_verification(true);
  auto res = cli.Post("/quarnel",
                      qtest::request("alice@example.com", "pw-alice", "<getserverinfo mark=\"1\"/>"),
                      "text/xml");
  ASSERT_TRUE(res) << httplib::to_string(res.error());
  qtest::XmlNode r = qtest::parse_xml(res->body);
  EXPECT_EQ(r.at("access"), "OK");
  ASSERT_NE(r.child("getserverinfo_result"), nullptr);
  EXPECT_EQ(r.child("getserverinfo_result")->at("result"), "OK");
}

TEST(Tls, UnusableFilesStopTheStart) {
  qtest::TempDir dir;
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
