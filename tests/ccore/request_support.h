// Helpers of the request tests: response documents written by hand, an
// operation that counts its done steps, and a log reader on 127.0.0.1.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/ccore/MRequest.h"
#include "listdir_fixture.h"

namespace request_test {

inline const char* kTime = "2006-06-27T14:05:09";

// A response document around body.
inline std::string response(const std::string& body,
                            const std::string& attrs =
                                "id=\"M1\" access=\"OK\" "
                                "time=\"2006-06-27T14:05:09\" protover=\"1\"") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<response " + attrs +
         ">\n" + body + "</response>\n";
}

// One result element of an answer.
inline std::string result(const char* op, const char* word,
                          const std::string& inside, int mark = 1) {
  return std::string("<") + op + "_result result=\"" + word + "\" mark=\"" +
         std::to_string(mark) + "\">\n" + inside + "</" + op + "_result>\n";
}

// A server information request whose done steps are counted.
class CountedOp : public MOpGetserverinfo {
 public:
  explicit CountedOp(int* count) : m_count(count) {}
  void done() override { ++*m_count; }

 private:
  int* m_count;
};

// The codes on a stack, oldest first.
inline std::vector<int> codes(const ErrorStack& stack) {
  std::vector<int> out;
  for (int i = 0; i < stack.size(); ++i) out.push_back(stack.get(i)->code());
  return out;
}

inline std::vector<int> thread_codes() { return codes(thread_errors()); }

// The engine fixture with the account's copy at hand.
class RequestTest : public engine_test::EngineTest {
 protected:
  const Account& account() { return *accounts->find_account(1); }

  // A request of the account, written.
  std::unique_ptr<MRequest> written(std::vector<std::unique_ptr<MOp>> ops) {
    auto req = std::make_unique<MRequest>();
    req->set_account(account());
    for (auto& op : ops) req->add_op(std::move(op));
    OutTape body;
    req->write_request(body);
    last_body = body.take();
    return req;
  }

  // A permanent list M1L<list> with updates S1..S<users.size()>, opened.
  KListClaim open_permanent(int list, const std::vector<std::string>& users) {
    std::string path = listdir + "perm" + std::to_string(list) + ".qns";
    engine_test::spit(path, engine_test::permanent_list_xml(
                                1, list, "Perm " + std::to_string(list), users));
    return open(path);
  }

  std::string last_body;
};

}  // namespace request_test
