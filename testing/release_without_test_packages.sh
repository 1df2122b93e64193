#!/bin/sh
# The release programs must configure and build on a machine with only the
# compiler and CMake: GoogleTest, pkg-config and unicorn are hidden from
# CMake here, as if they were not installed.
#   release_without_test_packages.sh SOURCE_DIR WORK_DIR
set -e
source_dir=$1
work=$2
rm -rf "$work"
cmake -S "$source_dir" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTOOLCHAIN_TESTS=OFF \
      -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON \
      -DCMAKE_IGNORE_PREFIX_PATH=/usr >"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
grep -q "corvan-run is not built" "$work.log" || { echo "unicorn was still found"; exit 1; }
cmake --build "$work" --target numtra corvan >>"$work.log" 2>&1 || { cat "$work.log"; exit 1; }
"$work/bin/numtra" 255 | grep -qx ff
rm -rf "$work" "$work.log"
