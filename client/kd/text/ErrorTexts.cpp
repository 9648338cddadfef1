/*
 * Turns errors into words for the user: short texts from the string table and an HTML report of a
 * whole ErrorStack. FormatErrorReport drives the report: it takes the newest error off the stack,
 * has FormatErrorText look for a fuller text (FormatKnownError first, then the catalog's ERX_
 * entries), and then adds the explanation, the older errors and a link. An empty string means "no
 * such text" between these steps and sends the search on to the next source. The stack's notes
 * supply the server details, so they must be in place before the report is made.
 */
#include "client/kd/text/ErrorTexts.h"

#include "client/ccore/Accounts.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "client/kd/base/ErrorCodes.h"
#include "client/kd/text/TextCatalog.h"
#include "client/kd/text/TextHelpers.h"
#include "client/kd/res/strings.h"
#include "core/ErrorContext.h"
#include "core/Tape.h"
#include "core/hooks.h"
#include "core/ids.h"
#include "core/jsyslog.h"

namespace {

// An id without a string gives empty text, so callers can join results without a null check.
std::string str(int id) {
  const char* t = LoadString(id);
  return t != nullptr ? t : "";
}

// A numbered-argument template filled with plain values.
std::string with_args(const std::string& tmpl, std::initializer_list<const char*> args) {
  // Copies the pointers, not the characters: the argument texts have to live until the call
  // returns, as a temporary's c_str() in the calling expression does.
  std::vector<const char*> argv(args);
  OutTape tape;
  tape.putwithargs(tmpl.c_str(), static_cast<int>(argv.size()),
                   argv.empty() ? nullptr : argv.data());
  return tape.take();
}

// Null for a missing note, which callers tell apart from an empty one.
const char* note(const ErrorStack& stack, int i) {
  return i < stack.note_count() ? stack.note(i) : nullptr;
}

std::string or_empty(const char* s) { return s != nullptr ? s : ""; }

// The catalog's "ERX_<n>" with "$argN$" the escaped arguments.
std::string erx_entry(int n, const ErrorContext& error) {
  // A missing entry gives empty text, in which the loop finds nothing to replace, so the caller
  // sees the miss. Places count from 1 and arg() from 0: "$arg1$" takes arg(0).
  std::string text = LoadSysMessage("ERX_" + std::to_string(n));
  for (int i = error.argc(); i >= 1; --i)
    SubstituteEscaped(text, "$arg" + std::to_string(i) + "$", or_empty(error.arg(i - 1)));
  return text;
}

// For a refusal naming a list: its title when the directory knows the pair.
std::optional<std::string> known_title(const ErrorStack& stack, const ErrorContext& error) {
  // A list identifier is looked up together with its server, which is found from the address in
  // note 0. When a step fails the result is nullopt and the caller leaves the identifier in the
  // message.
  const char* address = note(stack, 0);
  const char* list_text = error.arg(0);
  AccountSet* accounts = get_accountset();
  ListDir* dir = current_listdir();
  if (address == nullptr || list_text == nullptr || accounts == nullptr || dir == nullptr)
    return std::nullopt;
  ID list;
  if (!parse_whole_id(list_text, 'L', list)) return std::nullopt;
  ID server = accounts->serverid_for_url(address);
  if (!server.is_valid()) return std::nullopt;
  const ListSummary* summary = dir->find_summary(DestID(server, list));
  // An empty title counts as unknown; otherwise the message would lose the identifier and name
  // nothing.
  if (summary == nullptr || summary->title.empty()) return std::nullopt;
  return summary->title;
}

}  // namespace

std::optional<std::string> ShellErrorFormat(int code) {
  // The bounds keep the sum below from overflowing or reaching strings under the base. Code 404
  // reads string 3404.
  if (code < 0 || code > 1000000) return std::nullopt;
  const char* t = LoadString(kErrorFormatBase + code);
  if (t == nullptr) return std::nullopt;
  return std::string(t);
}

void InstallErrorFormatHook() {
  // Changes one member of a copy of the current services, so hooks installed earlier stay in
  // place.
  EngineServices services = engine_services();
  services.error_format = ShellErrorFormat;
  install_engine_services(std::move(services));
}

std::string GetErrorCategory(const ErrorContext* error) {
  if (error == nullptr) return std::string();
  // Integer division drops the last two digits: code 215 gives 200, and so string 3200.
  return ShellErrorFormat(error->code() / 100 * 100).value_or("");
}

std::string GetErrorCaption(const ErrorStack& stack) {
  // The newest error has the highest index, hence size() - 1, which needs the check for an empty
  // stack.
  std::string category =
      stack.empty() ? std::string() : GetErrorCategory(stack.get(stack.size() - 1));
  if (category.empty()) category = str(IDS_ERROR);
  return str(IDS_APP_NAME) + " - " + category;
}

