#include "engine/object_detection.h"

std::string classes[1] = {"saliency"};

CObjectDetection::CObjectDetection(int /*unused*/) {}
CObjectDetection::~CObjectDetection() {}
