# Debian's per-module OpenCV packages ship neither a CMake config nor a
# pkg-config file, so the headers and libraries are found by hand. The headers
# are system headers because they warn under -Wall.
find_path(OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
foreach(module core imgproc dnn imgcodecs)
  find_library(OPENCV_${module}_LIBRARY opencv_${module})
  if(OPENCV_${module}_LIBRARY)
    add_library(opencv::${module} UNKNOWN IMPORTED)
    set_target_properties(opencv::${module} PROPERTIES
      IMPORTED_LOCATION "${OPENCV_${module}_LIBRARY}")
    target_include_directories(opencv::${module} SYSTEM INTERFACE "${OPENCV_INCLUDE_DIR}")
  elseif(NOT module STREQUAL "imgcodecs")
    message(FATAL_ERROR "libopencv_${module} not found: run scripts/install-deps.sh")
  endif()
endforeach()

find_package(Protobuf REQUIRED)
find_package(Threads REQUIRED)
