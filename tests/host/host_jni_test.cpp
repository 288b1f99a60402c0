// The JNI entry points against a stand-in Java environment that records
// every array call: what is pinned and released, and when elements cannot be
// had. The real JVM runs them in the Java tests.
#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/cadrix_app.h"
#include "host/host_test_support.h"
#include "jni/flat_interface.h"

// Builds the exported symbol by which the JVM finds a native method. With C linkage the symbol
// carries no parameter types, so a declaration below that differs from its definition would still
// link and then pass wrong arguments. Keep both in step.
#define CADRIX_JNI(result, method)    \
  extern "C" JNIEXPORT result JNICALL \
      Java_com_quellon_android_oxel_imageprocessing_Cadrixper_##method

CADRIX_JNI(jlong, setImageIntBuf)(JNIEnv*, jclass, jlong, jintArray, jint, jint, jint);
CADRIX_JNI(jlong, setImage)(JNIEnv*, jclass, jlong, jbyteArray, jint, jint, jint);
CADRIX_JNI(jint, findObjectRect)(JNIEnv*, jclass, jlong, jintArray);
CADRIX_JNI(jint, findCropRect)(JNIEnv*, jclass, jlong, jint, jint, jintArray);
CADRIX_JNI(jint, getFeatureMap)(JNIEnv*, jclass, jlong, jbyteArray);
CADRIX_JNI(jboolean, setCompositionThreshold)(JNIEnv*, jclass, jlong, jint, jfloat);
CADRIX_JNI(jlong, setImageByteBuf)(JNIEnv*, jclass, jlong, jbyteArray, jint, jint, jint);
CADRIX_JNI(jint, SetCropAreaThreshold)(JNIEnv*, jclass, jlong, jfloat);
CADRIX_JNI(jint, setROI)(JNIEnv*, jclass, jlong, jint, jint, jint, jint);
CADRIX_JNI(jboolean, addRect)(JNIEnv*, jclass, jlong, jint, jint, jint, jint);
CADRIX_JNI(jboolean, findObjRect)(JNIEnv*, jclass, jlong, jintArray);
CADRIX_JNI(jboolean, getThumbnailRect)(JNIEnv*, jclass, jlong, jint, jint, jintArray);
CADRIX_JNI(jint, releaseOneImage)(JNIEnv*, jclass, jlong);
CADRIX_JNI(void, release)(JNIEnv*, jclass, jlong);
// The two gray conversions take no engine handle, and both have the byte array before the int
// array, whichever of them is written.
CADRIX_JNI(jint, convertARGBToGray)(JNIEnv*, jclass, jbyteArray, jintArray, jint, jint);
CADRIX_JNI(jint, convertGRAYToARGB)(JNIEnv*, jclass, jbyteArray, jintArray, jint, jint);

namespace {

using cadrix::hosttest::linesOf;
using Calls = std::vector<std::string>;

// A Java array as the stand-in sees it: its reported length may exceed what
// it holds, and its elements may be unobtainable.
struct FakeArray {
  // The helpers below fill just one of the two vectors; which one is read depends on the getter
  // called.
  std::vector<jint> ints;
  std::vector<jbyte> bytes;
  // Kept apart from the vector sizes so that a test can claim a huge array without allocating it.
  jsize length = 0;
  bool unobtainable = false;
};

// JNIEnv forwards its calls through a table of plain function pointers, so the entries are lambdas
// without captures that find their object through the static current. Hence only one instance may
// live at a time. Table entries not filled in stay null, and an entry point that used one of them
// would crash the test.
class FakeJava {
 public:
  FakeJava() {
    current = this;
    table_.GetArrayLength = [](JNIEnv*, jarray a) {
      current->calls.push_back("length");
      return array(a)->length;
    };
    // Hands out the vector's own storage, so what the native code writes shows in the test at
    // once, whatever the release mode. That is why the mode has to be recorded and compared
    // separately.
    table_.GetIntArrayElements = [](JNIEnv*, jintArray a, jboolean*) -> jint* {
      current->calls.push_back("pin ints");
      if (array(a)->unobtainable) return current->outOfMemory<jint>();
      return array(a)->ints.data();
    };
    table_.GetByteArrayElements = [](JNIEnv*, jbyteArray a, jboolean*) -> jbyte* {
      current->calls.push_back("pin bytes");
      if (array(a)->unobtainable) return current->outOfMemory<jbyte>();
      return array(a)->bytes.data();
    };
    // Nothing is copied or freed; only the mode is noted, 0 for copy back and 2 for JNI_ABORT.
    table_.ReleaseIntArrayElements = [](JNIEnv*, jintArray, jint*, jint mode) {
      current->calls.push_back("release ints " + std::to_string(mode));
    };
    table_.ReleaseByteArrayElements = [](JNIEnv*, jbyteArray, jbyte*, jint mode) {
      current->calls.push_back("release bytes " + std::to_string(mode));
    };
    // Not recorded, so the expected call lists do not depend on how often the code looks for an
    // exception. Clearing one is recorded.
    table_.ExceptionCheck = [](JNIEnv*) -> jboolean { return current->pending; };
    table_.ExceptionClear = [](JNIEnv*) {
      current->calls.push_back("clear");
      current->pending = false;
    };
    env_.functions = &table_;
  }
  ~FakeJava() { current = nullptr; }

