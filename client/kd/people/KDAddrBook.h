// Choosing list users, and mail.
//
// The address books form a chain, tried in order before every use: the
// current book while it still opens, then the desktop book (the picker over
// the user list and the people of the desktop's address books, switched by
// "Settings"/"EnableDesktopBook"), then the picker over the user list
// alone, then the base book, which selects nothing (error 2201) and takes
// any non-empty address. Where the session has no address-book service the
// desktop book offers the user list, as the plain picker does.
//
// A selection is applied to the list through CAddrBookTarget, which the
// list document implements: chosen users are set with their roles and
// remembered in the user list, users not chosen again lose their role.
//
// CMapiSession::SendMail hands a message to the desktop's mail program
// through xdg-email, as an argument vector (never through a shell).
//
// Ownership: the books are process-wide; the chain does not own the
// target. Threads: the user-interface thread only.

#ifndef QUARNEL_CLIENT_KD_PEOPLE_KDADDRBOOK_H_
#define QUARNEL_CLIENT_KD_PEOPLE_KDADDRBOOK_H_

#include <string>
#include <vector>

#include "client/kd/base/ErrorCodes.h"
#include "client/kd/ui/KDDialog.h"
#include "client/kd/ui/HelpTopics.h"
#include "core/utils.h"

class QListWidget;
class QPlainTextEdit;
class QWidget;

// Role codes of list users.
enum UserRole : int { kRoleNone = 1, kRoleManager = 2, kRoleEditor = 3, kRoleReader = 4 };
// Recipient classes, one per role well.
enum RecipientClass : int { kRecipTo = 1, kRecipCc = 2, kRecipBcc = 3 };

struct AddrBookUser {
  UserSpec user;
  int role = 0;
};

// The list side of choosing users (the list document).
class CAddrBookTarget {
 public:
  virtual ~CAddrBookTarget() = default;
  // The list's current users with their roles (none of them "none").
  virtual std::vector<AddrBookUser> CurrentUsers() const = 0;
  // Sets the user's role; kRoleNone removes the user.
  virtual void SetUser(const UserSpec& user, int role) = 0;
};

// One entry chosen in a book.
struct ChosenEntry {
  int recip_class = 0;
  std::string name;
  std::string addrtype;  // "SMTP", "MAPIPDL" (a group), or empty
  std::string address;
};

// What a selection does to the list: the users to set, in order, and the
// entries refused with the message id that says why.
struct SelectionPlan {
  std::vector<AddrBookUser> set;
  struct Refusal {
    ChosenEntry entry;
    int message_id = 0;
  };
  std::vector<Refusal> refused;
};

// The plan for a selection, as a pure function. A chosen user whose
// address (ignoring case) is new or has another role is set; a current
// user not chosen again is set to none, unless one of the refused entries
// stood for them (same address, or without one the same display name).
SelectionPlan PlanSelection(const std::vector<AddrBookUser>& current,
                            const std::vector<ChosenEntry>& chosen);
// Shows each refusal in its own box, then sets the users on the target and
// adds those with a role to the user list.
void ApplySelection(QWidget* parent, CAddrBookTarget& target, const SelectionPlan& plan);

class CKDAddrBook {
 public:
  CKDAddrBook() = default;
  virtual ~CKDAddrBook() = default;
  CKDAddrBook(const CKDAddrBook&) = delete;
  CKDAddrBook& operator=(const CKDAddrBook&) = delete;

  // REQUIRES: a manager, editor or reader role ("Bogus roleID").
  static int roleidToMapi(int role);
  // 0 (logged) for an unknown class.
  static int mapiToRoleid(int recip_class);

  // Opened unless the book gave up.
  virtual bool Open(QWidget* parent);
  // Clears, and never opens again in this run.
  virtual void GiveUp(QWidget* parent);
  virtual void Clear();
  // 0 done, 1 cancelled, -1 failed. The base: error 2201, -1.
  virtual int SelectUsers(QWidget* parent, CAddrBookTarget& target, int focus_role);
  // 0 done (user possibly completed), 1 cancelled, -1 refused. The base:
  // 0 for a non-empty address.
  virtual int CheckAddress(QWidget* parent, UserSpec& user);

