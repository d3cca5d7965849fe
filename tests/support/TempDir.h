// A fresh folder under the temporary folder (TMPDIR, which the test main points at a folder of the
// program's own) for one test, removed with everything in it when the object goes. Named after the
// process and the running test, so parallel runs never meet.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace oxtest {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix)
      : mPath(std::filesystem::temp_directory_path() /
              (prefix + "-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name())) {
    // What an earlier process of the same ID left (one that ended without this destructor) goes.
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
    std::filesystem::create_directories(mPath);
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(mPath, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return mPath; }
  // The path of a file in the folder.
  std::string File(const std::string& name) const { return (mPath / name).string(); }
  // Writes a file in the folder; its path.
  std::string Write(const std::string& name, const std::string& text) const {
    const std::filesystem::path p = mPath / name;
    std::ofstream(p) << text;
    return p.string();
  }

 private:
  std::filesystem::path mPath;
};

}  // namespace oxtest
