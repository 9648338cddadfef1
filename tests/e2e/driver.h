// The end-to-end driver's test side: a user profile (its own home, XDG
// folders, documents folder and runtime folder, so that two programs run
// side by side) and the program started in it (quarnel_e2e_app, the real
// program with a driver inside), worked over a local socket.
//
// Actions (Run, Type, Click, Key, Link, Page) return once the program has
// taken them; they act in the program's event loop, so a test waits for
// what it expects (WaitFor, WaitIdle, WaitModal), never a fixed time.
// Questions the program asks are answered from the script (Script*); one
// nobody scripted is answered Cancel and fails the test with its text.
//
// Threads: the test's thread only. A QCoreApplication must exist.

#ifndef QUARNEL_TESTS_E2E_DRIVER_H_
#define QUARNEL_TESTS_E2E_DRIVER_H_

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QRect>

class QLocalSocket;

namespace e2e {

// Deadlines leave room for a loaded machine and the sanitizer build.
inline constexpr int kDeadlineMs = 90000;

class Profile {
 public:
  // A fresh home under /tmp; name shows in its folder's name.
  explicit Profile(const std::string& name);
  // Removes the home.
  ~Profile();
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;

  const std::string& home() const { return m_home; }
  std::string config() const { return m_home + "/config"; }
  std::string data() const { return m_home + "/data"; }
  std::string runtime() const { return m_home + "/runtime"; }
  std::string documents() const { return m_home + "/Documents"; }
  // The program's folders: User, the settings file, the Lists folder.
  std::string user_folder() const { return data() + "/Quarnel"; }
  std::string settings_file() const { return config() + "/ZEK Software/Quarnel.conf"; }
  std::string lists_folder() const { return documents() + "/My Lists"; }
  // The environment the program runs in (the test's, with this profile's
  // folders and no session bus, so no desktop keyring is touched).
  QProcessEnvironment environment() const;
  // Appends "[section]\nkey=value" lines to the settings file before a start.
  void Setting(const std::string& section, const std::string& key,
               const std::string& value) const;
  // Offscreen, the program's one screen is width x height (the offscreen
  // platform's own is 800 x 800); on an X server its screen stays.
  void Screen(int width, int height);
  // The program shows on that X display (xcb), a screen of its own.
  void Display(const std::string& display);
  // The account set-up was declined for good: no wizard at start-up.
  void SkipWizard() const { Setting("Settings", "AcctWizStartup", "0"); }
  // xdg-open is this shell script, run for real (else the driver records
  // what it would open and starts nothing).
  void Opener(const std::string& script);

 private:
  std::string m_home;
  std::string m_platform;  // QT_QPA_PLATFORM when not the test's
  std::string m_display;   // DISPLAY when not the test's
  std::string m_opener_dir;  // where Opener's xdg-open is, "" without one
};

// A picture the program saved, with what it said about it.
struct Shot {
  bool ok = false;
  QImage image;
  QRect geometry;   // the window's frame on the screen
  bool screen = false;  // taken from the screen (xcb), not the widget
  QString title;
  QString cls;
};

// Distinct colours inside r of image (all of it when r is null).
int CountColours(const QImage& image, QRect r = {});
// The screenshot folder (QUARNEL_SCREENSHOT_DIR), empty when pictures are
// not wanted in this run.
std::string ScreenshotDir();
// Where the picture name goes in the screenshot folder ("journey-NAME.png").
std::string PicturePath(const std::string& name);
std::string ReadFile(const std::string& path);
bool Exists(const std::string& path);
// A server address on 127.0.0.1 at a port nobody listens on.
std::string UnreachableServerUrl();

// What a window shows a person (App::Screen).
struct Seen {
  std::string title;
  std::string status;               // the status bar's text
  std::vector<std::string> texts;   // visible labels, buttons, edits, combo boxes
  std::vector<std::string> panes;   // the visible HTML panes' plain text
  // The first visible grid: its visible columns' captions and its lines on
  // screen, the visible cells joined by tabs (empty lines left out).
  std::vector<std::string> captions;
  std::vector<std::string> lines;
  // text is one of texts, or inside a pane.
  bool Shows(const std::string& text) const;
  // All of it, for a failure's message.
  std::string ToString() const;
};

// What a file dialog must show and what it is given.
struct FileChoice {
  std::string folder;    // the folder it opens in (empty: not checked)
  std::string proposed;  // the name its field proposes as it opens ("*" any text)
  std::vector<std::string> paths;  // chosen; none: Cancel
};

class App {
 public:
  explicit App(Profile& profile);
  // A program still running is killed.
  ~App();
  App(const App&) = delete;
  App& operator=(const App&) = delete;

