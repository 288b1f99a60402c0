// Margins around a face and the face rectangle grown by them; the main face
// of a face list.
#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "engine/bnd_box.h"
#include "platform/export.h"

// Margins for a face in a W x H image: the face's own size for small faces,
// an eighth for faces that fill the image, otherwise what fits. Always true.
CADRIX_EXPORT bool getFacemargin(cv::Rect face, int W, int H, int& marginX, int& marginY);

// The face grown by the four margins, kept inside the image by shifting, not
// by shortening (a clamped side extends further on the other).
CADRIX_EXPORT cv::Rect extendFace(cv::Rect face, int W, int H, int left, int top, int right,
                                  int bottom);

// The grown rectangle of a face: its x margin on both sides, twice its y
// margin above and its y margin below.
cv::Rect grownFaceRect(const cv::Rect& face, int W, int H);

// Index of the face of largest positive area, the earliest of equals; -1 when
// no face has a positive area.
int mainFaceIndex(const std::vector<BndBox>& faces);
