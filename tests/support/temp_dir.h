// A temporary folder for one test (or one fixture), removed with everything
// in it when the object goes; and whole-file reads and writes for checking
// what the code under test wrote.
#ifndef QUARNEL_TESTS_SUPPORT_TEMP_DIR_H_
#define QUARNEL_TESTS_SUPPORT_TEMP_DIR_H_

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace test_support {

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

class TempDir {
 public:
  // The folder is made under base (the system's temporary folder when
  // empty), named from prefix. Throws when it cannot be made.
  explicit TempDir(const std::string& prefix = "qn-test", const std::string& base = "") {
    std::filesystem::path under =
        base.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(base);
    std::string tmpl = (under / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(tmpl.data()) == nullptr)
      throw std::runtime_error("mkdtemp failed for " + tmpl);
    path_ = tmpl;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  std::string operator/(const std::string& name) const { return file(name); }

  // Writes a file inside the folder, making the folders on its way.
  void write(const std::string& name, const std::string& bytes) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    spit(file(name), bytes);
  }
  std::string read(const std::string& name) const { return slurp(file(name)); }

 private:
  std::string path_;
};

}  // namespace test_support

#endif  // QUARNEL_TESTS_SUPPORT_TEMP_DIR_H_