  // Starts the program with args and lets its start-up run; what was
  // scripted before is in place for the questions of start-up.
  // False (with a test failure) when it did not come up.
  bool Start(const std::vector<std::string>& args = {});
  bool running() const;
  qint64 pid() const;

  // ---- actions
  // A command by id in a frame ("dir", "list", "list:N", "" the active
  // one), falling back to the application's; "app" for the application's.
  void Run(int command, const std::string& frame = {}, qint64 data = 0);
  // Shows a head page (by template id) of a frame.
  void Page(int page_id, const std::string& frame = {});
  // widget: an object name, "#id" (a control id), "text:Caption" (a
  // button), "class:QClass", "frame:NAME", or "frame:NAME widget" (the
  // widget inside that frame); looked for in the modal window first.
  // Type fills a field as a person does: a click where it shows (unless it
  // has the keys), Ctrl+A, the text as keys; a list box shown and not
  // greyed chooses the entry. A field a person cannot reach fails the test.
  void Type(const std::string& widget, const std::string& text);
  // A press and release at the middle of widget, given to what the screen
  // shows there; hidden, greyed, off the screen, behind a modal window or
  // covered there (by another widget or window) fails the test.
  void Click(const std::string& widget);
  // Moves and sizes the window of widget (its client area to r).
  void Place(const std::string& widget, const QRect& r);
  // Makes the window of widget the active one, as a window manager does
  // when the window above it closes; a click in an active window gives
  // the clicked grid the focus.
  void Activate(const std::string& widget);
  // A click (twice: a double click) in the middle of a grid's cell, by
  // its line and vield (the grid's own numbering, as Widget reports it).
  void ClickCell(const std::string& grid, int line, int vield, bool twice = false);
  // key (a QKeySequence text, "Return", "Ctrl+Z") to the focus widget; the
  // focus elsewhere than on widget fails the test.
  void Key(const std::string& widget, const std::string& key);
  // What a click on href in an HTML pane does.
  void Link(const std::string& widget, const std::string& href);
  // Files dropped on the middle of widget (a drag from a file manager: the
  // window gets the enter, move and drop with the files' URLs).
  void Drop(const std::string& widget, const std::vector<std::string>& paths);
  void Clipboard(const std::string& text);
  // The entries of a tool bar button's drop-down (its command id) in a
  // frame, as its arrow shows them ("&" and the key text left out).
  std::vector<std::string> DropDown(int command, const std::string& frame = {});
  // Chooses the entry of that text from the drop-down.
  void ChooseDropDown(int command, const std::string& entry, const std::string& frame = {});

  // In frame ("list", "dir", ...): its menu bar's menu of that title
  // opened and its entry of that text clicked ("&" and the key text left
  // out); a missing, greyed or hidden entry fails the test.
  void Menu(const std::string& frame, const std::string& title, const std::string& item);
  // Keys (a QKeySequence text, "Ctrl+N" or "Alt+E, A") sent one by one
  // to whatever takes them then: an open menu, else the focus widget as
  // the window system gives it; the state's "focus" says which it is.
  void Press(const std::string& keys);
  // Text typed key by key into whatever has the focus, as it moves.
  void Write(const std::string& text);

