// Example program: finds the main object and the crops of a photograph with
// the library, through its flat interface and its model-loading functions.
//
//   cadrix_example IMAGE [--face X1,Y1,X2,Y2]... [--aspect W:H]... [--model DIR] [--out PREFIX]
//
// Prints the object rectangle and one crop per aspect (default 1:1, 16:9,
// 9:16, 4:3) as left, top, right, bottom; writes PREFIX-map.png (the feature
// map) and PREFIX-crops.png (the image with the rectangles drawn). PREFIX is
// the image's path without its extension unless given.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "jni/flat_interface.h"
#include "jni/flat_requests.h"
#include "jni/startup.h"

namespace {

// Turns the command line into checked options, then drives one engine from creation to release and
// reports through text and two PNG files. Control runs one way through main: arguments, image,
// faces, model, pixels, queries, drawing, output. The engine pointer is the state shared by the
// library calls, and it needs an explicit release on the paths that leave after its creation.
// Errors end the process inside the helpers, with status 2 for bad arguments and 1 for files or a
// library refusal, so callers need no error returns.
constexpr const char* kProgram = "cadrix_example";
constexpr int kArgb32 = 4096;

// The text keeps the argument as typed, for messages and labels: 32:18 is passed on as 32 and 18,
// not reduced to 16:9.
struct Aspect {
  int w;
  int h;
  std::string text;
};

// Pixel corners with x2 and y2 exclusive: main accepts x2 equal to the image width.
struct Face {
  int x1, y1, x2, y2;
  std::string text;
};

struct Options {
  std::string image;
  std::vector<Face> faces;
  std::vector<Aspect> aspects;
  // Fixed at compile time; --model replaces it at run time.
  std::string modelDir = CADRIX_EXAMPLE_MODEL_DIR;
  std::string out;
};

// The one line of an error, and the exit status that goes with it.
[[noreturn]] void fail(int status, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
  // std::exit does not destroy the caller's locals, so whoever holds an engine must release it
  // before calling this.
  std::exit(status);
}

[[noreturn]] void usage() {
  fail(2,
       "usage: cadrix_example IMAGE [--face X1,Y1,X2,Y2]... [--aspect W:H]... [--model DIR] "
       "[--out PREFIX]");
}

// Reads exactly `count` integers separated by `separator`.
bool parseInts(const std::string& text, char separator, int count, int* out) {
  // For "16:9", the first number uses 2 characters, the separator moves pos to 3, the second
  // number ends at 4, which is the length: accepted. "16:9x" also stops at 4, but its length is 5,
  // so it is refused. On failure, out may already hold the earlier numbers.
  size_t pos = 0;
  for (int i = 0; i < count; ++i) {
    if (i > 0) {
      if (pos >= text.size() || text[pos] != separator) return false;
      ++pos;
    }
    size_t used = 0;
    try {
      const long value = std::stol(text.substr(pos), &used);
      // long can be wider than int, so the range is checked before the cast. The bounds are
      // symmetric: -2147483648 is refused too.
      if (value < -2147483647L || value > 2147483647L) return false;
      out[i] = static_cast<int>(value);
    } catch (const std::exception&) {
      return false;
    }
    // std::stol itself skips leading spaces and takes a plus sign, so "1, 2" would pass without
    // this test. A minus sign does pass; the callers reject negative values by their own range
    // checks.
    if (used == 0 || text[pos] == ' ' || text[pos] == '+') return false;
    pos += used;
  }
  return pos == text.size();
}

Options parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option given last, without its value, matches none of the option branches and ends in
    // usage(). A value is taken whatever it looks like, even if it starts with a dash.
    const bool hasValue = i + 1 < argc;
    if (arg == "--face" && hasValue) {
      Face f{0, 0, 0, 0, argv[++i]};
      int v[4];
      // Only the order of the corners can be judged here; main checks them against the image once
      // its size is known.
      if (!parseInts(f.text, ',', 4, v) || v[2] <= v[0] || v[3] <= v[1]) {
        fail(2, "bad face '" + f.text + "': expected X1,Y1,X2,Y2 with X1 < X2 and Y1 < Y2");
      }
      f.x1 = v[0];
      f.y1 = v[1];
      f.x2 = v[2];
      f.y2 = v[3];
      options.faces.push_back(f);
    } else if (arg == "--aspect" && hasValue) {
      Aspect a{0, 0, argv[++i]};
      int v[2];
      if (!parseInts(a.text, ':', 2, v) || v[0] <= 0 || v[1] <= 0) {
        fail(2, "bad aspect '" + a.text + "': expected W:H, two positive integers");
      }
      a.w = v[0];
      a.h = v[1];
      options.aspects.push_back(a);
    } else if (arg == "--model" && hasValue) {
      options.modelDir = argv[++i];
    } else if (arg == "--out" && hasValue) {
      options.out = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && options.image.empty()) {
      options.image = arg;
    } else {
      usage();
    }
  }
  if (options.image.empty()) usage();
  // A single --aspect replaces the whole default list rather than adding to it.
  if (options.aspects.empty()) {
    options.aspects = {{1, 1, "1:1"}, {16, 9, "16:9"}, {9, 16, "9:16"}, {4, 3, "4:3"}};
  }
  if (options.out.empty()) {
    const size_t slash = options.image.find_last_of('/');
    const size_t dot = options.image.find_last_of('.');
    // A dot counts only after the last slash: "a/photo.jpg" gives "a/photo", while
    // "shots.v2/photo" stays whole because its dot belongs to the folder.
    const bool hasExtension =
        dot != std::string::npos && (slash == std::string::npos || dot > slash);
    options.out = hasExtension ? options.image.substr(0, dot) : options.image;
  }
  return options;
}

