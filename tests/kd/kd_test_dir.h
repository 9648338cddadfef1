// A temporary folder for one test, removed with it.
#ifndef QUARNEL_TESTS_KD_KD_TEST_DIR_H_
#define QUARNEL_TESTS_KD_KD_TEST_DIR_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/tls.h"

class TestDir {
 public:
  TestDir() {
    char tmpl[] = "/tmp/qn-kd-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = tmpl;
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(
        std::filesystem::path(*this / name).parent_path());
    std::ofstream(*this / name, std::ios::binary) << bytes;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};

// Gives the test's thread its record (error stack, log stream).
inline void ensure_thread_record() {
  if (current_tls() == nullptr) begin_tls(std::make_unique<Tls>());
}

#endif  // QUARNEL_TESTS_KD_KD_TEST_DIR_H_
