// ccore_hooks.h: the services the list engine takes from the application.
//
// The engine is plain code below the desktop shell, yet it needs a few
// things only the shell has: the one account set, the settings, a handful
// of display strings, error message texts and the build label. The shell
// hands them over as one EngineServices record, each member a function;
// tests hand over their own. There is one record and one lock, and nothing
// the engine reads through it is cached, so a service installed late is
// seen from then on.
//
// The shell installs the record at start-up, before any other thread runs:
// install_engine_services() as soon as settings exist (the logs read them),
// and ccore_startup() (ListDir.h) takes the same record when the engine
// starts. A member left empty means:
//   accountset     no account set: get_accountset() answers nullptr;
//   config         a Config that stores nothing and answers every default;
//   client_string  a demand failure naming the missing service;
//   error_format   the core's generic error text;
//   build_number   "unknown";
//   list_saved     nothing more is written.
//
// Threads: the getters may be called from any thread; each call reads the
// record installed at that moment. The functions themselves must be safe
// to call from every thread that uses the engine.
#ifndef QUARNEL_CCORE_CCORE_HOOKS_H_
#define QUARNEL_CCORE_CCORE_HOOKS_H_

#include <functional>
#include <string>

#include "core/hooks.h"

class AccountSet;
class Config;
class KList;

struct EngineServices {
  // The one set of accounts (it outlives the engine).
  std::function<AccountSet*()> accountset;
  // The application's settings.
  std::function<Config&()> config;
  // A display string by id: 1 the directory's column titles (one per
  // line), 2 the title of the "seq" column, 3 that of the "flag" column.
  std::function<std::string(int id)> client_string;
  // The message format of an error code ("%1", "%2" the arguments);
  // nullopt when the application has none for the code.
  ErrorFormatHook error_format;
  // The build label printed in failed-demand texts.
  BuildNumberHook build_number;
  // Called on the saving thread after every save of a list's file (the
  // user's Save, Save As, a post's or a fetch's save), so that what the
  // shell keeps beside the file follows it.
  std::function<void(const KList&)> list_saved;
};

// Replaces the installed record (also the core's error-format and
// build-number hooks). An empty record uninstalls everything.
void install_engine_services(EngineServices services);
// A copy of the installed record, for a caller that changes one member.
EngineServices engine_services();

// The services, as the engine calls them (see above for a missing one).
AccountSet* get_accountset();
Config& get_config();
std::string get_client_string(int id);
void notify_list_saved(const KList& list);

#endif  // QUARNEL_CCORE_CCORE_HOOKS_H_
