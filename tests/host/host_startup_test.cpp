// Start-up from a model directory: every failure row with its log lines, the
// entries it ignores, size-0 files, concurrent start-ups, and the three model
// loading functions.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jni.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "engine/cadrix_app.h"
#include "host/host_test_support.h"
#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"
#include "model/common.h"
#include "model/io.h"
#include "model/net.h"
#include "model/net_builder.h"

extern "C" JNIEXPORT jlong JNICALL
Java_com_quellon_android_oxel_imageprocessing_Cadrixper_init(JNIEnv*, jclass);

// Lets a test make stat fail for one file that fopen can open; every other
// call goes to the C library's fstatat, which takes the same struct stat as
// the caller whatever the file offset size (with 64-bit offsets on 32-bit
// glibc both names stand for their large-file variants).
namespace {
std::atomic<const char*> failStatOf{nullptr};
}

// Built like the library, with 64-bit offsets and inode numbers: without them
// a 32-bit directory scan ends at once where the file system's directory
// offsets or inode numbers need more than 32 bits.
static_assert(sizeof(off_t) == 8 && sizeof(ino_t) == 8, "no large-file support");

extern "C" int stat(const char* __restrict path, struct stat* __restrict info) noexcept {
  const char* fail = failStatOf.load();
  if (fail && std::strstr(path, fail)) {
    errno = EIO;
    return -1;
  }
  return fstatat(AT_FDCWD, path, info, 0);
}