  JNIEnv* env() { return &env_; }
  // Array references are opaque to native code, so the address of a FakeArray can pass for one;
  // array() turns it back. The FakeArray must outlive the call.
  static jintArray ints(FakeArray& a) { return reinterpret_cast<jintArray>(&a); }
  static jbyteArray bytes(FakeArray& a) { return reinterpret_cast<jbyteArray>(&a); }

  Calls calls;
  bool pending = false;

 private:
  static FakeArray* array(jarray a) { return reinterpret_cast<FakeArray*>(a); }
  // Behaves as a failed pin does in a JVM: a null pointer together with a pending exception.
  template <typename T>
  T* outOfMemory() {
    pending = true;  // the JVM's OutOfMemoryError
    return nullptr;
  }

  static FakeJava* current;
  JNINativeInterface_ table_{};
  JNIEnv env_{};
};
FakeJava* FakeJava::current = nullptr;

// The reported length matches the contents here; tests that need a mismatch change length
// afterwards.
FakeArray intArray(size_t n, jint fill = 0) {
  FakeArray a;
  a.ints.assign(n, fill);
  a.length = static_cast<jsize>(n);
  return a;
}

FakeArray byteArray(size_t n, jbyte fill = 0) {
  FakeArray a;
  a.bytes.assign(n, fill);
  a.length = static_cast<jsize>(n);
  return a;
}

// The engine is created and released through the flat interface, so neither step appears in the
// recorded Java calls.
class Jni : public ::testing::Test {
 protected:
  Jni() : engine_(vorx_Cadrix_Init()) {}
  ~Jni() override { vorx_Cadrix_Release(engine_); }

  // Java keeps the engine pointer as a 64-bit integer; the step through intptr_t makes the
  // conversion valid for either pointer width.
  jlong handle() const { return static_cast<jlong>(reinterpret_cast<intptr_t>(engine_)); }

  void setImage(int width, int height) {
    FakeArray pixels = intArray(static_cast<size_t>(width) * height, static_cast<jint>(0xFF336699));
    ASSERT_NE(0, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_setImageIntBuf(
                     java.env(), nullptr, handle(), FakeJava::ints(pixels), width, height, 4096));
    // Drops the calls made by this helper, so that a test sees only its own. The pixel array ends
    // with the helper as well.
    java.calls.clear();
  }

