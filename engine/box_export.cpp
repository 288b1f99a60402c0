// Appends the boxes of one image to a text file, one line per call.
#include <cstdint>
#include <fstream>
#include <locale>

#include "engine/object_detection.h"

namespace {

// Edges are 32-bit sums; wrap instead of overflowing.
int farEdge(int start, int length) {
  return static_cast<int32_t>(static_cast<uint32_t>(start) + static_cast<uint32_t>(length));
}

}  // namespace

void CObjectDetection::exportBndBox(std::string imageName, std::vector<BndBox> boxes,
                                    std::string fileName) {
  // The stream closes itself on every path, a failed write included.
  std::ofstream out(fileName, std::ios::out | std::ios::app | std::ios::binary);
  if (!out.is_open()) return;
  // Plain digits whatever the process locale says.
  out.imbue(std::locale::classic());
  const double score = 1.0;
  out << imageName << ' ' << boxes.size() << ' ';
  for (const BndBox& box : boxes) {
    out << box.name << ' ' << score << ' ' << box.x << ' ' << box.y << ' '
        << farEdge(box.x, box.width) << ' ' << farEdge(box.y, box.height) << ' ';
  }
  out << '\n';
  out.flush();
}
