/*
 * Starts one list server with two accounts and speaks to it in raw XML, with no client program in
 * between. The steps build on each other: the login shows the stored display name, the list that
 * the first user posts is read back by the second, and the password change comes last because it
 * makes the second user's first password useless.
 */
#include "tests/e2e/server_fixture.h"

#include <gtest/gtest.h>

namespace e2e {
namespace {

using qtest::XmlNode;

// Both users log in with their display names, a posted list gets a web
// address under the fixture's base, and passwd changes which password passes.
TEST(ListServerFixture, UsersWebAddressesAndPasswordChange) {
  // Cyrillic with a combining accent, curly quotes and the euro sign: the name has to come back
  // byte for byte through the server's XML.
  const std::string shown = "Бори́с “李” €";
  ListServerFixture server({{ListServerFixture::kUserA, "a-secret", ""},
                            {ListServerFixture::kUserB, "b-secret", shown}});
  ASSERT_TRUE(server.start());
  EXPECT_NE(server.url().find("http://127.0.0.1:" + std::to_string(server.port())),
            std::string::npos);

  XmlNode r = server.ask(ListServerFixture::kUserB,
                         "<getuserinfo mark=\"1\" username=\"b@example.com\"/>");
  ASSERT_EQ(r.at("access"), "OK");
  const XmlNode* info = r.child("getuserinfo_result");
  ASSERT_TRUE(info && info->child("userinfo"));
  EXPECT_EQ(info->child("userinfo")->at("dispname"), shown);

  XmlNode posted = server.ask(
      ListServerFixture::kUserA,
      "<postlist mark=\"1\">\n<title>Chores</title>\n<ref>chores</ref>\n"
      "<user name=\"a@example.com\" disp=\"A\" role=\"manager\"/>\n"
      "<user name=\"b@example.com\" disp=\"B\" role=\"editor\"/>\n</postlist>\n");
  const XmlNode* result = posted.child("postlist_result");
  ASSERT_TRUE(result && result->child("postedlist")) << "no posted list";
  const XmlNode* p = result->child("postedlist");
  // The address is the base with the posted ref appended, so the ref "chores" ends it.
  EXPECT_EQ(p->at("url"), std::string(ListServerFixture::kWebUrl) + "chores");
  // Read as the editor, not as the poster, so this also shows that the list reached the other
  // user.
  XmlNode list = server.list_as(ListServerFixture::kUserB, p->at("id"));
  EXPECT_EQ(list.name, "list");

  ASSERT_TRUE(server.passwd(ListServerFixture::kUserB, "b-changed"));
  EXPECT_EQ(server.password(ListServerFixture::kUserB), "b-changed");
  EXPECT_EQ(server.ask(ListServerFixture::kUserB, "<getserverinfo mark=\"1\"/>").at("access"),
            "OK");
  int status = 0;
  // The old password is put into the request by hand, since ask() is given only a user and a body.
  std::string old = server.process().post(
      qtest::request(ListServerFixture::kUserB, "b-secret", "<getserverinfo mark=\"1\"/>"),
      &status);
  EXPECT_EQ(qtest::parse_xml(old).at("access"), "ERROR");
}

}  // namespace
}  // namespace e2e
