#include "convert/image_converter.h"

ImageConverter::ImageConverter() {}
ImageConverter::~ImageConverter() {}
