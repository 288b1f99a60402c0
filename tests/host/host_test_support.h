// Shared pieces of the host tests: scratch folders inside the build tree, the
// log lines of a call, and model files.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/log_capture.h"

namespace cadrix::hosttest {

// A sanitizer's shadow memory needs an uncapped address space, and
// ThreadSanitizer's allocator ends the process where it would answer null.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitizerAllocator = true;
#else
inline constexpr bool kSanitizerAllocator = false;
#endif

// Death tests run in a fresh start of the test program, where no earlier test
// has touched OpenCV or the address space. An emulator without a binfmt
// handler cannot start it again from inside; its run asks for forked children
// instead through GTEST_DEATH_TEST_STYLE.
inline void deathTestsInAFreshProcess() {
  if (!std::getenv("GTEST_DEATH_TEST_STYLE")) GTEST_FLAG_SET(death_test_style, "threadsafe");
}

// The threads of this process.
inline int threadCount() {
  int count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (const dirent* entry = readdir(tasks)) count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// The bytes of address space this process holds, as a cap is measured.
inline rlim_t addressSpaceInUse() {
  std::ifstream status("/proc/self/status");
  std::string key;
  rlim_t kib = 0;
  while (status >> key)
    if (key == "VmSize:") status >> kib;
  return kib * 1024;
}

// A fresh folder beside the test program, so that tests never write outside
// the build tree; removed with its contents at the end of the scope.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& name) {
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe");
    path_ = exe.parent_path() / "host_scratch" / (name + "." + std::to_string(getpid()));
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

  void write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

 private:
  std::filesystem::path path_;
};

inline std::vector<std::string> texts(const std::vector<logcapture::Line>& lines) {
  std::vector<std::string> out;
  for (const logcapture::Line& l : lines) out.push_back(l.text);
  return out;
}

// The texts of the lines logged while `body` runs.
template <typename Body>
std::vector<std::string> linesOf(Body&& body) {
  logcapture::begin();
  body();
  return texts(logcapture::end());
}

}  // namespace cadrix::hosttest
