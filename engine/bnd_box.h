// One saliency, face, line or crop-candidate box, held by value.
#pragma once

#include <string>
#include <vector>

struct BndBox {
  int x = 0;
  int y = 0;
  int width = 0;   // right edge is x + width
  int height = 0;  // bottom edge is y + height
  int centerX = 0;  // saliency-weighted centre (crop candidates)
  int centerY = 0;
  int salientCount = 0;  // salient map cells inside the box
  int label = 0;         // index of the map the box was cut from
  std::string name;      // class name, or empty
  float weight = 0.0f;   // saliency mass
  std::vector<float> values;  // carried along, never read
  bool flag = false;          // carried along, never set
};