  // ---- the script, taken in order per string id
  // The box shows for real; once it is up the driver reads it (its texts,
  // buttons and default go to its "asked" record as "shown"), checks that
  // no text is clipped, and clicks the button of the answer (an answer
  // that is a choice in the box's text: its default button). A missing
  // button, a clipped text, a default other than default_button (when not
  // 0) or another result fails the test.
  void Script(int id, int button, int default_button = 0);
  // The real dialog shows; the test works it (Type, Click).
  void ScriptShow(int id);
  // The real dialog shows, its picture is saved as png, then it ends with
  // button.
  void ScriptShot(int id, int button, const std::string& png);
  // The next pop-up notice is photographed once it has slid in: under a
  // real X server the whole screen (the notice over the windows), else the
  // notice alone; the record (path, saved, geometry, notice) goes to the
  // state's shots.
  void ShootNotice(const std::string& png);
  // The next file or folder dialog of that id shows for real; the folder it
  // opens in and the name its field proposes are checked, then the paths
  // are typed into its field (a name alone when in its folder) and Enter
  // pressed; no paths: its Cancel is clicked. Another folder or name, a
  // field without the keys or other paths chosen fail the test.
  void ScriptPaths(int id, const FileChoice& choice);

  // ---- reading
  // See README.md for the fields.
  QJsonObject State();
  QJsonObject Widget(const std::string& widget);
  // A command's state in a frame as its menu and tool bar show it:
  // enabled, checked, reason (the string id of why it is disabled), tip.
  QJsonObject Command(int command, const std::string& frame = {});
  // The texts shown in a window ("" the modal or active one) or widget.
  std::vector<std::string> Texts(const std::string& widget = {});
  // What the window of widget ("" the modal or active one) shows.
  Seen Screen(const std::string& widget = {});
  // The picture of a window or widget ("" the modal or active one) saved as
  // png.
  Shot Screenshot(const std::string& png, const std::string& widget = {});

  // ---- waiting: true when it came before the deadline (else a failure
  // naming what)
  bool WaitFor(const std::function<bool(const QJsonObject& state)>& done,
               const std::string& what, int deadline_ms = kDeadlineMs);
  // No action running, no request thread, no modal window.
  bool WaitIdle(int deadline_ms = kDeadlineMs);
  // The modal window of that prompt id (a wizard: that page).
  bool WaitModal(int prompt_id, int page = 0, int deadline_ms = kDeadlineMs);

  // ---- ending
  // The checks of a journey's end: no box left open over its windows (a
  // notice aside) and no error in the event log.
  void ExpectCleanEnd();
  // Ends the program through File, Exit of the directory window (the
  // newest list's when the directory is closed), after ExpectCleanEnd; its
  // exit code (-1 when it did not end before the deadline and was killed).
  int Quit();
  // SIGKILL, and waits for it.
  void Kill();
  // Waits for the program to end by itself; its exit code, -1 on timeout.
  // An answer scripted for a question the program never asked fails the
  // test here.
  int WaitExit(int deadline_ms = kDeadlineMs);
  // After the program ended: every question it asked, as the state's
  // "asked" (empty when it left no record).
  QJsonArray AskedAtExit() const;

  // One request as it goes on the wire.
  QJsonObject Call(const QJsonObject& request);

 private:
  void ActOn(const QJsonObject& request);

