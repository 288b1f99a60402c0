// Symbol visibility for the shared library. Everything is hidden by default;
// only the names of the library's interface carry CADRIX_EXPORT.
#pragma once

#define CADRIX_EXPORT __attribute__((visibility("default")))
