// The JNI entry points of com.quellon.android.oxel.imageprocessing.Cadrixper,
// bound by their exported names. Each is thin: test the handle, check the
// Java arrays' lengths, pin them for the call, call the flat function and
// turn its code into the Java result.
#include <jni.h>

#include <cstdint>

#include "jni/boundary.h"
#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"
#include "platform/log.h"

namespace {

constexpr const char* kVersionLine = "[Vevaziruva v2.0] native version is 20160526-01";
// These two match the codes of the flat functions, so Java reads one set of codes whether a
// request was refused here or further down.
constexpr int kNoOutput = -1;
constexpr int kNoEngine = -4;

// The engine of a handle, or null for none: 0 and init's failure codes, which
// a caller may have stored as a handle, are no engine's address.
CadrixAPP* engineOf(jlong handle) {
  // The failure codes -2 and -3 are caught here, and 0 turns into a null pointer in the cast
  // below. Any other value is taken as an address without a test, so it must be a handle init
  // returned and that has not been released.
  if (handle == cadrix::kInitFailed || handle == cadrix::kOutOfMemory) return nullptr;
  // This undoes the widening start-up did through intptr_t. Where pointers have 32 bits, an
  // address from 0x80000000 up arrives as a negative jlong, and narrowing it gives the same
  // address back.
  return reinterpret_cast<CadrixAPP*>(static_cast<intptr_t>(handle));
}

// A null array counts as an empty one, so that it takes the short-array path.
int64_t lengthOf(JNIEnv* env, jarray array) { return array ? env->GetArrayLength(array) : 0; }

// A Java array's elements, pinned for one call. An array the call writes is
// released with mode 0 (copied back if the VM made a copy); one it only reads
// with JNI_ABORT, so that no copy of it is written back over what Java may
// have stored in the meantime. The pointer is null for a null array or when
// the elements cannot be had; the out-of-memory error the JVM then raises is
// cleared, since no entry point raises a Java exception.
enum class Access { kReadWrite, kReadOnly };

// The array type picks the matching get and release overloads, so Element must be that array's
// element type. An object lives to the end of its scope: in `return f(p.get())` the call finishes
// first, then the destructor hands the elements back, before Java sees the result.
template <typename Array, typename Element>
class Pinned {
 public:
  Pinned(JNIEnv* env, Array array, Access access)
      : env_(env), array_(array), mode_(access == Access::kReadOnly ? JNI_ABORT : 0) {
    if (array_) elements_ = get(env_, array_);
    if (array_ && !elements_ && env_->ExceptionCheck()) env_->ExceptionClear();
  }
  ~Pinned() {
    if (elements_) release(env_, array_, elements_, mode_);
  }
  // A copy would release the same elements a second time.
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  Element* get() const { return elements_; }

 private:
  // The null argument means the VM is not asked whether it made a copy; the release mode gives the
  // right result either way.
  static jbyte* get(JNIEnv* env, jbyteArray a) { return env->GetByteArrayElements(a, nullptr); }
  static jint* get(JNIEnv* env, jintArray a) { return env->GetIntArrayElements(a, nullptr); }
  static void release(JNIEnv* env, jbyteArray a, jbyte* e, jint mode) {
    env->ReleaseByteArrayElements(a, e, mode);
  }
  static void release(JNIEnv* env, jintArray a, jint* e, jint mode) {
    env->ReleaseIntArrayElements(a, e, mode);
  }

