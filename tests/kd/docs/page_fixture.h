// The fixture of the page tests: the desktop on a private engine
// (tests/support/doc_harness.h) with an empty user list; list documents
// made new or opened from a posted list in which the account's user has a
// given role.
#ifndef QUARNEL_TESTS_KD_DOCS_PAGE_FIXTURE_H_
#define QUARNEL_TESTS_KD_DOCS_PAGE_FIXTURE_H_

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/KList.h"
#include "client/ccore/MList.h"
#include "client/kd/people/UserList.h"
#include "client/kd/docs/KDListDoc.h"
#include "tests/kd/prompter_script.h"
#include "tests/support/doc_harness.h"

namespace qtest {

class PageFixture : public test_support::DesktopOnEngine {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    StartDesktop();
    theUserList().Load(root + "/no-users.txt");
  }
  void TearDown() override {
    app.reset();
    theUserList().Load(root + "/no-users.txt");
    StopDesktop();
  }

  // A catalog entry replaced for one test (the data file's others stay).
  void set_entry(const std::string& key, const std::string& text) {
    theSysCatalog().SetEntry(key, text + "\n");
  }
  std::unique_ptr<CKDListDoc> make_new_doc(const std::string& title) {
    auto doc = std::make_unique<CKDListDoc>(docs_app());
    EXPECT_TRUE(doc->OnNewDocument());
    doc->list()->set_account(1);
    doc->SetListTitle(title);
    return doc;
  }
  // A posted list "Groceries" (web name too) in which the account's user
  // has the role; ann@example.com reads it; visitors: extra acts.
  std::unique_ptr<CKDListDoc> make_posted_doc(int n, const std::string& role,
                                              const std::string& extra = "") {
    std::string path = listdir + "posted" + std::to_string(n) + ".qns";
    engine_test::spit(
        path,
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<list id=\"L" + std::to_string(n) +
            "\" accountid=\"1\" serverid=\"M1\" serverurl=\"https://lists.example.com/q\" "
            "weburl=\"https://lists.example.com/l/Groceries\" posted=\"2006-06-01T10:00:00\" "
            "ackseq=\"0\">\n<history>\n<update seq=\"S1\" time=\"2006-06-01T10:00:00\" "
            "user=\"me@example.com\">\n<title>Groceries</title>\n<ref>Groceries</ref>\n"
            "<user name=\"me@example.com\" role=\"" + role + "\"/>\n" + extra +
            "<col id=\"C1\" type=\"string\">Name</col>\n</update>\n</history>\n</list>\n");
    auto doc = std::make_unique<CKDListDoc>(docs_app());
    EXPECT_TRUE(doc->OnOpenDocument(path));
    return doc;
  }
  static int role_of(const CKDListDoc& doc, const std::string& address) {
    int i = doc.list()->find_user(address);
    return i < 0 ? 0 : doc.GetUser(i).role;
  }
  std::vector<int> asked_ids() const {
    std::vector<int> ids;
    for (const PromptRequest& r : prompter.asked()) ids.push_back(r.id);
    return ids;
  }

  ScriptedPrompter prompter;
};

}  // namespace qtest

#endif  // QUARNEL_TESTS_KD_DOCS_PAGE_FIXTURE_H_
