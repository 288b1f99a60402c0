# The Android log library, as the target android::log. On Android it is the
# system's liblog. Elsewhere it is Debian's android-liblog-dev, which keeps
# <android/log.h> under /usr/include/android and liblog.so in an android/
# folder of the multiarch library folder (of the target's architecture, so
# that a cross build finds its own). The loader does not search that folder:
# everything that links the library gets it as a run path.
if(ANDROID)
  find_library(ANDROID_LOG_LIBRARY log REQUIRED)
  add_library(android::log UNKNOWN IMPORTED GLOBAL)
  set_target_properties(android::log PROPERTIES IMPORTED_LOCATION "${ANDROID_LOG_LIBRARY}")
  return()
endif()

set(cadrix_liblog_dir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/android)
find_path(ANDROID_LOG_INCLUDE_DIR android/log.h PATHS /usr/include/android NO_DEFAULT_PATH)
find_library(ANDROID_LOG_LIBRARY log PATHS ${cadrix_liblog_dir} NO_DEFAULT_PATH)
if(NOT ANDROID_LOG_INCLUDE_DIR OR NOT ANDROID_LOG_LIBRARY)
  message(FATAL_ERROR "The Android log library (android-liblog-dev, liblog.so in "
    "${cadrix_liblog_dir}) was not found: run scripts/install-deps.sh")
endif()
get_filename_component(cadrix_liblog_found_dir "${ANDROID_LOG_LIBRARY}" DIRECTORY)
add_library(android::log UNKNOWN IMPORTED GLOBAL)
set_target_properties(android::log PROPERTIES IMPORTED_LOCATION "${ANDROID_LOG_LIBRARY}")
target_include_directories(android::log SYSTEM INTERFACE "${ANDROID_LOG_INCLUDE_DIR}")
target_link_options(android::log INTERFACE "LINKER:-rpath,${cadrix_liblog_found_dir}")