  JNIEnv* env_;
  Array array_;
  jint mode_;
  Element* elements_ = nullptr;
};
using PinnedBytes = Pinned<jbyteArray, jbyte>;
using PinnedInts = Pinned<jintArray, jint>;

// Serves both setImage and setImageByteBuf. A result of 0 covers a missing engine and a short
// buffer alike; only the log tells them apart.
jlong setByteImage(JNIEnv* env, jlong handle, jbyteArray pixels, jint width, jint height,
                   jint format) {
  cadrix::logInfo("%s", kVersionLine);
  CadrixAPP* engine = engineOf(handle);
  if (!engine) return 0;
  const int64_t available = lengthOf(env, pixels);
  // The flat function is given no array length, so this comparison is what keeps its reads inside
  // the array. When the required size is 0 or less, even a null array passes and a null pointer
  // goes on.
  const int64_t required = vorx_Cadrix_imageBufferSize(format, width, height);
  if (available < required) {
    cadrix::logInfo("image buffer is small than expected: %lld < %lld",
                    static_cast<long long>(available), static_cast<long long>(required));
    return 0;
  }
  PinnedBytes elements(env, pixels, Access::kReadOnly);
  return vorx_Cadrix_SetByteImage(engine, reinterpret_cast<const unsigned char*>(elements.get()),
                                  width, height, format);
}

// The rectangle requests, each with its own line for an array too short.
enum class RectMethod { kFindObjectRect, kFindObjRect, kCrop };

// True when the array holds the four edges; otherwise writes the method's line.
bool holdsRect(JNIEnv* env, jintArray rect, RectMethod method) {
  const int64_t length = lengthOf(env, rect);
  // A longer array is accepted, since only room for the four edges is needed. A null array has
  // length 0 and ends in the log line below.
  if (length >= 4) return true;
  const int shown = static_cast<int>(length);
  switch (method) {
    case RectMethod::kFindObjectRect:
      cadrix::logInfo("Array length is not enough to get position: %d", shown);
      break;
    case RectMethod::kFindObjRect:
      cadrix::logInfo("Array length is not enough to store position (array len: %d)", shown);
      break;
    case RectMethod::kCrop:
      cadrix::logInfo("Array length is not enough to store crop Rect (array len: %d)", shown);
      break;
  }
  return false;
}

jint objectRect(JNIEnv* env, jlong handle, jintArray rect, RectMethod method) {
  CadrixAPP* engine = engineOf(handle);
  // The handle is tested before the array, so a call with both wrong gets -4, not -1, and logs
  // nothing about the array.
  if (!engine) return kNoEngine;
  if (!holdsRect(env, rect, method)) return kNoOutput;
  PinnedInts elements(env, rect, Access::kReadWrite);
  // If the elements could not be had, a null pointer is passed on, which the flat function answers
  // with its code for no output place.
  return vorx_Cadrix_findObjectRect(engine, elements.get());
}

jint cropRect(JNIEnv* env, jlong handle, jint aspectW, jint aspectH, jintArray rect) {
  CadrixAPP* engine = engineOf(handle);
  if (!engine) return kNoEngine;
  if (!holdsRect(env, rect, RectMethod::kCrop)) return kNoOutput;
  PinnedInts elements(env, rect, Access::kReadWrite);
  return vorx_Cadrix_getCrop(engine, aspectW, aspectH, elements.get());
}

// Gray = 0.587 G + 0.299 R + 0.114 B in single precision, one rounding per
// step and in this order, then rounded half up through double precision.
jbyte grayOf(jint argb) {
  // The alpha bits are never read. Working unsigned keeps the shifts free of the sign that an
  // opaque pixel's top bit gives a jint.
  const uint32_t p = static_cast<uint32_t>(argb);
  const float r = static_cast<float>((p >> 16) & 0xFF);
  const float g = static_cast<float>((p >> 8) & 0xFF);
  const float b = static_cast<float>(p & 0xFF);
  float s = g * 0.587f;
  s = s + r * 0.299f;
  s = s + b * 0.114f;
  // The sum is never negative, so adding 0.5 and truncating rounds half up. Pure green gives
  // 149.685, then 150, which the signed jbyte holds as -106; pure red gives 76.245, then 76.
  return static_cast<jbyte>(static_cast<int>(static_cast<double>(s) + 0.5));
}

jint opaqueGray(jbyte gray) {
  // Going through uint8_t removes the sign: -106 becomes 150 and the pixel 0xFF969696. Widened
  // directly, a negative byte would set all the higher bits and spoil the other channels.
  const uint32_t g = static_cast<uint8_t>(gray);
  return static_cast<jint>(0xFF000000u | g << 16 | g << 8 | g);
}

}  // namespace

// The JVM finds these functions by this exact name, so renaming the Java class, its package or a
// method without changing it here breaks the binding. Parameter types are not checked against the
// Java declaration and must be kept in step by hand.
#define CADRIX_JNI(result, method)    \
  extern "C" JNIEXPORT result JNICALL \
      Java_com_quellon_android_oxel_imageprocessing_Cadrixper_##method

// Each success gives a new engine that lives until release is called with its handle. The codes -2
// and -3 go to Java unchanged in place of a handle.
CADRIX_JNI(jlong, init)(JNIEnv*, jclass) {
  return cadrix::guarded<jlong>(cadrix::kOutOfMemory,
                                [] { return static_cast<jlong>(cadrix::startUp()); });
}

CADRIX_JNI(jlong, setImage)
(JNIEnv* env, jclass, jlong handle, jbyteArray pixels, jint width, jint height, jint format) {
  return cadrix::guarded<jlong>(
      0, [&] { return setByteImage(env, handle, pixels, width, height, format); });
}

