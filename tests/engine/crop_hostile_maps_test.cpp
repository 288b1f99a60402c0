// Maps a model may output that no trained network would: finite, mixed in
// sign, and cancelling inside a box, so that the box's weighted centre lands
// far outside the image and saturates at an int limit, or holding values near
// the float limits. Asked as a native caller asks, every request still
// answers success, and every crop is non-empty and inside the image.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "engine/cadrix_app.h"
#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"
#include "model/net_builder.h"
#include "tests/support/hostile_maps.h"

namespace {

using cadrix::hostile::cancellingMap;
using Map = std::vector<float>;

constexpr int kBgr24 = 32;

// An engine with a network whose layer 48 is `map` whatever the image, as a
// native caller builds one.
class Engine {
 public:
  explicit Engine(const Map& map)
      : model_(cadrix::testnet::mapNet(map)), engine_(vorx_Cadrix_Init()) {
    loadDeployBuffer(engine_, model_.deployBytes.data(),
                     static_cast<int>(model_.deployBytes.size()));
    loadTrainBuffer(engine_, model_.trainBytes.data(), static_cast<int>(model_.trainBytes.size()));
    EXPECT_EQ(1, sysInit(engine_));
  }
  ~Engine() { vorx_Cadrix_Release(engine_); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  CadrixAPP* get() const { return engine_; }

 private:
  cadrix::testnet::ModelBuffers model_;
  CadrixAPP* engine_;
};

bool insideImage(const int* rect, int W, int H) {
  return rect[0] >= 0 && rect[1] >= 0 && rect[0] < rect[2] && rect[1] < rect[3] && rect[2] <= W &&
         rect[3] <= H;
}

TEST(HostileMaps, EveryRequestAnswersInsideTheImage) {
  const Map right = cancellingMap(1.0f, -cadrix::hostile::kAboveGuard);
  const Map left = cadrix::hostile::mirroredMap(right);
  const Map exact = cancellingMap(1.0f, -0.0001f);
  // Cells of 6e37 and -1.2e38: the sum cancels to 0, the moment passes the
  // float range.
  const Map huge = cancellingMap(6e37f, 0.0f);
  struct Case {
    const char* what;
    const Map& map;
    int W, H, a, b;
    int centerX;  // of the box the map makes: the fixture reaches the int limit
  };
  const Case cases[] = {
      {"cancelling on the right", right, 448, 336, 1, 1, INT_MIN},
      {"cancelling on the right", right, 336, 448, 9, 16, INT_MIN},
      {"cancelling on the right", right, 560, 280, 16, 9, INT_MIN},
      {"cancelling on the left", left, 448, 336, 1, 1, INT_MAX},
      {"cancelling on the left", left, 560, 280, 4, 3, INT_MAX},
      {"summing to exactly -0.0001", exact, 448, 336, 1, 1, INT_MAX},
      {"summing to exactly -0.0001", exact, 336, 448, 9, 16, INT_MAX},
      {"values near +-1e38", huge, 480, 640, 9, 16, INT_MAX},
      {"values near +-1e38", huge, 448, 336, 3, 4, INT_MIN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + " on " + std::to_string(c.W) + " x " + std::to_string(c.H) +
                 " at " + std::to_string(c.a) + ":" + std::to_string(c.b));
    Engine engine(c.map);
    std::vector<unsigned char> pixels(static_cast<size_t>(c.W) * c.H * 3, 90);
    ASSERT_NE(0, vorx_Cadrix_SetByteImage(engine.get(), pixels.data(), c.W, c.H, kBgr24));
    int object[4] = {};
    ASSERT_EQ(0, vorx_Cadrix_findObjectRect(engine.get(), object));
    EXPECT_TRUE(insideImage(object, c.W, c.H));
    int crop[4] = {};
    ASSERT_EQ(0, vorx_Cadrix_getCrop(engine.get(), c.a, c.b, crop));
    EXPECT_TRUE(insideImage(crop, c.W, c.H))
        << crop[0] << ", " << crop[1] << ", " << crop[2] << ", " << crop[3];
    ASSERT_EQ(engine.get()->cropCandidates.size(), 1u);
    EXPECT_EQ(engine.get()->cropCandidates[0].centerX, c.centerX);
  }
}

}  // namespace
