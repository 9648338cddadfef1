// The desktop's address book against a real Evolution Data Server on a
// private session bus (with_address_book.sh): its people in the picker,
// completion of a partial name, a wrong address refused, the chosen users
// set on the list with their roles, and the window live while they load.
#include <QApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <libebook/libebook.h>

#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "client/kd/people/KDAddrBook.h"
#include "client/kd/text/RegConfig.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/people/UserList.h"
#include "client/kd/res/string_ids.h"
#include "core/ErrorContext.h"
#include "platform/BoxStyle.h"
#include "platform/DesktopContacts.h"
#include "platform/SettingsStore.h"
#include "tests/kd/people/addrbook_fixture.h"
#include "tests/kd/kd_test_dir.h"
#include "tests/kd/prompter_script.h"
#include "tests/support/engine_services.h"

namespace {

// Writes the people into the service's own personal book, as GNOME
// Contacts would.
void add_people(const std::vector<std::string>& vcards) {
  // One error slot serves all the calls below. The ASSERTs leave only this function, which is why
  // it returns void, and the message is read only if GLib set one.
  GError* error = nullptr;
  ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
  ASSERT_NE(registry, nullptr) << (error ? error->message : "");
  ESource* book = e_source_registry_ref_builtin_address_book(registry);
  EClient* client = e_book_client_connect_sync(book, static_cast<guint32>(-1), nullptr, &error);
  ASSERT_NE(client, nullptr) << (error ? error->message : "");
  for (const std::string& vcard : vcards) {
    EContact* contact = e_contact_new_from_vcard(vcard.c_str());
    gchar* uid = nullptr;
    // An add that fails is reported but does not stop the loop, so the contact is still released
    // and the remaining people are still written.
    EXPECT_TRUE(e_book_client_add_contact_sync(E_BOOK_CLIENT(client), contact,
                                               E_BOOK_OPERATION_FLAG_NONE, &uid, nullptr,
                                               &error))
        << (error ? error->message : "");
    // GLib wants the error slot to be null when a call starts, so a failure here must be cleared
    // before the next card uses the same slot.
    g_clear_error(&error);
    g_free(uid);
    g_object_unref(contact);
  }
  g_object_unref(client);
  g_object_unref(book);
  g_object_unref(registry);
}

// Fills the book once for the whole suite, because the people stay in the service between tests
// and a second round would double them. The four cards hold four mail addresses: two for Анна, one
// each for Bob and 李雷, and none for the last, who must therefore never be offered.
class DesktopBook : public AddrBookTest {
 protected:
  static void SetUpTestSuite() {
    ASSERT_NE(::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr) << "run under with_address_book.sh";
    add_people({
        "BEGIN:VCARD\nVERSION:3.0\nFN:Анна Петрова\nEMAIL;TYPE=WORK:anna@example.com\n"
        "EMAIL;TYPE=HOME:anna.p@example.org\nEND:VCARD",
        "BEGIN:VCARD\nVERSION:3.0\nFN:Bob Stone\nEMAIL:bob@example.com\nEND:VCARD",
        "BEGIN:VCARD\nVERSION:3.0\nFN:李雷\nEMAIL:li@example.cn\nEND:VCARD",
        "BEGIN:VCARD\nVERSION:3.0\nFN:No Mail\nTEL:555 0100\nEND:VCARD",
    });
  }
  // Zed goes in after the base SetUp, which reloads the user list from a file and would drop him.
  void SetUp() override {
    AddrBookTest::SetUp();
    theUserList().Add(UserSpec("zed@example.com", "Zed"));
  }
};

// Compares only the start of the label, so whatever follows the word does not matter. A mnemonic
// ampersand counts as part of the text. The result is null when no button fits.
QPushButton* button_with(QWidget* in, const QString& text) {
  for (QPushButton* b : in->findChildren<QPushButton*>())
    if (b->text().startsWith(text)) return b;
  return nullptr;
}

TEST_F(DesktopBook, ThePickerOffersItsPeopleAndSetsTheChosenWithTheirRoles) {
  FakeList list;
  // Bob already has a role on the list, yet he must still be offered among the people and must not
  // be set again.
  list.users = {{UserSpec("bob@example.com", "Bob Stone"), kRoleReader}};
  ScriptedPrompter script;
  std::vector<std::string> offered;
  int repaints = 0;
  // Plays the person at the box. show() blocks until the box closes, so everything to be done in
  // it has to be queued before that call.
  script.handle([&](const PromptRequest& r, const std::function<int()>& show) {
    EXPECT_EQ(r.id, IDS_SELECT_USERS) << r.text;
    CKDUserPickerDlg* dlg = nullptr;
    // The request carries no pointer to the dialog, so it is looked up among the application's
    // top-level windows.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (auto* d = dynamic_cast<CKDUserPickerDlg*>(w)) dlg = d;
    if (dlg == nullptr) return IDCANCEL;
    // Runs once the box's own event loop has started. With dlg as context object, the call is
    // dropped if the dialog is destroyed first.
    QTimer::singleShot(0, dlg, [&, dlg] {
      // The people arrive while the box is up and answers.
      QTimer tick;
      // These ticks need a running event loop. If loading the people blocked the window's thread,
      // the count would stay at zero and the check after the box would fail.
      QObject::connect(&tick, &QTimer::timeout, [&] { ++repaints; });
      tick.start(10);
      // Five rows are Zed from the user list plus the four addresses in the book. The wait keeps
      // processing events for up to 20 seconds.
      QTRY_COMPARE_WITH_TIMEOUT(dlg->people()->count(), 5, 20000);
      for (int i = 0; i < dlg->people()->count(); ++i)
        offered.push_back(dlg->people()->item(i)->text().toStdString());
      // The label tells where the people come from, and each reads whole.
      QLabel* label = nullptr;
      // Finds the label by its buddy, the list it belongs to, so that its wording can be checked
      // separately.
      for (QLabel* l : dlg->findChildren<QLabel*>())
        if (l->buddy() == dlg->people()) label = l;
      EXPECT_NE(label, nullptr);
      if (label != nullptr) {
        EXPECT_EQ(label->text().toStdString(), "People you named before, then your address books:");
      }
      // Applies any pending layout now, so that the viewport width measured below is the final
      // one.
      dlg->layout()->activate();
      for (int i = 0; i < dlg->people()->count(); ++i) {
        const QListWidgetItem* item = dlg->people()->item(i);
        // A text no wider than the viewport is shown without being cut off.
        EXPECT_LE(dlg->people()->fontMetrics().horizontalAdvance(item->text()),
                  dlg->people()->viewport()->width())
            << item->text().toStdString();
        EXPECT_EQ(item->toolTip().toStdString(), item->text().toStdString());
      }
      // Anna's second address and Li as editors, Bob stays a reader.
      for (int i = 0; i < dlg->people()->count(); ++i) {
        const QString text = dlg->people()->item(i)->text();
        dlg->people()->item(i)->setSelected(text.contains("anna.p@") || text.contains("li@"));
      }
      QTest::mouseClick(button_with(dlg, QStringLiteral("Editors")), Qt::LeftButton);
      auto* box = dlg->findChild<QDialogButtonBox*>();
      QTest::mouseClick(box->button(QDialogButtonBox::Ok), Qt::LeftButton);
    });
    return show();
  });
  // Returns 0 because the box ended with OK; the users have been set on the list by then.
  EXPECT_EQ(AddrBookSelectUsers(nullptr, list, kRoleEditor), 0);
  EXPECT_EQ(CurrentAddrBook(), &DesktopAddrBook());
  // The user list first, then the address books' people, each address once.
  ASSERT_EQ(offered.size(), 5u);
  EXPECT_EQ(offered[0], "Zed <zed@example.com>");
  // The order of the book's people is not part of the check, so they are sorted. The comparison
  // goes by UTF-8 bytes: Latin before Cyrillic before Chinese, and "anna.p@" before "anna@"
  // because a dot sorts below the at sign.
  std::vector<std::string> rest(offered.begin() + 1, offered.end());
  std::sort(rest.begin(), rest.end());
  EXPECT_EQ(rest, (std::vector<std::string>{"Bob Stone <bob@example.com>",
                                            "Анна Петрова <anna.p@example.org>",
                                            "Анна Петрова <anna@example.com>",
                                            "李雷 <li@example.cn>"}));
  // Only the two new editors (role 3) appear. Bob's role did not change, so no call was made for
  // him.
  std::vector<std::string> set = list.set_calls;
  std::sort(set.begin(), set.end());
  EXPECT_EQ(set, (std::vector<std::string>{"Анна Петрова <anna.p@example.org>=3",
                                           "李雷 <li@example.cn>=3"}));
  EXPECT_GT(repaints, 0);
  EXPECT_EQ(script.asked().size(), 1u);
}

TEST_F(DesktopBook, APartialNameCompletesAndAWrongOneIsRefused) {
  ScriptedPrompter script;
  script.answer(IDM_NO_ADDRESS, IDOK);
  // What is typed, the result, and the user afterwards. A beginning that fits one person fills in
  // name and address, an address in other case takes the book's spelling, and an unknown but
  // well-formed address passes as typed.
  struct Case {
    UserSpec typed;
    int result;
    std::string after;
  } cases[] = {
      {UserSpec("", "bob"), 0, "Bob Stone <bob@example.com>"},
      {UserSpec("", "李"), 0, "李雷 <li@example.cn>"},
      {UserSpec("ANNA.P@example.org", ""), 0, "Анна Петрова <anna.p@example.org>"},
      {UserSpec("", "анна"), -1, "анна"},  // two addresses: no choice made
      {UserSpec("", "nobody"), -1, "nobody"},
      {UserSpec("new@example.net", ""), 0, "new@example.net"},
  };
  for (const Case& c : cases) {
    // The check writes the completed user back into its argument, so it works on a copy of the
    // case.
    UserSpec user = c.typed;
    EXPECT_EQ(AddrBookCheckAddress(nullptr, user), c.result) << c.after;
    // A refused entry still has no address, so its name is compared instead, which shows that it
    // was left as typed.
    EXPECT_EQ(user.address().empty() ? user.name() : user.format(), c.after);
  }
  // One message for each of the two refused names, and none for the four accepted entries.
  EXPECT_EQ(script.asked().size(), 2u);
}

}  // namespace
