// The per-thread record (error stack, log stream) that engine and core code
// expect on every thread that calls them, for tests.
#ifndef QUARNEL_TESTS_SUPPORT_THREAD_RECORD_H_
#define QUARNEL_TESTS_SUPPORT_THREAD_RECORD_H_

#include <gtest/gtest.h>

#include <memory>

#include "core/ErrorContext.h"
#include "core/tls.h"

namespace test_support {

// Gives the calling thread a record unless it has one; it stays for the
// thread's life.
inline void ensure_thread_record() {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
}

// A fixture whose tests run with a thread record and start and end with an
// empty error stack.
class WithThreadRecord : public ::testing::Test {
 protected:
  void SetUp() override {
    ensure_thread_record();
    clear_errors();
  }
  void TearDown() override { clear_errors(); }
};

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_THREAD_RECORD_H_
