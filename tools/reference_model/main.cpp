// Writes the reference model files into the folder given as the only argument, creating it if
// needed.
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "tools/reference_model/reference_model.h"

int main(int argc, char** argv) {
  if (argc != 2 || argv[1][0] == '\0') {
    std::fprintf(stderr, "usage: %s <output folder>\n", argc > 0 ? argv[0] : "generator");
    return 2;
  }
  const std::string dir = argv[1];
  std::error_code failure;
  std::filesystem::create_directories(dir, failure);
  if (failure) {
    std::fprintf(stderr, "cannot create %s: %s\n", dir.c_str(), failure.message().c_str());
    return 1;
  }
  std::string error;
  if (!cadrix::refmodel::writeReferenceModel(dir, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  return 0;
}
