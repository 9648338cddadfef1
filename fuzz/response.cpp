// The response reader on arbitrary bytes, as the answer to a request that
// holds every kind of operation: a post of a local list, fetches by
// reference and by pair, an update of a permanent list, a resignation, a
// summary request and the two information requests.
//
// What must hold: no crash, no leak, no failed demand; the request ends
// answered, refused or failed; every operation ends with a result; every
// list the operations claimed is closed once the request is gone.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "client/ccore/KListEngine.h"
#include "client/ccore/Accounts.h"
#include "client/ccore/CredentialStore.h"
#include "client/ccore/KList.h"
#include "client/ccore/ListDir.h"
#include "client/ccore/MRequest.h"
#include "client/ccore/ccore_hooks.h"
#include "core/Tape.h"
#include "core/tls.h"
#include "tests/support/engine_services.h"

namespace {

namespace fs = std::filesystem;

// Ends the process with abort() rather than returning an error, so the fuzzer records the current
// input as a crash. It is an ordinary function and not an assert, so calls made inside its
// argument run in every build.
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "response fuzz: %s\n", what);
    std::abort();
  }
}

bool has_code(const ErrorStack& stack, int code) {
  for (int i = 0; i < stack.size(); ++i)
    if (stack.get(i)->code() == code) return true;
  return false;
}