  Profile& m_profile;
  std::unique_ptr<QProcess> m_process;
  std::unique_ptr<QLocalSocket> m_socket;
  std::vector<QJsonObject> m_early;  // scripted before Start
};

// In the screenshot run only: saves the picture of a window (see
// App::Screenshot) as PicturePath(name) and checks what it shows: the
// window whole at its geometry and more than one colour in it; each of
// shows among what its widgets show (a text, a pane's part, a grid's line's
// part or caption, its title); for a frame ("frame:dir", "frame:list"),
// its grid's captions painted, its selected lines in the selection's fill
// and a revision stripe in each cell that has one. Answers the picture
// (not ok outside the screenshot run).
Shot TakePicture(App& app, const std::string& name, const std::string& widget = {},
                 const std::vector<std::string>& shows = {});
// The same checks on a picture ScriptShot saved.
void CheckPicture(const std::string& name);

// A second start of the program in a profile whose program runs, as the
// desktop or a shell starts it: argv[0] is the program (the test program's
// path when empty), without the driver. Its exit code, -1 when it had not
// ended by the deadline (it is killed then).
int SecondStart(const Profile& profile, std::vector<std::string> argv,
                int deadline_ms = kDeadlineMs);
// The command a desktop entry's Exec line runs for target: the line's
// quoting and escapes undone, %u, %U, %f and %F given target, %% a "%",
// the other field codes dropped. Empty when the entry has no Exec line.
std::vector<std::string> DesktopExec(const std::string& entry, const std::string& target);

// Finders over a state.
QJsonObject FindDoc(const QJsonObject& state, const std::string& list_title);
QJsonObject FindFrameOf(const QJsonObject& state, const std::string& kind);
bool Asked(const QJsonObject& state, int prompt_id);
// Over a grid's Widget: the vield of that caption, the line whose shown
// cells hold that text; -1 when none.
int VieldOf(const QJsonObject& grid, const std::string& name);
int LineWith(const QJsonObject& grid, const std::string& text);

// In frame ("list", "dir", ...; "" the modal or active window, for a
// dialog's tabs): the tab of that text clicked, as a person brings a page
// forward (a frame's window brought to the front first); a missing tab, or
// a head folded away, fails the test at the next call.
void ClickTab(App& app, const std::string& frame, const std::string& text);
// In frame (its window brought to the front first): its tool bar button of
// that command clicked (left of a drop-down's arrow) once it is lit; a missing, hidden or greyed (for 20 s)
// button fails the test at the next call.
void ClickTool(App& app, const std::string& frame, int command);
// A click on the link of that href in an HTML pane (widget), where its
// text shows, as a person clicks it; a pane without that link fails the
// test at the next call.
void ClickLink(App& app, const std::string& widget, const std::string& href);
// The layout check on the window of widget ("" the modal or active one)
// as it shows now: every visible label, button, check box, radio button and
// combo box entry whose text it cuts fails the test (the status bar's
// passing message aside).
void ExpectNoClippedTexts(App& app, const std::string& widget = {});
// ---- more of what a person does (through App::Call)
// In frame: the menu bar's menu path[0] opened, each submenu on the way
// opened by a click on its entry, and the last entry clicked ("&" and the
// key text left out): {"File", "New List", "Blank List"}. A missing,
// greyed or hidden entry fails the test at the next call.
void MenuPath(App& app, const std::string& frame, const std::vector<std::string>& path);
// The layout check on the window of widget ("" the modal or active one):
// every visible text it cuts, with the widget and the room it needs (a
// text given no room at all, in a pane folded away, is not shown, not cut).
std::vector<std::string> Clipped(App& app, const std::string& widget = {});
// Tools, View Log in the frame: the messages its list shows, oldest first
// (the viewer closed again with OK).
std::vector<std::string> LogMessages(App& app, const std::string& frame = "dir");

// The program ended as a person ends it, through the frame's File, Exit,
// with the checks of App::Quit first (no box left open, no error in the
// event log); its exit code (-1 when it did not end and was killed).
int ExitThroughMenu(App& app, const std::string& frame = "dir");
// Waits for the new list's window to take the title typed into it, then
// checks that its title bar and title field show it and that it has no
// rows yet; seen (when given) gets what the window shows. False, with a
// failure recorded, when the title never came.
bool ExpectNewListTitled(App& app, const std::string& title, Seen* seen = nullptr);

}  // namespace e2e

#endif  // QUARNEL_TESTS_E2E_DRIVER_H_