// Does exactly what setImage does, under a second name Java can call.
CADRIX_JNI(jlong, setImageByteBuf)
(JNIEnv* env, jclass, jlong handle, jbyteArray pixels, jint width, jint height, jint format) {
  return cadrix::guarded<jlong>(
      0, [&] { return setByteImage(env, handle, pixels, width, height, format); });
}

CADRIX_JNI(jlong, setImageIntBuf)
(JNIEnv* env, jclass, jlong handle, jintArray pixels, jint width, jint height, jint format) {
  return cadrix::guarded<jlong>(0, [&]() -> jlong {
    cadrix::logInfo("%s", kVersionLine);
    CadrixAPP* engine = engineOf(handle);
    if (!engine) return 0;
    // The required size is in bytes and each element supplies four. The product is 64-bit:
    // 600,000,000 elements make 2,400,000,000 bytes, more than an int holds.
    const int64_t available = 4 * lengthOf(env, pixels);
    const int64_t required = vorx_Cadrix_imageBufferSize(format, width, height);
    if (available < required) {
      cadrix::logInfo("image buffer is small than expected: %lld < %lld",
                      static_cast<long long>(available), static_cast<long long>(required));
      return 0;
    }
    PinnedInts elements(env, pixels, Access::kReadOnly);
    return vorx_Cadrix_SetIntImage(engine, elements.get(), width, height, format);
  });
}

CADRIX_JNI(jint, SetCropAreaThreshold)(JNIEnv*, jclass, jlong handle, jfloat threshold) {
  CadrixAPP* engine = engineOf(handle);
  if (!engine) return kNoEngine;
  return vorx_Cadrix_SetCropAreaThreshold(engine, threshold);
}

// The same request as SetCropAreaThreshold, with the code reduced to true for 0 and false for the
// rest. The unused argument has to stay, because it holds the place of one that Java passes.
CADRIX_JNI(jboolean, setCompositionThreshold)
(JNIEnv*, jclass, jlong handle, jint /*unused*/, jfloat threshold) {
  CadrixAPP* engine = engineOf(handle);
  if (!engine) return JNI_FALSE;
  return vorx_Cadrix_SetCropAreaThreshold(engine, threshold) == 0 ? JNI_TRUE : JNI_FALSE;
}

CADRIX_JNI(jint, setROI)(JNIEnv*, jclass, jlong handle, jint x1, jint y1, jint x2, jint y2) {
  CadrixAPP* engine = engineOf(handle);
  if (!engine) return kNoEngine;
  return vorx_Cadrix_addFaceRoi(engine, x1, y1, x2, y2);
}

// The boolean form of setROI: the same flat call with the coordinates in the same order, but the
// reason for a failure is lost.
CADRIX_JNI(jboolean, addRect)(JNIEnv*, jclass, jlong handle, jint x1, jint y1, jint x2, jint y2) {
  CadrixAPP* engine = engineOf(handle);
  if (!engine) return JNI_FALSE;
  return vorx_Cadrix_addFaceRoi(engine, x1, y1, x2, y2) == 0 ? JNI_TRUE : JNI_FALSE;
}

CADRIX_JNI(jint, findObjectRect)(JNIEnv* env, jclass, jlong handle, jintArray rect) {
  return cadrix::guarded<jint>(
      kNoOutput, [&] { return objectRect(env, handle, rect, RectMethod::kFindObjectRect); });
}

CADRIX_JNI(jboolean, findObjRect)(JNIEnv* env, jclass, jlong handle, jintArray rect) {
  return cadrix::guarded<jboolean>(JNI_FALSE, [&] {
    // Codes -1, -4 and -5 all become false; a caller that must tell a missing engine from a
    // missing image needs findObjectRect.
    const jint code = objectRect(env, handle, rect, RectMethod::kFindObjRect);
    return code == 0 ? JNI_TRUE : JNI_FALSE;
  });
}

CADRIX_JNI(jint, getFeatureMap)(JNIEnv* env, jclass, jlong handle, jbyteArray map) {
  return cadrix::guarded<jint>(kNoOutput, [&] {
    CadrixAPP* engine = engineOf(handle);
    if (!engine) return kNoEngine;
    // The size comes from the engine, not from Java, because the flat function writes one byte per
    // pixel of the current image whatever the array's length.
    const int width = vorx_Cadrix_getWidth(engine);
    const int height = vorx_Cadrix_getHeight(engine);
    cadrix::logInfo("vorx_Cadrix_GetWidth:%d, %d", width, height);
    const int64_t length = lengthOf(env, map);
    // Widening before the multiplication matters: 50000 x 50000 is 2,500,000,000, beyond an int. A
    // 640 x 480 image needs 307,200 bytes.
    if (length < static_cast<int64_t>(width) * height) {
      cadrix::logInfo(
          "byteArray is not enough to store featureMap (array len: %d, width: %d, height: %d)",
          static_cast<int>(length), width, height);
      return kNoOutput;
    }
    PinnedBytes elements(env, map, Access::kReadWrite);
    return vorx_Cadrix_makeFeatureMap(engine, reinterpret_cast<unsigned char*>(elements.get()));
  });
}

