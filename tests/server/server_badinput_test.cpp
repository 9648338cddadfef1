// Bad input to the list server: every case gets a response document with a
// clear error, the server keeps serving, and nothing is stored.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "tests/server/harness.h"

using qtest::request;
using qtest::XmlNode;

namespace {

const std::string kUser = "alice@example.com";
const std::string kPassword = "pw-alice";

// Sends raw bytes and reads until the server closes (or a few seconds pass).
std::string raw_http(int port, const std::string& bytes, bool half_close = false) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return "";
  }
  // Limits each recv to five seconds, so a server that keeps the connection open ends the read
  // loop below instead of hanging the test.
  timeval tv{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  (void)!send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // Ends the sending side only: the server sees that no more bytes will come, while its answer can
  // still be read. Used for bodies shorter than their announced length.
  if (half_close) shutdown(fd, SHUT_WR);
  std::string got;
  char buf[4096];
  ssize_t n;
  while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
  close(fd);
  return got;
}

std::string body_of(const std::string& http) {
  // The first blank line ends the HTTP header; the 4 skips its two line ends. The rest is taken as
  // it stands, so a chunked answer would keep its chunk sizes.
  auto at = http.find("\r\n\r\n");
  return at == std::string::npos ? "" : http.substr(at + 4);
}

// One server and one list are shared by all tests here. A test must leave the list as it found it,
// since expect_unchanged() compares with the state made in the set-up and a stored change would
// also fail the tests after it.
class BadInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new qtest::TempDir();
    // The low limit lets a body of some 70000 bytes count as oversized.
    server_ = new qtest::ServerProcess(dir_->file("lists.db"), {"--max-body", "65536"});
    ASSERT_TRUE(server_->start());
    server_->add_user(kUser, kPassword);
    XmlNode r = qtest::parse_xml(server_->post(request(
        kUser, kPassword,
        "<postlist mark=\"1\"><user name=\"alice@example.com\" role=\"manager\"/>"
        "<val id=\"TR1TC1\">x</val></postlist>")));
    // The id is given by the server, so it is read from the answer and built into the later
    // requests.
    list_ = r.child("postlist_result")->child("postedlist")->at("id");
  }
  static void TearDownTestSuite() {
    // The server goes first: its destructor waits for the process to end, so nothing has the
    // database in use when the folder is removed.
    delete server_;
    delete dir_;
  }

  // The refusal of a whole request: access ERROR, one error element.
  static void expect_refused(const std::string& body, const std::string& says) {
    XmlNode r = qtest::parse_xml(body);
    EXPECT_EQ(r.name, "response") << body;
    EXPECT_EQ(r.at("access"), "ERROR") << body;
    EXPECT_EQ(r.at("protover"), "1");
    // Guards the children[0] below. A failed ASSERT leaves only this helper, so the calling test
    // goes on to its next case.
    ASSERT_EQ(r.children.size(), 1u) << body;
    EXPECT_EQ(r.children[0].name, "error");
    EXPECT_EQ(r.children[0].at("code"), "1401");
    const XmlNode* ex = r.children[0].child("explanation");
    ASSERT_NE(ex, nullptr);
    EXPECT_NE(ex->text.find(says), std::string::npos) << ex->text;
  }

  // The server still answers, and the list is as it was.
  static void expect_unchanged() {
    // Two operations in one request: the first reads the list's summary, the second shows that the
    // server still handles more than that list. Both seq and rows must still be 1, as after the
    // single postlist of the set-up.
    XmlNode r = qtest::parse_xml(server_->post(request(
        kUser, kPassword, "<getsummary mark=\"1\" id=\"" + list_ + "\"/><getserverinfo mark=\"2\"/>")));
    ASSERT_EQ(r.at("access"), "OK");
    ASSERT_NE(r.child("getsummary_result"), nullptr);
    const XmlNode* s = r.child("getsummary_result")->child("summary");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->at("seq"), "1");
    EXPECT_EQ(s->at("rows"), "1");
    EXPECT_EQ(r.child("getserverinfo_result")->at("result"), "OK");
  }

  static qtest::TempDir* dir_;
  static qtest::ServerProcess* server_;
  static std::string list_;
};

qtest::TempDir* BadInput::dir_ = nullptr;
qtest::ServerProcess* BadInput::server_ = nullptr;
std::string BadInput::list_;

