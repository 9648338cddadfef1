// Registration of the "quarnel" link scheme and the list file types with
// the desktop: a desktop entry in $XDG_DATA_HOME/applications, a
// shared-mime-info package for "*.qns" and "*.qnr", and the desktop's
// default handler (xdg-mime). Visible change: this user only.
//
// The commands (update-mime-database, xdg-mime) go through the command
// runner the caller hands in, so tests record them instead of touching the
// desktop.
//
// Threads: any, one registration at a time.

#ifndef QUARNEL_PLATFORM_LINKSCHEME_H_
#define QUARNEL_PLATFORM_LINKSCHEME_H_

#include <string>
#include <string_view>
#include <vector>

class CommandRunner;

inline constexpr const char* kDesktopFileName = "quarnel.desktop";
inline constexpr const char* kMimePackageName = "quarnel.xml";
inline constexpr const char* kListMimeType = "application/x-quarnel-list";
inline constexpr const char* kReferenceMimeType =
    "application/x-quarnel-reference";
inline constexpr const char* kSchemeMimeType = "x-scheme-handler/quarnel";

// One argument of a desktop entry's Exec key: always in double quotes,
// with '"', '`', '$' and '\' escaped inside them, '%' doubled, and then the
// value's own escapes (a backslash written twice).
std::string DesktopExecArgument(std::string_view arg);

// The desktop entry for the program at exe_path (absolute).
std::string MakeDesktopEntry(std::string_view exe_path);
// The shared-mime-info package of the two list file types.
std::string MakeMimePackage();

struct LinkSchemePaths {
  std::string data_home;  // $XDG_DATA_HOME (or ~/.local/share)
  std::string exe_path;   // the program's absolute path
  std::string DesktopFile() const;
  std::string MimePackage() const;
};
// From the environment and the running program.
LinkSchemePaths DefaultLinkSchemePaths();

// Unless forced, an existing desktop entry is kept as it is (true).
// Otherwise writes the entry and the mime package and runs the commands;
// when any step fails, what it wrote is removed again and the result is
// false.
bool RegisterLinkScheme(bool force, const LinkSchemePaths& paths,
                        CommandRunner& runner);

#endif  // QUARNEL_PLATFORM_LINKSCHEME_H_
