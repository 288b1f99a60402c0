# Cross build for 32-bit ARM (armv7-a, NEON, hard float) against Debian's
# multiarch armhf packages: the target's headers and libraries sit beside the
# host's, in the arm-linux-gnueabihf folders that CMAKE_LIBRARY_ARCHITECTURE
# makes every find_path, find_library and find_package look in. Programs the
# build runs come from the host (protoc) or run under qemu-arm, which is
# called explicitly, since the machines have no binfmt handler.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_LIBRARY_ARCHITECTURE arm-linux-gnueabihf)
set(CMAKE_C_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard")
# -Wno-psabi: GCC notes on every std::vector of 64-bit values that their
# passing changed in GCC 7.1; everything here is built by one compiler.
set(CMAKE_CXX_FLAGS_INIT "-march=armv7-a -mfpu=neon -mfloat-abi=hard -Wno-psabi")
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