TEST_F(BadInput, UnusableDocumentsAreRefusedWhole) {
  // A valid change of the title. The truncated, extended and duplicate-mark cases contain it, so a
  // server that acted on the readable part of a refused document would alter the list.
  std::string update = "<updatelist mark=\"1\" id=\"" + list_ + "\"><title>t</title></updatelist>";
  std::string good = request(kUser, kPassword, update);
  // Each entity holds the one before it 16 times: a is 16 characters, b 256, c 4096, d 65536, e
  // 1048576 and f 16777216. The document itself is far below the body limit, so its size is not
  // what gets it refused.
  std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE request [<!ENTITY a \"aaaaaaaaaaaaaaaa\">"
           "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
           "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">"
           "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">"
           "<!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">"
           "<!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">]>"
           "<request user=\"alice@example.com\" password=\"pw-alice\">"
           "<updatelist mark=\"1\" id=\"" + list_ + "\"><title>&f;</title></updatelist></request>";
  std::string nest;
  // 300 start tags of 7 bytes take 2100 bytes, so the body limit plays no part here either.
  for (int i = 0; i < 300; ++i) nest += "<title>";
  std::string deep = request(kUser, kPassword, "<updatelist mark=\"1\" id=\"" + list_ + "\">" + nest);
  // A body to send and a fragment that the explanation must contain. In the UTF-8 cases, E9 is an
  // accented e in Latin-1 but opens a three-byte sequence in UTF-8, E2 82 is such a sequence
  // without its last byte, and C0 AF spells the slash, 2F, in two bytes where one is required.
  struct Case {
    const char* label;
    std::string body;
    const char* says;
  } cases[] = {
      {"empty", "", "XML"},
      {"text", "hello server", "XML"},
      {"html", "<html><head><title>502 Bad Gateway</title></head><body>x</body></html>", "HTML"},
      {"HTML upper", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01//EN\"><HTML><BODY>x", "HTML"},
      {"truncated", good.substr(0, good.size() / 2), "XML"},
      {"other root", "<response id=\"M1\" access=\"OK\"/>", "<response>"},
      {"garbage after", good + "<request/>", "XML"},
      {"not utf8 in names", "<request user=\"a\" \x01=\"x\"/>", "XML"},
      {"no mark", request(kUser, kPassword, "<getserverinfo/>"), "mark"},
      {"empty mark", request(kUser, kPassword, "<getserverinfo mark=\"\"/>"), "mark"},
      {"twice the same mark", request(kUser, kPassword, "<getserverinfo mark=\"1\"/>" + update), "twice"},
      {"entity bomb", laughs, "XML"},
      // Read as Latin-1 it would be stored altered.
      {"Latin-1 text", request(kUser, kPassword, "<updatelist mark=\"1\" id=\"" + list_ +
                                                     "\"><title>caf\xE9</title></updatelist>"),
       "UTF-8"},
      {"cut sequence", request(kUser, kPassword, "<updatelist mark=\"1\" id=\"" + list_ +
                                                     "\"><title>\xE2\x82</title></updatelist>"),
       "UTF-8"},
      {"overlong slash", request(kUser, kPassword, "<getsummary mark=\"1\" id=\"\xC0\xAF\"/>"),
       "UTF-8"},
      {"deep nesting", deep, "XML"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    int status = 0;
    std::string body = server_->post(c.body, &status);
    // The refusal is told in the document; the HTTP exchange itself counts as successful.
    EXPECT_EQ(status, 200);
    expect_refused(body, c.says);
  }
  expect_unchanged();
}

TEST_F(BadInput, MalformedOperationsFailAloneAndStoreNothing) {
  // Each entry is put behind a valid title change in the same updatelist. The operation must fail
  // as a whole, so the title may not be stored although it was read before the bad element.
  const char* acts[] = {
      "<frob/>",
      "<title>ok</title><frob x=\"1\"/>",
      "<row id=\"X5\"/>",
      "<row/>",
      "<val id=\"R1\">x</val>",
      "<val id=\"R1C1x\">x</val>",
      "<val id=\"TR99999999999TC1\">x</val>",
      "<row id=\"R1\" state=\"9\"/>",
      "<row id=\"R1\" pos=\"many\"/>",
      "<col id=\"C1\" type=\"\">x</col>",
      "<user name=\"\" role=\"manager\"/>",
      "<user name=\"x@example.com\" role=\"boss\"/>",
      "<user name=\"x@example.com\"/>",
      "<visitor read=\"maybe\"/>",
      "<batch count=\"-3\"/>",
  };
  for (const char* a : acts) {
    SCOPED_TRACE(a);
    XmlNode r = qtest::parse_xml(server_->post(request(
        kUser, kPassword,
        "<updatelist mark=\"1\" id=\"" + list_ + "\"><title>changed</title>" + a +
            "</updatelist><getserverinfo mark=\"2\"/>")));
    ASSERT_EQ(r.at("access"), "OK");
    // One result for each operation, in the order of the request, so the indexes below tell the
    // failed update from the getserverinfo after it.
    ASSERT_EQ(r.children.size(), 2u);
    EXPECT_EQ(r.children[0].at("result"), "ERROR");
    ASSERT_NE(r.children[0].child("error"), nullptr);
    EXPECT_EQ(r.children[0].child("error")->at("code"), "1401");
    EXPECT_NE(r.children[0].child("error")->child("explanation"), nullptr);
    EXPECT_EQ(r.children[1].at("result"), "OK");  // the next operation is served
  }
  expect_unchanged();
}

TEST_F(BadInput, OversizedAndCutBodies) {
  // Larger than --max-body: a 413 that still carries a response document.
  std::string huge = request(kUser, kPassword,
                             "<updatelist mark=\"1\" id=\"" + list_ + "\"><title>" +
                                 std::string(70000, 'x') + "</title></updatelist>");
  // The 70000 characters of the title alone exceed the limit of 65536.
  int status = 0;
  std::string body = server_->post(huge, &status);
  EXPECT_EQ(status, 413);
  expect_refused(body, "larger");

  // A body cut short: the client goes away before Content-Length is reached.
  std::string full = request(kUser, kPassword,
                             "<updatelist mark=\"1\" id=\"" + list_ + "\"><title>cut</title></updatelist>");
  // Announces the full length, but the call below holds back the last 30 bytes: 11 for the end of
  // the request with its newline, 13 for the end of updatelist and 6 of the 8 that close the
  // title. The answer is not looked at; what counts is that the title stays unchanged.
  std::string head = "POST /quarnel HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " +
                     std::to_string(full.size()) + "\r\n\r\n";
  raw_http(server_->port(), head + full.substr(0, full.size() - 30), true);
  // A claimed length far beyond the limit.
  std::string answer = raw_http(server_->port(),
                                "POST /quarnel HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                                "Content-Length: 99999999999\r\n\r\n<req");
  // The refusal has to come from the header alone. Only 4 bytes of the body are sent, so a server
  // waiting for the rest would leave the answer empty when the read times out.
  EXPECT_NE(answer.find(" 413 "), std::string::npos) << answer;
  // A chunked body that grows beyond the limit.
  std::string chunked = "POST /quarnel HTTP/1.1\r\nHost: x\r\nConnection: close\r\nTransfer-Encoding: chunked\r\n\r\n";
  // Chunk sizes are hexadecimal: 1000 is 4096 bytes. Sixteen chunks reach exactly 65536, the
  // seventeenth goes beyond, and all 40 make 163840.
  for (int i = 0; i < 40; ++i) chunked += "1000\r\n" + std::string(4096, 'x') + "\r\n";
  chunked += "0\r\n\r\n";
  // libmicrohttpd cannot answer in the middle of a body: the connection is
  // closed at the limit, the rest unread.
  answer = raw_http(server_->port(), chunked);
  // The answer may well be empty here, so the check is only that the request was not accepted.
  EXPECT_EQ(answer.find(" 200 "), std::string::npos) << answer.substr(0, 200);
  // Not HTTP at all.
  raw_http(server_->port(), std::string("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03 random bytes\r\n\r\n", 24), true);
  expect_unchanged();
}

// A body beyond --max-body whose length is given is read to its end and
// dropped before the connection closes: the client sends it whole, as
// libcurl must before it reads an answer, and receives the 413.
TEST_F(BadInput, ABodyBeyondTheLimitStillGetsItsAnswer) {
  // Just over 8 MiB, 128 times the limit, so the client is still sending long after the limit is
  // passed.
  const std::string big = request(kUser, kPassword,
                                  "<updatelist mark=\"1\" id=\"" + list_ + "\"><title>" +
                                      std::string(std::size_t{8} << 20, 'x') + "</title></updatelist>");
  const std::string text = "POST /quarnel HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                           std::to_string(big.size()) + "\r\n\r\n" + big;
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    int fd = qtest::connect_to(server_->port());
    ASSERT_GE(fd, 0);
    timeval tv{10, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // With a limit on sending too, a server that stopped reading would make send_all() return a
    // short count instead of blocking the test.
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    const std::size_t sent = qtest::send_all(fd, text);
    EXPECT_EQ(sent, text.size()) << std::strerror(errno);
    std::string got;
    char buf[4096];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0) got.append(buf, static_cast<size_t>(n));
    close(fd);
    // "HTTP/1.1" fills positions 0 to 7, so a match at 8 is the code of the first status line and
    // not a number somewhere in the body.
    EXPECT_EQ(got.find(" 413 "), 8u) << got.substr(0, 200);
    expect_refused(body_of(got), "larger");
  }
  expect_unchanged();
}

TEST_F(BadInput, HttpSideOfTheProtocol) {
  // A read-only operation, so the cases that are served change nothing either.
  std::string ops = "<getsummary mark=\"1\" id=\"" + list_ + "\"/>";
  std::string doc = request(kUser, kPassword, ops);
  // HTTP/1.0, no Content-Type: served.
  std::string http10 = raw_http(server_->port(), "POST /quarnel HTTP/1.0\r\nContent-Length: " +
                                                     std::to_string(doc.size()) + "\r\n\r\n" + doc);
  EXPECT_NE(http10.find(" 200 "), std::string::npos) << http10;
  // An answer to an HTTP/1.0 client may not be chunked, so what follows the header is the plain
  // document.
  XmlNode r = qtest::parse_xml(body_of(http10));
  EXPECT_EQ(r.at("access"), "OK");
  EXPECT_NE(r.child("getsummary_result"), nullptr);

  // A form upload is no request.
  std::string form = raw_http(server_->port(),
                              "POST /quarnel HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                              "Content-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
                                  std::to_string(doc.size()) + "\r\n\r\n" + doc);
  // The body is the same document that was served above; only the announced content type differs.
  expect_refused(body_of(form), "form");

  // Another method or path: a response document, never 401 or 407.
  for (const std::string& line : {std::string("GET /quarnel HTTP/1.1"), std::string("POST /other HTTP/1.1"),
                                  std::string("PUT /quarnel HTTP/1.1")}) {
    SCOPED_TRACE(line);
    // Asking for the connection to be closed lets raw_http() return when the answer is complete,
    // not after its time-out.
    std::string got = raw_http(server_->port(), line + "\r\nHost: x\r\nConnection: close\r\nContent-Length: " +
                                                    std::to_string(doc.size()) + "\r\n\r\n" + doc);
    // HTTP clients take these two codes as a demand for credentials and may ask the user for them.
    EXPECT_EQ(got.find(" 401 "), std::string::npos);
    EXPECT_EQ(got.find(" 407 "), std::string::npos);
    expect_refused(body_of(got), "");
  }

  // A Content-Length the HTTP library cannot take: one answer of the
  // server's own, its length that of its body, and the connection closed.
  struct Length {
    // The first three values are not a single non-negative number and get 400. The last is well
    // formed but does not fit in 64 bits, so it is answered as too large.
    const char* value;
    const char* status;
  } lengths[] = {{"abc", " 400 "}, {"-5", " 400 "}, {"12, 13", " 400 "},
                 {"99999999999999999999999999", " 413 "}};
  for (const Length& l : lengths) {
    SCOPED_TRACE(l.value);
    // Unlike the requests above, this one does not ask for the connection to be closed, so the
    // header checked below is the server's own decision. The document sent along must not be taken
    // for a second request, which would add a second status line.
    std::string got = raw_http(server_->port(), "POST /quarnel HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                                                    std::string(l.value) + "\r\n\r\n" + doc);
    // rfind with position 0 tests only the beginning of the text.
    EXPECT_EQ(got.rfind("HTTP/1.1", 0), 0u) << got;
    EXPECT_EQ(got.find("HTTP/1.1", 1), std::string::npos) << got;  // one status line
    EXPECT_EQ(got.find(l.status), 8u) << got;
    EXPECT_NE(got.find("\r\nConnection: close\r\n"), std::string::npos) << got;
    std::string body = body_of(got);
    // The announced length has to equal the bytes received, or a client would wait for more or cut
    // the document short.
    EXPECT_NE(got.find("\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"),
              std::string::npos)
        << got;
    expect_refused(body, "");
  }
  expect_unchanged();
}

}  // namespace
