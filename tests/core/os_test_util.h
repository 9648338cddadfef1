// Helpers shared by the core_os tests: a scratch folder, whole-file reads
// and writes, and the per-thread record that error reporting needs.

#ifndef QUARNEL_TESTS_CORE_OS_TEST_UTIL_H_
#define QUARNEL_TESTS_CORE_OS_TEST_UTIL_H_

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "core/ErrorContext.h"
#include "core/tls.h"

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl =
        (std::filesystem::temp_directory_path() / "qn-os-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// Registers a per-thread record for the test's thread and clears its
// errors around each test.
class WithTls : public ::testing::Test {
 protected:
  void SetUp() override {
    if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
    clear_errors();
  }
  void TearDown() override { clear_errors(); }
};

#endif  // QUARNEL_TESTS_CORE_OS_TEST_UTIL_H_