  FakeJava java;
  CadrixAPP* engine_;
};

// Written arrays are released with mode 0 (copied back), arrays only read
// with JNI_ABORT (2), so that no copy is written back over what Java stored
// meanwhile.
TEST_F(Jni, ArraysArePinnedOnceAndReleasedAfterTheCallByHowTheyAreUsed) {
  FakeArray ints = intArray(40 * 30, static_cast<jint>(0xFF102030));
  EXPECT_NE(0, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_setImageIntBuf(
                   java.env(), nullptr, handle(), FakeJava::ints(ints), 40, 30, 4096));
  // The length is asked before pinning, so a short array can be turned down with nothing to
  // release.
  EXPECT_EQ((Calls{"length", "pin ints", "release ints 2"}), java.calls);
  java.calls.clear();
  FakeArray bytes = byteArray(40 * 30 * 3, 9);
  EXPECT_NE(0, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_setImage(
                   java.env(), nullptr, handle(), FakeJava::bytes(bytes), 40, 30, 32));
  EXPECT_EQ((Calls{"length", "pin bytes", "release bytes 2"}), java.calls);

  java.calls.clear();
  FakeArray rect = intArray(4);
  EXPECT_EQ(0, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_findCropRect(
                   java.env(), nullptr, handle(), 1, 1, FakeJava::ints(rect)));
  EXPECT_EQ((Calls{"length", "pin ints", "release ints 0"}), java.calls);
  // The largest 1:1 crop of the 40 x 30 image is 30 x 30, centred at (40 - 30) / 2 = 5. The result
  // holds corners, not sizes: left 5, top 0, right 35, bottom 30.
  EXPECT_EQ((std::vector<jint>{5, 0, 35, 30}), rect.ints);
  java.calls.clear();
  FakeArray map = byteArray(40 * 30);  // no network here: answered -4, still released
  EXPECT_EQ(-4, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_getFeatureMap(
                    java.env(), nullptr, handle(), FakeJava::bytes(map)));
  // A failure after pinning must still release the array, and with mode 0, as it is an output.
  EXPECT_EQ((Calls{"length", "pin bytes", "release bytes 0"}), java.calls);

  // The output array is pinned first and released last.
  java.calls.clear();
  FakeArray gray = byteArray(4);
  FakeArray argb = intArray(4, static_cast<jint>(0xFFFF0000));
  EXPECT_EQ(0, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_convertARGBToGray(
                   java.env(), nullptr, FakeJava::bytes(gray), FakeJava::ints(argb), 2, 2));
  EXPECT_EQ(
      (Calls{"length", "length", "pin bytes", "pin ints", "release ints 2", "release bytes 0"}),
      java.calls);
  // Pure red weighs 0.299 in the gray value: 255 * 0.299 = 76.245, stored as 76.
  EXPECT_EQ((std::vector<jbyte>(4, 76)), gray.bytes);
  java.calls.clear();
  EXPECT_EQ(0, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_convertGRAYToARGB(
                   java.env(), nullptr, FakeJava::bytes(gray), FakeJava::ints(argb), 2, 2));
  // Now the ints are written and the bytes only read, so the modes swap. The order of pinning and
  // releasing is the same as before.
  EXPECT_EQ(
      (Calls{"length", "length", "pin bytes", "pin ints", "release ints 0", "release bytes 2"}),
      java.calls);
}

TEST_F(Jni, AZeroHandleOrAShortArrayPinsNothing) {
  FakeArray rect = intArray(3);
  // 1024 bytes are enough for 16 x 16 at four bytes a pixel, so only the zero handle can be the
  // reason for the refusal.
  FakeArray pixels = byteArray(1024);
  EXPECT_EQ(-4, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_findObjectRect(
                    java.env(), nullptr, 0, FakeJava::ints(rect)));
  EXPECT_EQ(0, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_setImage(
                   java.env(), nullptr, 0, FakeJava::bytes(pixels), 16, 16, 1));
  // Not even a length was asked: the handle is checked before the array.
  EXPECT_TRUE(java.calls.empty());
  // A rectangle needs four ints and this array has three. With a valid handle the length is read,
  // and the call ends there with -1.
  EXPECT_EQ(-1, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_findObjectRect(
                    java.env(), nullptr, handle(), FakeJava::ints(rect)));
  EXPECT_EQ((Calls{"length"}), java.calls);
}

TEST_F(Jni, UnobtainableElementsAreNeitherReadNorWritten) {
  setImage(40, 30);
  FakeArray rect = intArray(4, 7);
  // The length is still a valid 4, so the calls get past the length check and fail at the pin.
  rect.unobtainable = true;
  EXPECT_EQ(-1, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_findObjectRect(
                    java.env(), nullptr, handle(), FakeJava::ints(rect)));
  EXPECT_EQ(-1, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_findCropRect(
                    java.env(), nullptr, handle(), 1, 1, FakeJava::ints(rect)));
  // One byte for each pixel of the 40 x 30 image, so the map is long enough.
  FakeArray map = byteArray(1200, 7);
  map.unobtainable = true;
  EXPECT_EQ(-1, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_getFeatureMap(
                    java.env(), nullptr, handle(), FakeJava::bytes(map)));
  // An exception left pending would be thrown in Java as soon as the native method returned. The
  // entry points have to clear it and answer with their error code instead.
  EXPECT_FALSE(java.pending) << "a Java exception would be raised";

  // The gray conversions convert nothing.
  FakeArray gray = byteArray(4, 7);
  FakeArray argb = intArray(4, -1);
  // The gray array can be had and only the second pin fails. The bytes must keep their 7, so
  // nothing may be written before both arrays are there.
  argb.unobtainable = true;
  EXPECT_EQ(-1, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_convertARGBToGray(
                    java.env(), nullptr, FakeJava::bytes(gray), FakeJava::ints(argb), 2, 2));
  EXPECT_EQ((std::vector<jbyte>(4, 7)), gray.bytes);
  argb.unobtainable = false;
  // The other way round: the first pin fails, and the ints must keep their -1.
  gray.unobtainable = true;
  EXPECT_EQ(-1, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_convertGRAYToARGB(
                    java.env(), nullptr, FakeJava::bytes(gray), FakeJava::ints(argb), 2, 2));
  EXPECT_EQ((std::vector<jint>(4, -1)), argb.ints);
  EXPECT_FALSE(java.pending);

  // An image setter hands the missing pixels on as null: the image is refused.
  FakeArray pixels = intArray(16 * 16);
  pixels.unobtainable = true;
  const auto lines = linesOf([&] {
    EXPECT_EQ(0, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_setImageIntBuf(
                     java.env(), nullptr, handle(), FakeJava::ints(pixels), 16, 16, 4096));
  });
  // The null address in the log shows that the flat interface got the call and refused it by its
  // own check.
  EXPECT_NE(lines.end(),
            std::find(lines.begin(), lines.end(), "invalid input image, data address:0\n"));
  EXPECT_TRUE(engine_->procImg.empty());
  EXPECT_EQ(0, vorx_Cadrix_getWidth(engine_));
  EXPECT_FALSE(java.pending);
}

TEST_F(Jni, LengthsAreComparedIn64Bits) {
  // Four times 2^30 ints wraps to 0 in 32 bits.
  FakeArray pixels = intArray(16 * 16, static_cast<jint>(0xFF102030));
  // Only the claimed length is huge. The 256 ints behind it cover the 16 x 16 pixels that are
  // read. In 32 bits the claimed bytes would wrap to 0, less than the 1024 needed, and the image
  // would be refused.
  pixels.length = 1 << 30;
  EXPECT_NE(0, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_setImageIntBuf(
                   java.env(), nullptr, handle(), FakeJava::ints(pixels), 16, 16, 4096));

  // 65536 x 32768 wraps to a negative 32-bit count; no array is that long.
  vorx_Cadrix_releaseImage(engine_);
  // Set directly, since the setters refuse an image of this size. The product is 2^31, which wraps
  // to -2147483648, and a 32-bit comparison would find 1000 bytes more than enough.
  engine_->orgWidth = 65536;
  engine_->orgHeight = 32768;
  FakeArray map = byteArray(1000);
  const auto lines = linesOf([&] {
    EXPECT_EQ(-1, Java_com_quellon_android_oxel_imageprocessing_Cadrixper_getFeatureMap(
                      java.env(), nullptr, handle(), FakeJava::bytes(map)));
  });
  EXPECT_EQ((std::vector<std::string>{
                "vorx_Cadrix_GetWidth:65536, 32768",
                "byteArray is not enough to store featureMap (array len: 1000, width: 65536, "
                "height: 32768)"}),
            lines);
  // Puts the size back to what releaseImage leaves, so that the fixture releases an engine without
  // the invented numbers.
  engine_->orgWidth = 0;
  engine_->orgHeight = 0;
}

TEST_F(Jni, CompositionThresholdStoresItsFloatAndIgnoresItsInt) {
  // The int is a number that would stand out if it ended up in the threshold in place of the
  // float.
  EXPECT_TRUE(Java_com_quellon_android_oxel_imageprocessing_Cadrixper_setCompositionThreshold(
      java.env(), nullptr, handle(), 1234567, 0.5f));
  EXPECT_EQ(0.5f, engine_->cropAreaThreshold);
  // Without an engine the answer is false, and the value stored before stays.
  EXPECT_FALSE(Java_com_quellon_android_oxel_imageprocessing_Cadrixper_setCompositionThreshold(
      java.env(), nullptr, 0, 0, 0.25f));
  EXPECT_EQ(0.5f, engine_->cropAreaThreshold);
}

// init's failure codes stored as handles are no engines: every entry point
// that takes a handle answers for them as for 0, touching no array, and
// release ignores them.
TEST_F(Jni, InitFailureCodesAnswerAsTheZeroHandle) {
// The entry points answer with jlong, jint or jboolean. Widening them all to jlong lets a single
// list hold every call.
#define CADRIX_CALL(method, ...) \
  static_cast<jlong>(Java_com_quellon_android_oxel_imageprocessing_Cadrixper_##method(__VA_ARGS__))
  FakeArray pixels = byteArray(64 * 64 * 4, 9);
  FakeArray ints = intArray(64 * 64, 9);
  // The fill of 7 in the output arrays makes any write visible in the checks at the end.
  FakeArray rect = intArray(4, 7);
  FakeArray map = byteArray(64 * 64, 7);
  JNIEnv* env = java.env();
  // Holds each entry point declared above that takes a handle; a new one has to be added here to
  // be covered. Arrays and sizes are valid, so the handle is the only thing wrong with a call.
  const std::vector<std::function<jlong(jlong)>> calls = {
      [&](jlong h) {
        return CADRIX_CALL(setImage, env, nullptr, h, FakeJava::bytes(pixels), 64, 64, 1);
      },
      [&](jlong h) {
        return CADRIX_CALL(setImageByteBuf, env, nullptr, h, FakeJava::bytes(pixels), 64, 64, 1);
      },
      [&](jlong h) {
        return CADRIX_CALL(setImageIntBuf, env, nullptr, h, FakeJava::ints(ints), 64, 64, 4096);
      },
      [&](jlong h) { return CADRIX_CALL(SetCropAreaThreshold, env, nullptr, h, 0.5f); },
      [&](jlong h) { return CADRIX_CALL(setCompositionThreshold, env, nullptr, h, 0, 0.5f); },
      [&](jlong h) { return CADRIX_CALL(setROI, env, nullptr, h, 1, 1, 9, 9); },
      [&](jlong h) { return CADRIX_CALL(addRect, env, nullptr, h, 1, 1, 9, 9); },
      [&](jlong h) { return CADRIX_CALL(findObjectRect, env, nullptr, h, FakeJava::ints(rect)); },
      [&](jlong h) { return CADRIX_CALL(findObjRect, env, nullptr, h, FakeJava::ints(rect)); },
      [&](jlong h) { return CADRIX_CALL(getFeatureMap, env, nullptr, h, FakeJava::bytes(map)); },
      [&](jlong h) {
        return CADRIX_CALL(findCropRect, env, nullptr, h, 1, 1, FakeJava::ints(rect));
      },
      [&](jlong h) {
        return CADRIX_CALL(getThumbnailRect, env, nullptr, h, 1, 1, FakeJava::ints(rect));
      },
      [&](jlong h) { return CADRIX_CALL(releaseOneImage, env, nullptr, h); },
      [&](jlong h) {
        // release returns nothing, so a fixed 0 stands for its answer and only its log lines and
        // array calls can tell a difference.
        Java_com_quellon_android_oxel_imageprocessing_Cadrixper_release(env, nullptr, h);
        return jlong{0};
      },
  };
#undef CADRIX_CALL
  for (size_t i = 0; i < calls.size(); ++i) {
    jlong none = 0;
    // The zero handle serves as the reference, both for the answer and for the log lines, so no
    // expected values need to be listed for each entry point.
    const auto noneLines = linesOf([&] { none = calls[i](0); });
    // Neither code is 0, so a plain null check would let it through and the engine would be read
    // at an address such as 0xFF...FE.
    for (const jlong failed : {jlong{-2}, jlong{-3}}) {
      jlong answer = 0;
      const auto lines = linesOf([&] { answer = calls[i](failed); });
      EXPECT_EQ(none, answer) << "entry point " << i << ", handle " << failed;
      EXPECT_EQ(noneLines, lines) << "entry point " << i << ", handle " << failed;
    }
  }
  // Covers the rounds with the zero handle as well, as the recorded calls are not cleared in
  // between.
  EXPECT_TRUE(java.calls.empty());
  EXPECT_EQ((std::vector<jint>(4, 7)), rect.ints);
  EXPECT_EQ((std::vector<jbyte>(64 * 64, 7)), map.bytes);
}

}  // namespace
