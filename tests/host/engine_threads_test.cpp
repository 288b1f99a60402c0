// Engines in several threads at once: created, started up, used and released
// side by side, each answers as it does alone; and no entry point starts a
// thread.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <opencv2/core.hpp>
#include <string>
#include <thread>
#include <vector>

#include "engine/border_trim.h"
#include "engine/cadrix_app.h"
#include "engine/object_detection.h"
#include "host/host_test_support.h"
#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"
#include "model/caffe.pb.h"
#include "tests/support/photo.h"
#include "tools/reference_model/reference_model.h"

namespace {

using cadrix::hosttest::ScratchDir;
using cadrix::hosttest::threadCount;

constexpr int kBgr24 = 32;

struct ModelBytes {
  std::string deploy, train;
};

const ModelBytes& referenceModel() {
  static const ModelBytes bytes = [] {
    caffe::NetParameter deploy, train;
    cadrix::refmodel::buildReferenceModel(&deploy, &train);
    return ModelBytes{cadrix::refmodel::serializeModelFile(deploy),
                      cadrix::refmodel::serializeModelFile(train)};
  }();
  return bytes;
}

// An engine started up from buffers, as a native caller does, under the lock
// that serialises start-ups; null when the network did not build. The
// buffers are the caller's until sysInit returns.
CadrixAPP* engineFromBuffers() {
  ModelBytes copy = referenceModel();
  CadrixAPP* engine = vorx_Cadrix_Init();
  if (!engine) return nullptr;
  loadDeployBuffer(engine, copy.deploy.data(), static_cast<int>(copy.deploy.size()));
  loadTrainBuffer(engine, copy.train.data(), static_cast<int>(copy.train.size()));
  pthread_mutex_lock(&mutex);
  const bool built = sysInit(engine) == 1;
  pthread_mutex_unlock(&mutex);
  engine->deployBuf = engine->trainBuf = nullptr;
  if (built) return engine;
  vorx_Cadrix_Release(engine);
  return nullptr;
}

// Everything one request answers for a picture.
struct Answers {
  std::array<int, 4> object{};
  std::array<int, 4> wide{};
  std::array<int, 4> square{};
  std::vector<unsigned char> map;
  int codes = 0;  // the sum of the requests' codes: 0 when all succeeded

  bool operator==(const Answers& o) const {
    return object == o.object && wide == o.wide && square == o.square && map == o.map &&
           codes == o.codes;
  }
};

Answers ask(CadrixAPP* engine, const cv::Mat& picture) {
  Answers a;
  a.map.assign(picture.total(), 0);
  if (vorx_Cadrix_SetByteImage(engine, picture.data, picture.cols, picture.rows, kBgr24) == 0)
    a.codes = 1000;
  a.codes += vorx_Cadrix_findObjectRect(engine, a.object.data());
  a.codes += vorx_Cadrix_makeFeatureMap(engine, a.map.data());
  a.codes += vorx_Cadrix_getCrop(engine, 16, 9, a.wide.data());
  a.codes += vorx_Cadrix_getCrop(engine, 1, 1, a.square.data());
  vorx_Cadrix_releaseImage(engine);
  return a;
}

// Runs `body(i)` in `n` threads at once, released together.
template <typename Body>
void inThreads(int n, Body body) {
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int i = 0; i < n; ++i) {
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      body(i);
    });
  }
  go = true;
  for (std::thread& t : threads) t.join();
}

TEST(EngineThreads, ManyThreadsCreateAndReleaseEnginesAtOnce) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20000;
  std::atomic<int> created{0};
  inThreads(kThreads, [&](int) {
    for (int r = 0; r < kRounds; ++r) {
      CadrixAPP* engine = vorx_Cadrix_Init();
      created += engine != nullptr;
      vorx_Cadrix_Release(engine);
    }
  });
  EXPECT_EQ(kThreads * kRounds, created.load());
}