std::vector<char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) fail(1, "cannot read model file '" + path + "'");
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A new engine with the network built from the two model files of `dir`.
CadrixAPP* loadEngine(const std::string& dir) {
  // Both files are read before the engine exists, so a missing one can exit with nothing to
  // release.
  std::vector<char> deploy = readFile(dir + "/cadrix_saliency_deploy.prototxt");
  std::vector<char> train = readFile(dir + "/cadrix_saliency_train");
  CadrixAPP* engine = vorx_Cadrix_Init();
  loadDeployBuffer(engine, deploy.data(), static_cast<int>(deploy.size()));
  loadTrainBuffer(engine, train.data(), static_cast<int>(train.size()));
  // Return conventions differ between calls: 1 means success here, 0 means refusal from
  // vorx_Cadrix_SetIntImage, and 0 means success for the object, crop and map queries.
  if (sysInit(engine) != 1) {
    vorx_Cadrix_Release(engine);
    fail(1, "the model in '" + dir + "' does not build");
  }
  return engine;  // the network keeps its own copies: the buffers may go
}

// The library takes Android colour ints 0xAARRGGBB.
std::vector<int> toArgb(const cv::Mat& bgr) {
  std::vector<int> argb(bgr.total());
  size_t i = 0;
  for (int y = 0; y < bgr.rows; ++y) {
    // Goes through row pointers because a cv::Mat may pad its rows, while the result is packed
    // without gaps.
    const cv::Vec3b* row = bgr.ptr<cv::Vec3b>(y);
    for (int x = 0; x < bgr.cols; ++x) {
      const cv::Vec3b p = row[x];
      // OpenCV stores B, G, R, so p[2] is red: the pixel (0, 128, 255) becomes 0xFFFF8000. The
      // alpha byte is set to opaque, which makes the int negative.
      argb[i++] = static_cast<int>(0xFF000000u | static_cast<unsigned>(p[2]) << 16 |
                                   static_cast<unsigned>(p[1]) << 8 | p[0]);
    }
  }
  return argb;
}

// The right and bottom edges are exclusive, so plain differences give the size: 10, 20, 110, 70
// becomes 100 x 50 at (10, 20).
cv::Rect toRect(const int edges[4]) {
  return cv::Rect(edges[0], edges[1], edges[2] - edges[0], edges[3] - edges[1]);
}

