// EngineFolders.h: the list engine's three folders (system, user, list
// files), set at start-up and read by the engine's parts. Defined with the
// other engine globals in ListDir.cpp; declared apart so that a part that
// needs a folder does not depend on the directory.
//
// Threads: set at start-up and shutdown on the user-interface thread, before
// and after any other thread reads them.

#ifndef QUARNEL_CLIENT_CCORE_ENGINEFOLDERS_H_
#define QUARNEL_CLIENT_CCORE_ENGINEFOLDERS_H_

#include <string>
#include <string_view>

// Each stores the folder as an absolute path ending in "/" (an empty text
// means the current folder).
void set_systemdir(std::string_view dir);
void set_userdir(std::string_view dir);
void set_listfiledir(std::string_view dir);
// REQUIRES: set before ("trying to get global systemdir before it's
// assigned", likewise userdir and listfiledir).
const std::string& get_systemdir();
const std::string& get_userdir();
const std::string& get_listfiledir();
bool has_userdir();

#endif  // QUARNEL_CLIENT_CCORE_ENGINEFOLDERS_H_
