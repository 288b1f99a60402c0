// The box export: exact lines appended to a file the caller names.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/object_detection.h"

namespace {

BndBox named(const char* name, int x, int y, int w, int h) {
  BndBox b;
  b.name = name;
  b.x = x;
  b.y = y;
  b.width = w;
  b.height = h;
  return b;
}

// A scratch folder beside the test executable, inside the build tree.
std::string scratchDir() {
  char exe[PATH_MAX] = {0};
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof(exe) - 1);
  std::string dir = n > 0 ? std::string(exe, static_cast<size_t>(n)) : std::string("./x");
  dir = dir.substr(0, dir.rfind('/')) + "/periph_export_scratch";
  mkdir(dir.c_str(), 0755);
  return dir;
}

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

int openDescriptors() {
  int count = 0;
  DIR* d = opendir("/proc/self/fd");
  if (!d) return -1;
  while (readdir(d)) ++count;
  closedir(d);
  return count;
}

class BoxExport : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = scratchDir() + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    std::remove(path_.c_str());
  }
  void TearDown() override { std::remove(path_.c_str()); }
  CObjectDetection detector_{0};
  std::string path_;
};

TEST_F(BoxExport, WritesOneExactLinePerCall) {
  struct Case {
    std::string image;
    std::vector<BndBox> boxes;
    std::string line;
  };
  const Case cases[] = {
      {"a.jpg", {}, "a.jpg 0 \n"},
      {"a.jpg", {named("saliency", 10, 20, 30, 40)}, "a.jpg 1 saliency 1 10 20 40 60 \n"},
      // An empty name leaves two spaces in a row; negative edges keep their sign.
      {"b c.png",
       {named("", -5, 0, 3, 2), named("saliency", 0, -7, 0, 0)},
       "b c.png 2  1 -5 0 -2 2 saliency 1 0 -7 0 -7 \n"},
      // Edges are 32-bit sums.
      {"big", {named("x", INT_MAX, 0, 1, 1)}, "big 1 x 1 2147483647 0 -2147483648 1 \n"},
  };
  for (const Case& c : cases) {
    std::remove(path_.c_str());
    detector_.exportBndBox(c.image, c.boxes, path_);
    EXPECT_EQ(readAll(path_), c.line) << c.image;
  }
}

TEST_F(BoxExport, AppendsAfterWhatTheFileHolds) {
  { std::ofstream(path_) << "kept\n"; }
  detector_.exportBndBox("first.jpg", {named("saliency", 1, 2, 3, 4)}, path_);
  detector_.exportBndBox("second.jpg", {}, path_);
  EXPECT_EQ(readAll(path_), "kept\nfirst.jpg 1 saliency 1 1 2 4 6 \nsecond.jpg 0 \n");
}

TEST_F(BoxExport, UnopenableFileWritesNothingAndLeaksNothing) {
  const int before = openDescriptors();
  // A folder cannot be opened for appending; neither can a path in a missing folder.
  detector_.exportBndBox("a.jpg", {}, scratchDir());
  detector_.exportBndBox("a.jpg", {}, scratchDir() + "/missing/out.txt");
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(readAll(scratchDir() + "/missing/out.txt"), "");
}

TEST_F(BoxExport, FailedWriteClosesTheFile) {
  { std::ofstream(path_) << "kept\n"; }
  const int before = openDescriptors();
  // Cap the file size at what it holds, so that every write of the call fails.
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  rlimit capped = old;
  capped.rlim_cur = 5;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &capped), 0);
  detector_.exportBndBox("a.jpg", {named("saliency", 1, 2, 3, 4)}, path_);
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_EQ(openDescriptors(), before);
  EXPECT_EQ(readAll(path_), "kept\n");
}

}  // namespace
