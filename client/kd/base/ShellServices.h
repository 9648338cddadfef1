// The desktop's services that the shell's texts and links need: file URLs,
// opening an address or file with the desktop's program (xdg-open), and the
// name of the desktop's mail program.
//
// Threads: user-interface thread (OpenWithShell pushes onto its error
// stack); MakeFileUrl from any thread.

#ifndef QUARNEL_CLIENT_KD_BASE_SHELLSERVICES_H_
#define QUARNEL_CLIENT_KD_BASE_SHELLSERVICES_H_

#include <string>
#include <string_view>
#include <vector>

// "file://" and the path, percent-encoded.
std::string MakeFileUrl(std::string_view path);

// An address for a link's href made from outside text: only an http or
// https address (the scheme in any case), percent-encoded and HTML-escaped;
// anything else gives "", so that no "javascript:" or file link is made.
std::string WebHref(std::string_view url);

// The folders whose files OpenWithShell may open (the program's System,
// User and Lists folders), set at start-up.
void SetShellOpenFolders(std::vector<std::string> folders);

// Opens an http, https or mailto address, or a file inside one of the
// shell-open folders, with xdg-open. Anything else, or a failure to start
// xdg-open, pushes error 1603 with the target and gives false.
bool OpenWithShell(std::string_view target);

// Opens one of the shell-open folders, or a file or folder inside one, in
// the desktop's file manager or viewer (xdg-open of its real path). Only
// for paths the program itself names (its folders, its help pages): outside
// text goes through OpenWithShell. False, with no error pushed, when the
// path is not such a place or xdg-open cannot start; the caller says which
// error it was.
bool OpenLocalWithShell(const std::string& path);

// The Name= of the desktop file that xdg-mime names as the handler of
// mailto addresses (at most 256 bytes), or string 169 when there is none.
std::string MailProgramName();

#endif  // QUARNEL_CLIENT_KD_BASE_SHELLSERVICES_H_