CADRIX_JNI(jint, findCropRect)
(JNIEnv* env, jclass, jlong handle, jint aspectW, jint aspectH, jintArray rect) {
  return cadrix::guarded<jint>(kNoOutput,
                               [&] { return cropRect(env, handle, aspectW, aspectH, rect); });
}

CADRIX_JNI(jboolean, getThumbnailRect)
(JNIEnv* env, jclass, jlong handle, jint aspectW, jint aspectH, jintArray rect) {
  // Shares cropRect with findCropRect, so both give the same rectangle and log the same line for a
  // short array.
  return cadrix::guarded<jboolean>(JNI_FALSE, [&] {
    return cropRect(env, handle, aspectW, aspectH, rect) == 0 ? JNI_TRUE : JNI_FALSE;
  });
}

CADRIX_JNI(jint, releaseOneImage)(JNIEnv*, jclass, jlong handle) {
  CadrixAPP* engine = engineOf(handle);
  if (!engine) return kNoEngine;
  return vorx_Cadrix_releaseImage(engine);
}

CADRIX_JNI(void, release)(JNIEnv*, jclass, jlong handle) {
  CadrixAPP* engine = engineOf(handle);
  // Passing 0 or a failed init's code does nothing. Java's own copy of the handle is not changed,
  // so the caller must drop it after this call.
  if (engine) vorx_Cadrix_Release(engine);
}

CADRIX_JNI(jint, convertARGBToGray)
(JNIEnv* env, jclass, jbyteArray gray, jintArray argb, jint width, jint height) {
  // Pixels are taken as packed rows without padding, so one count bounds both arrays. No engine is
  // involved, and this works before init.
  const int64_t n = static_cast<int64_t>(width) * height;
  const int64_t grayLength = lengthOf(env, gray);
  // The output is checked before the input, so when both are too short only the output's line is
  // logged.
  if (grayLength < n) {
    cadrix::logInfo("Array length is not enough to store put image (array len: %d)",
                    static_cast<int>(grayLength));
    return kNoOutput;
  }
  const int64_t argbLength = lengthOf(env, argb);
  if (argbLength < n) {
    cadrix::logInfo("input image buffer is small than expected (array len: %d)",
                    static_cast<int>(argbLength));
    return kNoOutput;
  }
  PinnedBytes out(env, gray, Access::kReadWrite);
  PinnedInts in(env, argb, Access::kReadOnly);
  // With no pixels to convert, null arrays are no error and the result is 0.
  if (n > 0 && (!out.get() || !in.get())) return kNoOutput;
  for (int64_t i = 0; i < n; ++i) out.get()[i] = grayOf(in.get()[i]);
  return 0;
}

CADRIX_JNI(jint, convertGRAYToARGB)
(JNIEnv* env, jclass, jbyteArray gray, jintArray argb, jint width, jint height) {
  const int64_t n = static_cast<int64_t>(width) * height;
  const int64_t argbLength = lengthOf(env, argb);
  if (argbLength < n) {
    cadrix::logInfo("Array length is not enough to store out put image (array len: %d)",
                    static_cast<int>(argbLength));
    return kNoOutput;
  }
  const int64_t grayLength = lengthOf(env, gray);
  if (grayLength < n) {
    cadrix::logInfo("input image buffer is small than expected (array len: %d)",
                    static_cast<int>(grayLength));
    return kNoOutput;
  }
  PinnedBytes in(env, gray, Access::kReadOnly);
  PinnedInts out(env, argb, Access::kReadWrite);
  // Negative sizes need this test as well: -2 x -3 gives n = 6, which can pass the length checks
  // above. Nothing is written and the call counts as a success.
  if (width <= 0 || height <= 0) return 0;
  if (!in.get() || !out.get()) return kNoOutput;
  // Turning these pixels back with convertARGBToGray restores the same grays, since the three
  // weights add up to 1.
  for (int64_t i = 0; i < n; ++i) out.get()[i] = opaqueGray(in.get()[i]);
  return 0;
}
