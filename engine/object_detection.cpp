#include "engine/object_detection.h"

CObjectDetection::CObjectDetection(int /*unused*/) {}
CObjectDetection::~CObjectDetection() {}
