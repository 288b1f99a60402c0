#!/usr/bin/env bash
# Installs every Debian package that the build, the tests, the sanitizer pass,
# the armhf build, the Java tests and the fuzz targets need. Safe to run again:
# it installs only what is missing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libopencv-core-dev libopencv-imgproc-dev libopencv-dnn-dev libopencv-imgcodecs-dev
  libprotobuf-dev protobuf-compiler
  libgtest-dev libgmock-dev libbenchmark-dev
  openjdk-17-jdk-headless junit5
  g++-arm-linux-gnueabihf qemu-user
  clang libclang-rt-14-dev
  binutils
  android-liblog-dev
  libsimde-dev
)
# The armhf build links the target's own copies of the libraries (Debian
# multiarch); it runs the host's protoc.
armhf_packages=(
  libopencv-core-dev libopencv-imgproc-dev libopencv-dnn-dev
  libprotobuf-dev libgtest-dev android-liblog-dev
)
for p in "${armhf_packages[@]}"; do packages+=("$p:armhf"); done

SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
export DEBIAN_FRONTEND=noninteractive

# A name without ":arch" is the machine's own architecture (or "all"); dpkg
# would match the armhf copy of it too.
native=$(dpkg --print-architecture)
installed() {
  local arch=${1#*:}
  [ "$arch" != "$1" ] || arch="$native|all"
  dpkg-query -W -f='${Architecture} ${Status}\n' "$1" 2>/dev/null |
    grep -Eq "^($arch) install ok installed$"
}

# A new architecture has no package lists until the next update.
need_update=0
if ! dpkg --print-foreign-architectures | grep -qx armhf; then
  $SUDO dpkg --add-architecture armhf
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  installed "$p" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ] || [ "$need_update" -eq 1 ]; then
  $SUDO apt-get update -q
fi
if [ "${#missing[@]}" -gt 0 ]; then
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# OpenBLAS's pthread flavour starts worker threads before main() through
# libopencv_core; the library must start none.
for arch in "" ":armhf"; do
  if installed "libopenblas0-pthread$arch"; then
    $SUDO apt-get install -y -q --no-install-recommends "libopenblas0-serial$arch" || true
    $SUDO apt-get remove -y -q "libopenblas0-pthread$arch" || true
  fi
done