namespace {

using cadrix::hosttest::linesOf;
using cadrix::hosttest::ScratchDir;
using Lines = std::vector<std::string>;

constexpr const char* kTrain = "cadrix_saliency_train";
constexpr const char* kDeploy = "cadrix_saliency_deploy.prototxt";
constexpr const char* kVersion = "[Vevaziruva v2.0] native version is 20160526-01";

const Lines kTrainLoaded = {"o_f_t loading start", "o_f_t loading success"};
const Lines kDeployLoaded = {"o_f_d loading start", "o_f_d loading success"};

struct StartUp {
  int64_t result;
  Lines lines;
};

StartUp startUpFrom(const std::string& dir) {
  StartUp run{};
  run.lines = linesOf([&] { run.result = cadrix::startUpFrom(dir.c_str()); });
  // Every way out leaves the lock free.
  EXPECT_EQ(0, pthread_mutex_trylock(&mutex));
  pthread_mutex_unlock(&mutex);
  return run;
}

CadrixAPP* engineOf(int64_t handle) {
  return reinterpret_cast<CadrixAPP*>(static_cast<intptr_t>(handle));
}

bool isEngine(int64_t handle) { return handle != 0 && handle != -2 && handle != -3; }

// The model files' lines in the order the directory yields the files.
Lines loadedInDirectoryOrder(const std::string& dir) {
  const std::map<std::string, Lines> loaded = {{kTrain, kTrainLoaded}, {kDeploy, kDeployLoaded}};
  Lines lines;
  DIR* d = opendir(dir.c_str());
  while (const dirent* e = readdir(d)) {
    auto it = loaded.find(e->d_name);
    if (it != loaded.end()) lines.insert(lines.end(), it->second.begin(), it->second.end());
  }
  closedir(d);
  return lines;
}

Lines concat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// A real network of 49 layers whose map has one peak.
cadrix::testnet::ModelBuffers peakModel() {
  std::vector<float> map(28 * 28, 0.0f);
  for (int y = 8; y < 16; ++y)
    for (int x = 10; x < 20; ++x) map[y * 28 + x] = 0.9f;
  return cadrix::testnet::mapNet(map);
}

void writeModel(const ScratchDir& dir, const std::string& deploy, const std::string& train) {
  dir.write(kDeploy, deploy);
  dir.write(kTrain, train);
}

TEST(StartUp, ShippedLibraryReadsTheSystemModelDirectory) {
  EXPECT_STREQ("/system/oxel/vevaziruva_2.0/db", cadrix::kModelDirectory);
  if (std::filesystem::exists(cadrix::kModelDirectory)) GTEST_SKIP() << "system model present";
  int64_t result = 0;
  const Lines lines = linesOf([&] {
    result = Java_com_quellon_android_oxel_imageprocessing_Cadrixper_init(nullptr, nullptr);
  });
  EXPECT_EQ(-2, result);
  EXPECT_EQ((Lines{kVersion, "Invalid directory:/system/oxel/vevaziruva_2.0/db"}), lines);
}

TEST(StartUp, BuildsTheNetworkAndFreesTheBuffers) {
  ScratchDir dir("built");
  const auto model = peakModel();
  writeModel(dir, model.deployBytes, model.trainBytes);
  caffe::Caffe::set_phase(caffe::Caffe::TRAIN);

  const StartUp run = startUpFrom(dir.str());
  ASSERT_TRUE(isEngine(run.result)) << run.result;
  EXPECT_EQ(concat({{kVersion},
                    loadedInDirectoryOrder(dir.str()),
                    {"DB file count : 2", "native init exit"}}),
            run.lines);
  CadrixAPP* engine = engineOf(run.result);
  ASSERT_NE(nullptr, engine->net);
  EXPECT_TRUE(engine->net->loaded());
  EXPECT_EQ(49u, engine->net->top_vecs().size());
  EXPECT_EQ(caffe::Caffe::CPU, caffe::Caffe::mode());
  EXPECT_EQ(caffe::Caffe::TEST, caffe::Caffe::phase());
  // The buffers are gone; nothing may point at them.
  EXPECT_EQ(nullptr, engine->trainBuf);
  EXPECT_EQ(nullptr, engine->deployBuf);
  EXPECT_EQ(1, vorx_Cadrix_Release(engine));
}

TEST(StartUp, EveryOtherEntryOfTheDirectoryIsIgnored) {
  ScratchDir dir("others");
  const auto model = peakModel();
  writeModel(dir, model.deployBytes, model.trainBytes);
  dir.write(std::string(kTrain) + ".old", "not a model");
  dir.write("CADRIX_SALIENCY_TRAIN", "not a model");
  dir.write("notes.txt", "text");
  std::filesystem::create_directory(dir.path() / "cadrix_saliency");

  const StartUp run = startUpFrom(dir.str());
  ASSERT_TRUE(isEngine(run.result)) << run.result;
  EXPECT_EQ(concat({{kVersion},
                    loadedInDirectoryOrder(dir.str()),
                    {"DB file count : 2", "native init exit"}}),
            run.lines);
  vorx_Cadrix_Release(engineOf(run.result));
}

TEST(StartUp, SizeZeroFilesBuildANetworkWithoutLayers) {
  ScratchDir dir("empty-files");
  writeModel(dir, "", "");

  const StartUp run = startUpFrom(dir.str());
  ASSERT_TRUE(isEngine(run.result)) << run.result;
  EXPECT_EQ(concat({{kVersion},
                    loadedInDirectoryOrder(dir.str()),
                    {"DB file count : 2", "native init exit"}}),
            run.lines);
  CadrixAPP* engine = engineOf(run.result);
  ASSERT_NE(nullptr, engine->net);
  EXPECT_TRUE(engine->net->top_vecs().empty());

  // Detection then meets a network too short for its map.
  std::vector<unsigned char> pixels(64 * 48 * 3, 100);
  ASSERT_NE(0, vorx_Cadrix_SetByteImage(engine, pixels.data(), 64, 48, 32));
  int rect[4] = {7, 7, 7, 7};
  EXPECT_EQ(-5, vorx_Cadrix_findObjectRect(engine, rect));
  vorx_Cadrix_Release(engine);
}

// One row of the failure table: what the directory holds, the lines after
// the version line, and the result.
struct FailureRow {
  const char* name;
  void (*prepare)(const ScratchDir&);
  Lines lines;
  int64_t result;
};

void trainOnly(const ScratchDir& dir) { dir.write(kTrain, peakModel().trainBytes); }
void deployOnly(const ScratchDir& dir) { dir.write(kDeploy, peakModel().deployBytes); }
void nothing(const ScratchDir& dir) { dir.write("readme", "no model here"); }
void danglingTrain(const ScratchDir& dir) {
  std::filesystem::create_symlink(dir.path() / "gone", dir.path() / kTrain);
}
void danglingDeploy(const ScratchDir& dir) {
  std::filesystem::create_symlink(dir.path() / "gone", dir.path() / kDeploy);
}
// fopen takes a directory, whose read then gives fewer bytes than stat says.
void unreadableTrain(const ScratchDir& dir) {
  std::filesystem::create_directory(dir.path() / kTrain);
  std::ofstream(dir.path() / kTrain / "inside") << "x";
}
void unreadableDeploy(const ScratchDir& dir) {
  std::filesystem::create_directory(dir.path() / kDeploy);
  std::ofstream(dir.path() / kDeploy / "inside") << "x";
}
// One byte longer than the parser reads; sparse, and refused before it is read.
void overlongTrain(const ScratchDir& dir) {
  { std::ofstream(dir.path() / kTrain) << ""; }
  std::filesystem::resize_file(dir.path() / kTrain, std::uintmax_t{caffe::kMaxMessageBytes} + 1);
}

class StartUpFailure : public ::testing::TestWithParam<FailureRow> {};

TEST_P(StartUpFailure, LogsItsLinesAndLeavesNothingBehind) {
  const FailureRow& row = GetParam();
  ScratchDir dir(row.name);
  row.prepare(dir);
  const StartUp run = startUpFrom(dir.str());
  EXPECT_EQ(row.result, run.result);
  EXPECT_EQ(concat({{kVersion}, row.lines}), run.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, StartUpFailure,
    ::testing::Values(
        FailureRow{"train-only",
                   trainOnly,
                   {"o_f_t loading start", "o_f_t loading success", "DB file count : 1",
                    "DB file is not enough"},
                   -2},
        FailureRow{"deploy-only",
                   deployOnly,
                   {"o_f_d loading start", "o_f_d loading success", "DB file count : 1",
                    "DB file is not enough"},
                   -2},
        FailureRow{"no-model", nothing, {"DB file count : 0", "DB file is not enough"}, -2},
        FailureRow{
            "train-unopenable", danglingTrain, {"o_f_t loading start", "o_f_t open failed"}, -2},
        FailureRow{
            "deploy-unopenable", danglingDeploy, {"o_f_d loading start", "o_f_d open failed"}, -2},
        FailureRow{
            "train-short-read", unreadableTrain, {"o_f_t loading start", "o_f_t open failed"}, -2},
        FailureRow{"deploy-short-read",
                   unreadableDeploy,
                   {"o_f_d loading start", "o_f_d open failed"},
                   -2},
        FailureRow{
            "train-too-long", overlongTrain, {"o_f_t loading start", "o_f_t open failed"}, -2}),
    [](const ::testing::TestParamInfo<FailureRow>& info) {
      std::string name = info.param.name;
      for (char& c : name)
        if (c == '-') c = '_';
      return name;
    });

TEST(StartUp, MissingDirectory) {
  ScratchDir parent("missing");
  const std::string dir = (parent.path() / "absent").string();
  const StartUp run = startUpFrom(dir);
  EXPECT_EQ(-2, run.result);
  EXPECT_EQ((Lines{kVersion, "Invalid directory:" + dir}), run.lines);
}

TEST(StartUp, StatFailingAfterOpenWritesNoLineOfItsOwn) {
  ScratchDir dir("stat-fails");
  dir.write(kTrain, peakModel().trainBytes);
  const std::string path = (dir.path() / kTrain).string();
  failStatOf = path.c_str();
  const StartUp run = startUpFrom(dir.str());
  failStatOf = nullptr;
  EXPECT_EQ(-2, run.result);
  EXPECT_EQ((Lines{kVersion, "o_f_t loading start"}), run.lines);
}

TEST(StartUp, AModelThatDoesNotBuildIsReleased) {
  const auto model = peakModel();
  ScratchDir truncated("truncated");
  writeModel(truncated, model.deployBytes.substr(0, model.deployBytes.size() - 1),
             model.trainBytes);
  StartUp run = startUpFrom(truncated.str());
  EXPECT_EQ(-2, run.result);
  EXPECT_EQ(concat({{kVersion},
                    loadedInDirectoryOrder(truncated.str()),
                    {"DB file count : 2", "caffe model: network description does not parse",
                     "load caffe model error"}}),
            run.lines);

  // Weights that do not fit: the bias blob of the convolution is missing.
  cadrix::testnet::ModelBuffers misfit = model;
  misfit.train.mutable_layers(0)->mutable_blobs()->RemoveLast();
  ScratchDir unfit("unfit");
  writeModel(unfit, model.deployBytes, cadrix::testnet::serialize(misfit.train));
  run = startUpFrom(unfit.str());
  EXPECT_EQ(-2, run.result);
  EXPECT_EQ(concat({{kVersion},
                    loadedInDirectoryOrder(unfit.str()),
                    {"DB file count : 2", "caffe model: weights of layer \"paint\": too few blobs",
                     "load caffe model error"}}),
            run.lines);
}

// Runs in the death test's own process: caps the address space a little
// above what is in use, starts up, and exits 0 when the memory path was taken.
[[noreturn]] void startUpUnderAnAddressCap(const std::string& dir) {
  const rlim_t cap = cadrix::hosttest::addressSpaceInUse() + (rlim_t{32} << 20);
  const rlimit limit{cap, cap};
  setrlimit(RLIMIT_AS, &limit);
  int64_t result = 0;
  const Lines lines = linesOf([&] { result = cadrix::startUpFrom(dir.c_str()); });
  const bool ok = result == -3 && lines == Lines{kVersion, "o_f_t loading start"};
  if (!ok) {
    std::fprintf(stderr, "result %lld, %zu lines\n", static_cast<long long>(result), lines.size());
  }
  // This process leaves without destructors: its own scratch folder goes now.
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  std::_Exit(ok ? 0 : 1);
}

// The buffer of a model file that memory cannot hold: the address space is
// capped in a fresh process, the file is sparse.
TEST(StartUpDeathTest, ABufferThatCannotBeAllocatedGivesMinusThree) {
  if (cadrix::hosttest::kSanitizerAllocator) {
    GTEST_SKIP() << "the sanitizer's allocator needs an uncapped address space";
  }
  cadrix::hosttest::deathTestsInAFreshProcess();
  ScratchDir dir("no-memory");
  // As long as the parser reads, and twice the memory the cap leaves.
  { std::ofstream(dir.path() / kTrain) << ""; }
  std::filesystem::resize_file(dir.path() / kTrain, caffe::kMaxMessageBytes);
  EXPECT_EXIT(startUpUnderAnAddressCap(dir.str()), ::testing::ExitedWithCode(0), "");
}

TEST(StartUp, TwoThreadsAtOnceGetTwoEngines) {
  ScratchDir dir("threads");
  const auto model = peakModel();
  writeModel(dir, model.deployBytes, model.trainBytes);
  int64_t first = 0;
  int64_t second = 0;
  std::thread a([&] { first = cadrix::startUpFrom(dir.str().c_str()); });
  std::thread b([&] { second = cadrix::startUpFrom(dir.str().c_str()); });
  a.join();
  b.join();
  ASSERT_TRUE(isEngine(first)) << first;
  ASSERT_TRUE(isEngine(second)) << second;
  EXPECT_NE(first, second);
  EXPECT_NE(engineOf(first)->net, engineOf(second)->net);
  vorx_Cadrix_Release(engineOf(first));
  vorx_Cadrix_Release(engineOf(second));
}

TEST(ModelLoading, BuffersAreRecordedAsGiven) {
  char bytes[4] = {1, 2, 3, 4};
  EXPECT_EQ(0, loadTrainBuffer(nullptr, bytes, 4));
  EXPECT_EQ(0, loadDeployBuffer(nullptr, bytes, 4));
  EXPECT_EQ(0, sysInit(nullptr));
  CadrixAPP* engine = vorx_Cadrix_Init();
  EXPECT_EQ(1, loadTrainBuffer(engine, bytes, 4));
  EXPECT_EQ(1, loadDeployBuffer(engine, bytes + 1, 3));
  EXPECT_EQ(bytes, engine->trainBuf);
  EXPECT_EQ(4, engine->trainBufLen);
  EXPECT_EQ(bytes + 1, engine->deployBuf);
  EXPECT_EQ(3, engine->deployBufLen);
  vorx_Cadrix_Release(engine);
}

TEST(ModelLoading, SysInitBuildsCopiesAndReportsFailure) {
  auto model = peakModel();
  CadrixAPP* engine = vorx_Cadrix_Init();
  loadDeployBuffer(engine, model.deployBytes.data(), static_cast<int>(model.deployBytes.size()));
  loadTrainBuffer(engine, model.trainBytes.data(), static_cast<int>(model.trainBytes.size()));
  caffe::Caffe::set_phase(caffe::Caffe::TRAIN);
  EXPECT_EQ(1, sysInit(engine));
  EXPECT_EQ(caffe::Caffe::TEST, caffe::Caffe::phase());
  ASSERT_NE(nullptr, engine->net);
  EXPECT_EQ(49u, engine->net->top_vecs().size());
  // Built again on the same engine: the first network is replaced, not leaked.
  EXPECT_EQ(1, sysInit(engine));

  std::string broken = model.deployBytes.substr(0, model.deployBytes.size() - 1);
  loadDeployBuffer(engine, broken.data(), static_cast<int>(broken.size()));
  EXPECT_EQ(0, sysInit(engine));
  // Whatever was stored stays with the engine, whose release deletes it.
  EXPECT_EQ(1, vorx_Cadrix_Release(engine));
}

}  // namespace