std::string FormatKnownError(const ErrorStack& stack, ErrorContext& error) {
  const std::string addr = or_empty(note(stack, 0));
  const std::string code = std::to_string(error.code());
  auto arg = [&](int i) { return or_empty(error.arg(i)); };
  std::string text;
  // Works on the text captured by reference, so each case has to load its template before it fills
  // places.
  auto fill = [&](const char* place, const std::string& value) {
    SubstituteEscaped(text, place, value);
  };
  switch (error.code()) {
    case kErrWrongRoot:
    case kErrCancelled:
    case kErrXmlParse:
      text = LoadSysMessage("ERX_BADXML");
      fill("$addr$", addr);
      fill("$errmsg$", error.get_text());
      fill("$errcode$", code);
      break;
    case kErrHtmlDocument: {
      text = LoadSysMessage("ERX_BADSITE");
      std::string url = note(stack, 0) == nullptr ? "local:blank"
                        : addr.compare(0, 7, "http://") == 0 ? addr
                                                             : "http://" + addr;
      fill("$addr$", addr);
      fill("$url$", url);
      break;
    }
    case kErrServer:
      text = LoadSysMessage("ERX_NOSERVER");
      break;
    case kErrSystem:
      text = LoadSysMessage("ERROR_WIN32");
      fill("$errcode$", arg(0));
      fill("$errmsg$", arg(1));
      break;
    case kErrBadLogin:
    case kErrPasswordChanged:
      text = LoadSysMessage(error.code() == kErrBadLogin ? "ERX_BADLOGIN" : "ERX_PWCHANGED");
      fill("$username$", arg(0));
      fill("$accountid$", or_empty(note(stack, 2)));
      break;
    case kErrNoEdit:
      text = LoadSysMessage("ERX_NOUPDATE_READER");
      break;
    case kErrWrongServer:
      text = LoadSysMessage("ERX_WRONGSERVER");
      fill("$id$", note(stack, 1) != nullptr ? note(stack, 1) : str(IDS_MISSING));
      break;
    case kErrBadServer:
      text = LoadSysMessage("ERX_BADSERVER");
      fill("$url$", addr);
      break;
    case kErrUnreachable:
      text = LoadSysMessage("ERX_NOPOST");
      fill("$errcode$", arg(0));
      fill("$errmsg$", arg(1));
      fill("$server$", arg(2));
      break;
    // The text stays empty, which makes FormatErrorText go on to the ERX_ entries.
    default:
      break;
  }
  return text;
}

void FormatErrorText(const ErrorStack& stack, ErrorContext& error,
                     std::string& html, std::string& plain) {
  html.clear();
  // From the most special text to the most general: the known template, the entry for the exact
  // code, then the entry for its hundred. Code 215 tries ERX_215 and then ERX_200.
  if (note(stack, 0) != nullptr) html = FormatKnownError(stack, error);
  if (html.empty()) html = erx_entry(error.code(), error);
  if (html.empty()) html = erx_entry(error.code() / 100 * 100, error);
  plain = error.get_text("B");
  int code = error.code();
  // The message holds the argument already escaped, so the search uses the escaped form too. The
  // title is escaped because the result goes into the report as HTML.
  if (code >= 101 && code <= 103 && error.arg(0) != nullptr) {
    if (std::optional<std::string> title = known_title(stack, error))
      ReplaceAll(plain, html_escape(error.arg(0)), html_escape(*title));
  }
}

namespace {

// A transfer's own words stay out of the box but go to the log.
std::string LogDetail(const ErrorContext& error) {
  // With arg(0) "7" and arg(1) "timed out" this gives " - timed out (code 7)". Errors with another
  // code, or without a second argument, add nothing to the log line.
  if (error.code() != kErrUnreachable || error.argc() < 2 || error.arg(1) == nullptr) return {};
  return std::string(" - ") + error.arg(1) + " (code " + (error.arg(0) != nullptr ? error.arg(0) : "?") + ")";
}

}  // namespace

void FormatErrorReport(ErrorStack& stack, std::string& out, bool with_heading) {
  // Taken off before the rest is built, so that stack.size() further down counts just the other
  // errors. The error is kept until the end, where the link needs its code.
  std::unique_ptr<ErrorContext> error = stack.take_last();
  if (!error) return;
  std::string html, plain;
  FormatErrorText(stack, *error, html, plain);
  // What the user is told is in the log too, with its code: a warning, as
  // the program itself has not failed.
  jsyslog(kLogWarning, "error %d: %s%s", error->code(), error->get_text(), LogDetail(*error).c_str());
  std::string heading;
  // With a heading the plain text is shown there, and html may stay empty. Without one, plain
  // stands in only when no fuller text was found.
  if (with_heading)
    heading = with_args(str(IDS_HEADING), {plain.c_str()});
  else if (html.empty())
    html = plain;
  out += heading;
  out += html;

  if (const char* expl = error->explanation()) {
    // A server's explanation is always text: markup from a server never
    // reaches a pane whose links act.
    std::string text = LoadSysMessage("ERROR_EXPL");
    SubstituteEscaped(text, "$expl$", expl);
    out += text;
  }

  if (!stack.empty()) {
    // The chosen string has to open the list, as the items and the closing tag are added here.
    out += str(stack.size() == 1 ? IDS_ONE_MORE_ERROR : IDS_MORE_ERRORS);
    // Empties the caller's stack, newest first; a second report from the same stack would add
    // nothing.
    while (std::unique_ptr<ErrorContext> other = stack.take_last()) {
      jsyslog(kLogWarning, "error %d: %s%s", other->code(), other->get_text(),
              LogDetail(*other).c_str());
      out += "<LI>" + std::string(other->get_text("B"));
    }
    out += "</UL>";
  } else {
    out += "<P>";
  }
  out += with_args(str(IDS_TROUBLESHOOT_LINK), {std::to_string(error->code()).c_str()});
}

std::string ErrorHelpText(std::string_view argument) {
  std::string text = LoadSysMessage("ERROR_HELP");
  SubstituteEscaped(text, "$arg$", argument);
  SubstituteEscaped(text, "$client$", client_name());
  return text;
}