const char kPermanentList[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<list id=\"L9\" accountid=\"1\" serverid=\"M1\" "
    "created=\"2006-06-01T10:00:00\" posted=\"2006-06-01T10:00:00\" "
    "ackseq=\"1\">\n<history>\n"
    "<update seq=\"S1\" time=\"2006-06-01T10:00:00\" user=\"me@example.com\">\n"
    "<title>Perm</title>\n<col id=\"C1\" type=\"string\">Name</col>\n"
    "<col id=\"C2\" type=\"int\">Count</col>\n"
    "<val id=\"R1C1\">one</val>\n<val id=\"R1C2\">1</val>\n"
    "<user name=\"me@example.com\" disp=\"Me\" role=\"manager\"/>\n"
    "</update>\n</history>\n</list>\n";

// Built once and shared by all inputs. The account set keeps a pointer to store, so store is
// declared first and thus destroyed after it.
struct World {
  std::string root, userdir, listdir, perm;
  MemoryCredentialStore store;
  std::unique_ptr<AccountSet> accounts;

  World() {
    begin_tls(std::make_unique<Tls>());
    std::error_code ec;
    fs::path base = fs::exists("/dev/shm", ec) ? "/dev/shm" : "/tmp";
    std::string tmpl = (base / "quarnel-fuzz-response-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, so root may be copied from tmpl only after this call.
    check(::mkdtemp(tmpl.data()) != nullptr, "no temporary folder");
    root = tmpl;
    userdir = root + "/user/";
    listdir = root + "/lists/";
    fs::create_directory(userdir);
    fs::create_directory(listdir);
    set_systemdir(root);
    set_userdir(userdir);
    set_listfiledir(listdir);
    // Lies beside the two folders and not in them, so clean() leaves it for the next input to
    // load.
    perm = root + "/perm.qns";
    std::FILE* f = std::fopen(perm.c_str(), "wb");
    check(f != nullptr, "cannot write the permanent list");
    std::fputs(kPermanentList, f);
    std::fclose(f);
    accounts = std::make_unique<AccountSet>(&store);
    accounts->load(userdir + "accounts.xml");
    auto me = std::make_unique<Account>();
    me->name = "Fuzz";
    me->serverurl = "http://127.0.0.1:1/q";
    me->serverid = "M1";
    me->username = "me@example.com";
    me->dispname = "Me";
    me->password = "s3cret";
    // The first account added to a fresh set; the runs refer to it as number 1.
    accounts->add_new_account(std::move(me));
    // The services reach the accounts through this object, so they must be uninstalled before it
    // goes.
    install_engine_services(
        test_support::engine_services_for([this] { return accounts.get(); }));
  }

  // The global hooks are cleared in the body, while accounts and store still exist; the members
  // are destroyed only afterwards.
  ~World() {
    set_syslistdir(nullptr);
    install_engine_services({});
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // Files the operations saved go, so that every run starts alike.
  void clean() {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(listdir, ec))
      fs::remove_all(entry.path(), ec);
    for (const auto& entry : fs::directory_iterator(userdir, ec))
      if (entry.path().filename() != "accounts.xml")
        fs::remove_all(entry.path(), ec);
  }
};

World& world() {
  static World w;
  return w;
}

}  // namespace

// Each input gets fresh lists and a fresh request, while the account and the folders carry over.
// world() comes before clear_errors() so that errors left by the first set-up don't count against
// the input.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  clear_errors();
  set_syslistdir(std::make_unique<ListDir>());

  KListClaim local = KListClaim::make_new();
  local->init_new_local();
  local->set_account(1);
  local->set_title("Fuzz");
  auto col = std::make_unique<MActCol>(ID(1 | ID::kLocalBit));
  col->set_name(std::string("Item"));
  col->set_type(std::string("string"));
  KListEngine::add_act(*local, std::move(col));
  KListEngine::add_act(*local, std::make_unique<MActVal>(
      ValID(ID(1 | ID::kLocalBit), ID(1 | ID::kLocalBit)), "x"));
  // Done before the list is handed to MOpPostlist below.
  check(local->prepare_post(), "local list not postable");

  KListClaim temp = KListClaim::make_new();
  temp->set_temp(true);

  KListClaim perm = KListClaim::make_new();
  check(perm->load(w.perm), "permanent list does not load");
  // One act uses permanent ids only, the next mixes a local id with a permanent one, so the update
  // carries both kinds.
  KListEngine::add_act(*perm, std::make_unique<MActVal>(ValID(ID(1), ID(2)), "2"));
  KListEngine::add_act(*perm, std::make_unique<MActVal>(
      ValID(ID(1 | ID::kLocalBit), ID(1)), "new"));

  {
    // The operations get plain pointers to the claimed lists and to the system list directory, so
    // this block ends the request before any of those are released.
    MRequest req;
    req.set_account(*w.accounts->find_account(1));
    req.add_op(std::make_unique<MOpPostlist>(local.get()));
    req.add_op(std::make_unique<MOpGetlist>(temp.get(), "perm", false));
    req.add_op(std::make_unique<MOpGetlist>(DestID(ID(1), ID(12)), false));
    req.add_op(std::make_unique<MOpUpdatelist>(perm.get(), 1));
    req.add_op(std::make_unique<MOpResignlist>(DestID(ID(1), ID(9))));
    req.add_op(std::make_unique<MOpGetsummary>(syslistdir()));
    req.add_op(std::make_unique<MOpGetserverinfo>());
    req.add_op(std::make_unique<MOpGetuserinfo>("me@example.com"));
    OutTape body;
    // The written text is not looked at; writing serves to bring the request to prepared, from
    // where it is marked submitted and can take an answer.
    req.write_request(body);
    check(req.state() == MRequest::prepared, "request not written");
    req.set_submitted();

    // The input stands in for the server's answer, so nothing goes over the network.
    req.handle_response(
        std::string_view(reinterpret_cast<const char*>(data), size), true);

    int state = req.state();
    check(state == MRequest::answered || state == MRequest::refused ||
              state == MRequest::failed,
          "request state after the response");
    // Errors as such are expected from arbitrary bytes; only a failed demand counts. The stack was
    // cleared at the start, so a hit belongs to this input.
    check(!has_code(thread_errors(), kErrDemand), "failed demand");
    for (int i = 0; i < req.count_ops(); ++i) {
      MOp* op = req.op_at(i);
      int s = op->state();
      // Holds even when the answer was refused or never mentioned the operation.
      check(s == MOp::result_ok || s == MOp::result_partial ||
                s == MOp::result_error || s == MOp::result_empty ||
                s == MOp::result_unknown,
            "an operation without result");
      check(!has_code(op->errors(), kErrDemand), "failed demand");
    }
  }
  // Our own claims must go first, or perm would still hold list 9 open in the check below. Nothing
  // here claims list 12, so if it is open, the fetch by pair left it so.
  local.reset();
  temp.reset();
  perm.reset();
  for (ID list : {ID(1), ID(9), ID(12)})
    check(KList::find_open(DestID(ID(1), list)) == nullptr,
          "a list stayed open");
  set_syslistdir(nullptr);
  w.clean();
  clear_errors();
  return 0;
}