  bool opened() const { return opened_; }
  bool given_up() const { return given_up_; }

 protected:
  bool opened_ = false;
  bool given_up_ = false;
};

// The picker: a dialog with the wells "Managers", "Editors" and "Readers"
// (string 167) over the people it offers and the list's users.
class CKDAddrBookPicker : public CKDAddrBook {
 public:
  int SelectUsers(QWidget* parent, CAddrBookTarget& target, int focus_role) override;
  // Completes a typed name or address from the people offered when exactly
  // one entry matches (ignoring case); else takes a valid address; else
  // shows the NOADDRESS text and refuses.
  int CheckAddress(QWidget* parent, UserSpec& user) override;

 protected:
  // The people offered: the user list, then (the desktop book) the people
  // of the desktop's address books, one entry per address.
  virtual bool with_desktop() const { return false; }
};

// The picker over the desktop's address books as well (libebook), loaded
// in the background from the first open until CloseAddrBook.
class CKDAddrBookDesktop : public CKDAddrBookPicker {
 public:
  bool Open(QWidget* parent) override;
  void Clear() override;
  int CheckAddress(QWidget* parent, UserSpec& user) override;

 protected:
  bool with_desktop() const override { return true; }
};

// The people the picker offers, most recent first, each address once.
std::vector<UserSpec> PeopleToOffer(bool with_desktop);
// "Settings"/"EnableDesktopBook", read from the older two switches while
// it has never been written.
bool DesktopBookEnabled();
void SetDesktopBookEnabled(bool on);

// The picker's dialog: the user list on the left, the three wells on the
// right (one user per line in the "Name <address>" form); a picked user
// goes into the well of the button used, or the well that had the focus.
class CKDUserPickerDlg : public CKDDialog {
 public:
  std::string HelpTopic() const override { return std::string(help::kSharing); }
  // `with_desktop`: the people of the desktop's address books join the
  // list as they arrive.
  CKDUserPickerDlg(QWidget* parent, const std::vector<AddrBookUser>& current, int focus_role,
                   bool with_desktop = false);
  ~CKDUserPickerDlg() override;

  // REQUIRES: role 2, 3 or 4.
  QPlainTextEdit* well(int role) const;
  QListWidget* people() const { return people_; }
  // Adds the picked people to the role's well.
  void AddPicked(int role);
  // What the wells hold, as chosen entries (lines that hold no address
  // are entries without one).
  std::vector<ChosenEntry> Chosen() const;

 protected:
  bool OnInitDialog() override;

 private:
  QListWidget* people_ = nullptr;
  QPlainTextEdit* wells_[3] = {};
  int focus_role_;
  int last_well_ = 0;
  int contacts_token_ = 0;  // subscribed to the desktop's people while nonzero
  void OfferPeople(bool with_desktop);
};

// The chain's entry points.
void ChooseAddrBook(QWidget* parent);
int AddrBookSelectUsers(QWidget* parent, CAddrBookTarget& target, int focus_role);
int AddrBookCheckAddress(QWidget* parent, UserSpec& user);
void CloseAddrBook();
// The current book (after ChooseAddrBook); NULL before.
CKDAddrBook* CurrentAddrBook();
CKDAddrBook& BaseAddrBook();
CKDAddrBook& PickerAddrBook();
CKDAddrBook& DesktopAddrBook();

// A message for the mail program.
struct CMapiMail {
  std::vector<std::string> to, cc, bcc;
  std::string subject;
  std::string text;
  std::vector<std::string> attachments;
  // Display names of the attachments: xdg-email shows the file's own name.
  std::vector<std::string> attachment_names;
};

class CMapiSession {
 public:
  // The message goes to the mail program for the user to send. False with
  // 1601 (no mail program) or 1602 (its code) on the thread's stack; an
  // address that is not an e-mail address is refused before anything runs.
  bool SendMail(const CMapiMail& mail);
  // The mail program's exit code of the last call (-1: it did not run).
  int GetLastError() const { return last_result_; }

 private:
  int last_result_ = 0;
};

#endif  // QUARNEL_CLIENT_KD_PEOPLE_KDADDRBOOK_H_