// Workers with engines of their own answer exactly as one engine alone did,
// while another thread creates engines, starts them up from buffers and from
// a folder, and releases them.
TEST(EngineThreads, WorkersAnswerAsOneThreadAloneWhileEnginesStartUp) {
  constexpr int kWorkers = 4;
  constexpr int kRounds = 200;
  const cv::Mat picture = photoLike(320, 240, cv::Rect(170, 60, 110, 120), 3, true);

  CadrixAPP* alone = engineFromBuffers();
  ASSERT_NE(nullptr, alone);
  const Answers expected = ask(alone, picture);
  vorx_Cadrix_Release(alone);
  ASSERT_EQ(0, expected.codes);

  ScratchDir dir("engine-threads");
  dir.write(cadrix::refmodel::kDeployFileName, referenceModel().deploy);
  dir.write(cadrix::refmodel::kTrainFileName, referenceModel().train);

  std::atomic<int> working{kWorkers};
  std::atomic<int> wrong{0};
  std::atomic<int> failedStartUps{0};
  inThreads(kWorkers + 1, [&](int i) {
    if (i == kWorkers) {
      while (working.load() > 0) {
        const int64_t handle = cadrix::startUpFrom(dir.str().c_str());
        if (handle == 0 || handle == cadrix::kInitFailed || handle == cadrix::kOutOfMemory) {
          ++failedStartUps;
        } else {
          vorx_Cadrix_Release(reinterpret_cast<CadrixAPP*>(static_cast<intptr_t>(handle)));
        }
        CadrixAPP* built = engineFromBuffers();
        failedStartUps += built == nullptr;
        vorx_Cadrix_Release(built);
        for (int n = 0; n < 1000; ++n) vorx_Cadrix_Release(vorx_Cadrix_Init());
      }
      return;
    }
    CadrixAPP* engine = engineFromBuffers();
    if (engine == nullptr) {
      ++failedStartUps;
    } else {
      for (int r = 0; r < kRounds; ++r) wrong += !(ask(engine, picture) == expected);
    }
    vorx_Cadrix_Release(engine);
    --working;
  });
  EXPECT_EQ(0, wrong.load()) << "answers of " << kWorkers * kRounds << " requests";
  EXPECT_EQ(0, failedStartUps.load());
}

// Runs in the death test's own process, where nothing has created an engine
// yet: exits 0 when the exported engine operations on a large picture added
// no thread.
[[noreturn]] void engineOperationsCountingThreads() {
  const int before = threadCount();
  // Drawn without OpenCV, whose own first parallel loop would be counted too.
  cv::Mat picture(2000, 3000, CV_8UC3);
  for (int y = 0; y < picture.rows; ++y) {
    for (int x = 0; x < picture.cols; ++x) {
      const bool object = x > 1200 && x < 2100 && y > 600 && y < 1400;
      const uint32_t noise = (static_cast<uint32_t>(x) * 2654435761u ^ y * 40503u) >> 27;
      const uchar v = static_cast<uchar>((object ? 200 : 90) + noise);
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(v, static_cast<uchar>(v / 2), 60);
    }
  }
  const cv::Rect kept = cutImagebyGradient(picture);
  CObjectDetection detection(0);
  const cv::Mat map = detection.getFeaturemapbyGradient(picture, 28, 28);
  const int after = threadCount();
  const bool ok = !kept.empty() && map.rows == 28 && map.cols == 28;
  std::fprintf(stderr, "operations %s, threads %d before, %d after\n", ok ? "done" : "failed",
               before, after);
  std::_Exit(ok && after == before ? 0 : 1);
}

TEST(EngineThreadsDeathTest, ExportedEngineOperationsStartNoThread) {
  cadrix::hosttest::deathTestsInAFreshProcess();
  EXPECT_EXIT(engineOperationsCountingThreads(), ::testing::ExitedWithCode(0), "operations done");
}

}  // namespace
