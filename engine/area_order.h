// The area order of the box lists: larger area first, equal areas in reverse
// input order (what inserting each box ahead of every placed box that
// compareArea says it matches gives).
#pragma once

#include <vector>

#include "engine/bnd_box.h"

namespace cadrix {

void sortByAreaOrder(std::vector<BndBox>& boxes);

}  // namespace cadrix
