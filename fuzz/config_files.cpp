// The readers of the user's other files on arbitrary bytes: the list
// directory, the account file, a viewer definition file and an INI
// settings file. The first byte chooses which; the rest is the file.
//
// What must hold: no crash, no leak, no failed demand; a file that was
// taken writes back to a file that reads again to the same content.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include <unistd.h>

#include "client/ccore/Accounts.h"
#include "client/ccore/CredentialStore.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/ListSummary.h"
#include "client/ccore/VSpec.h"
#include "core/ElementTree.h"
#include "core/IniConfig.h"
#include "core/Tape.h"
#include "core/fileutils.h"
#include "core/tls.h"

namespace {

namespace fs = std::filesystem;

// A failed check aborts the process, which is how the fuzzer learns that the current input broke a
// rule. Failures of the surroundings, such as an unwritable folder, end the same way, so the
// message tells them apart.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "config files fuzz: %s\n", what);
    std::abort();
  }
}

// The temporary folder tree that the readers work in. userdir ends with a slash because file names
// are appended to it directly, here and in the functions below.
struct World {
  std::string root, userdir;
  World() {
    std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string tmpl = base + "/quarnel-fuzz-config-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and root may
    // be taken from tmpl only after the call.
    check(::mkdtemp(tmpl.data()) != nullptr, "no temporary folder");
    root = tmpl;
    userdir = root + "/user/";
    fs::create_directory(userdir);
    fs::create_directory(root + "/lists");
    set_systemdir(root);
    set_userdir(userdir);
    set_listfiledir(root + "/lists");
  }
  ~World() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  void put(const std::string& name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen((userdir + name).c_str(), "wb");
    check(f != nullptr, "cannot write the input");
    // An empty input still leaves an empty file, since fopen has already created it.
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  void clean() {
    // Empties userdir but keeps the folder itself, which the next input writes into again.
    for (const auto& e : fs::directory_iterator(userdir)) fs::remove_all(e.path());
  }
};

// Flattens the directory into one text so that two can be compared with ==. Order counts: the same
// entries in another order are a difference.
std::string directory_text(const ListDir& dir) {
  StrTape t;
  for (const scandir_t& d : dir.scandirs())
    t << (d.include ? "include " : "exclude ") << d.path << "\n";
  int pos = 0;
  for (ListSummary* s = dir.first_summary(pos); s; s = dir.next_summary(pos))
    s->export_tree(t);
  return t.text();
}

// A file that load refuses is a valid outcome and ends the test. Once load has taken it, save must
// succeed and a fresh ListDir must read the same content back.
void directory(World& w, const uint8_t* data, size_t size) {
  w.put("listdir.xml", data, size);
  ListDir first;
  if (!first.load()) return;
  check(first.save(), "a directory read could not be saved");
  std::string text = directory_text(first);
  ListDir second;
  check(second.load(), "a saved directory does not read");
  // Prints both texts first, because the check below aborts with only a fixed message.
  if (directory_text(second) != text)
    std::fprintf(stderr, "%s\n----\n%s\n", text.c_str(),
                 directory_text(second).c_str());
  check(directory_text(second) == text, "a directory changed in a save");
}

std::string accounts_text(const AccountSet& set) {
  StrTape t;
  for (int i = 0; i < set.count(); ++i) {
    const Account& a = *set.account_at(i);
    t << a.id << "|" << a.name << "|" << a.serverid << "|" << a.serverurl
      << "|" << a.username << "|" << a.dispname << "|" << a.password << "|"
      << int{a.preferred} << "|" << a.checked.get_str() << "\n";
  }
  return t.text();
}

void accounts(World& w, const uint8_t* data, size_t size) {
  w.put("accounts.xml", data, size);
  // Both sets get this one store, so anything the first save puts there is available to the second
  // load; the compared text includes the password. It is declared before the sets and so outlives
  // them.
  MemoryCredentialStore store;
  AccountSet first(&store);
  if (!first.load(w.userdir + "accounts.xml")) return;
  check(first.save(), "accounts read could not be saved");
  AccountSet second(&store);
  check(second.load(w.userdir + "accounts.xml"), "saved accounts do not read");
  check(accounts_text(second) == accounts_text(first),
        "accounts changed in a save");
}

std::string specs_text(const VSpecSet& set) {
  // A std::string must not be built from a null pointer. The dash also keeps a null text distinct
  // from an empty one.
  auto text = [](const char* t) { return std::string(t != nullptr ? t : "-"); };
  StrTape t;
  for (int i = 0; i < set.size(); ++i) {
    const VSpec& v = *set.get(i);
    t << text(v.get_name()) << "|" << text(v.get_class()) << "|"
      << text(v.get_format()) << "|" << text(v.get_description()) << "|"
      << v.type() << "|" << int{v.is_default()} << "|" << v.align() << "|"
      << v.drawempty() << "\n";
  }
  return t.text();
}

void viewers(World& w, const uint8_t* data, size_t size) {
  w.put("viewers.xml", data, size);
  VSpecSet first;
  first.load("viewers.xml", w.userdir);
  // The set is not written out itself: the same file is read again as a tree, and that tree is
  // emitted to again.xml for the second set.
  std::unique_ptr<ElementTree> tree =
      load_element_tree(eg_viewers, "viewers.xml", w.userdir);
  // The document element is the root's first child.
  const ElementTree* doc = ElementTree::child(tree.get(), 0);
  if (doc == nullptr) return;
  StrTape out;
  write_xml_declaration(out);
  doc->emit(out);
  check(safe_write_file(w.userdir + "again.xml", out.text()), "cannot write");
  VSpecSet second;
  second.load("again.xml", w.userdir);
  check(specs_text(second) == specs_text(first),
        "viewer definitions changed in a write");
}

// The INI text of sections, as a settings writer puts them.
std::string ini_text(const std::vector<ConfigSection>& sections) {
  std::string t;
  for (const ConfigSection& s : sections) {
    t += "[" + s.name() + "]\n";
    for (const NameValuePair& p : s.pairs()) t += p.name() + "=" + p.value() + "\n";
  }
  return t;
}

void settings(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  std::string once = ini_text(parse_ini(text));
  // The raw input is not compared, as parsing may normalise it. Only text that has been through
  // one parse and write must come back unchanged.
  check(ini_text(parse_ini(once)) == once, "settings changed in a write");
  IniConfig config;
  config.load_text(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Runs on the first call only, so every later input shares this World and its folders.
  static World* world = [] {
    begin_tls(std::make_unique<Tls>());
    return new World();
  }();
  clear_errors();
  if (size == 0) return 0;
  // For example, a first byte of 97 gives 1, the account file, and 7 gives 3, the settings. A
  // stored input needs this leading byte before the file's own content.
  const uint8_t kind = data[0] % 4;
  ++data;
  --size;
  switch (kind) {
    case 0: directory(*world, data, size); break;
    case 1: accounts(*world, data, size); break;
    case 2: viewers(*world, data, size); break;
    default: settings(data, size); break;
  }
  // Reached also when a reader refused its file and returned early, so no input sees the files of
  // the one before.
  world->clean();
  clear_errors();
  return 0;
}