void write(const std::string& path, const cv::Mat& image) {
  bool ok = false;
  // cv::imwrite can fail by returning false or by throwing, for instance on an unknown extension;
  // both end in the same message.
  try {
    ok = cv::imwrite(path, image);
  } catch (const cv::Exception&) {
  }
  if (!ok) fail(1, "cannot write '" + path + "'");
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = parse(argc, argv);

  cv::Mat image;
  if (!std::ifstream(options.image, std::ios::binary)) {
    fail(1, "cannot read image '" + options.image + "': no such readable file");
  }
  try {
    // IMREAD_COLOR yields 8-bit, three-channel BGR even for grey or transparent files, which
    // toArgb relies on when it reads cv::Vec3b.
    image = cv::imread(options.image, cv::IMREAD_COLOR);
  } catch (const cv::Exception&) {
  }
  if (image.empty()) fail(1, "cannot read image '" + options.image + "' (JPEG or PNG)");
  const int width = image.cols;
  const int height = image.rows;
  if (width < 16 || height < 16) fail(1, "image '" + options.image + "' is below 16 pixels a side");
  // Runs before the engine is created, so a bad face can exit directly.
  for (const Face& f : options.faces) {
    if (f.x1 < 0 || f.y1 < 0 || f.x2 > width || f.y2 > height) {
      fail(2, "bad face '" + f.text + "': it leaves the " + std::to_string(width) + " x " +
                  std::to_string(height) + " image");
    }
  }

  CadrixAPP* engine = loadEngine(options.modelDir);
  const std::vector<int> argb = toArgb(image);
  // argb lives until main returns, after the engine's release, so the pixels stay valid for as
  // long as the engine does.
  if (vorx_Cadrix_SetIntImage(engine, argb.data(), width, height, kArgb32) == 0) {
    vorx_Cadrix_Release(engine);
    fail(1, "the library refused image '" + options.image + "'");
  }
  for (const Face& f : options.faces) vorx_Cadrix_addFaceRoi(engine, f.x1, f.y1, f.x2, f.y2);

  std::printf("image: %s, %d x %d\n", options.image.c_str(), width, height);
  cv::Mat drawn = image.clone();
  int object[4] = {};
  const int objectCode = vorx_Cadrix_findObjectRect(engine, object);
  if (objectCode == 0) {
    std::printf("object: %d, %d, %d, %d\n", object[0], object[1], object[2], object[3]);
  } else {
    std::printf("object: none (code %d)\n", objectCode);
  }

  const cv::Scalar colours[] = {
      {0, 200, 255}, {255, 120, 0}, {60, 220, 60}, {230, 60, 230}, {255, 255, 255}};
  // One 200th of the shorter side, at least 2: a 1280 x 853 image gives 4, with the object drawn
  // at 8 and faces at 2.
  const int thickness = std::max(2, std::min(width, height) / 200);
  for (size_t i = 0; i < options.aspects.size(); ++i) {
    const Aspect& a = options.aspects[i];
    int crop[4] = {};
    const int code = vorx_Cadrix_getCrop(engine, a.w, a.h, crop);
    // An aspect without a crop is reported and skipped, but still uses up its colour and label
    // position. It does not change the exit status.
    if (code != 0) {
      std::printf("crop %s: none (code %d)\n", a.text.c_str(), code);
      continue;
    }
    std::printf("crop %s: %d, %d, %d, %d\n", a.text.c_str(), crop[0], crop[1], crop[2], crop[3]);
    // The 5 must match the length of colours; a sixth aspect reuses the first colour.
    const cv::Scalar colour = colours[i % 5];
    const cv::Rect r = toRect(crop);
    cv::rectangle(drawn, r, colour, thickness);
    // Labels stagger down, so that crops sharing a corner stay readable.
    const int labelY = thickness * 12 * static_cast<int>(i + 1);
    // With thickness 4, the first label's baseline lies 48 pixels below its crop's top edge and
    // the second's 96.
    cv::putText(drawn, a.text, r.tl() + cv::Point(thickness * 3, labelY), cv::FONT_HERSHEY_SIMPLEX,
                thickness * 0.4, colour, thickness);
  }
  for (const Face& f : options.faces) {
    cv::rectangle(drawn, cv::Point(f.x1, f.y1), cv::Point(f.x2, f.y2), cv::Scalar(200, 200, 200),
                  std::max(1, thickness / 2));
  }
  // Drawn last so that crop and face outlines do not cover it.
  if (objectCode == 0) cv::rectangle(drawn, toRect(object), cv::Scalar(0, 0, 255), thickness * 2);

  // A newly allocated cv::Mat is continuous, so map.data is one block of width x height bytes with
  // no row padding.
  cv::Mat map(height, width, CV_8UC1);
  const int mapCode = vorx_Cadrix_makeFeatureMap(engine, map.data);
  // Released before the files are written, since write() may end the process; map owns its pixels
  // and outlives the engine.
  vorx_Cadrix_Release(engine);

  if (mapCode == 0) {
    write(options.out + "-map.png", map);
    std::printf("feature map: %s-map.png\n", options.out.c_str());
  } else {
    std::printf("feature map: none (code %d)\n", mapCode);
  }
  write(options.out + "-crops.png", drawn);
  std::printf("drawn: %s-crops.png\n", options.out.c_str());
  return 0;
}
