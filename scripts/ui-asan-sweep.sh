#!/usr/bin/env bash
# Builds the picture windows' tests with AddressSanitizer in build-asan/ and
# runs them: the workers of the picture control, the list's thumbnails and
# the thumbnail buttons, and a window closed while they are busy. The
# toolkit's own lifetime allocations are suppressed (toolkit-lsan.supp);
# every other leak fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_SANITIZE=ON >/dev/null
cmake --build build-asan -j "${JOBS:-6}" --target ui_pictures_tests ui_pictures_gui_tests
cd build-asan && LSAN_OPTIONS="suppressions=$PWD/../scripts/toolkit-lsan.supp:print_suppressions=0" \
  ctest -j "${JOBS:-4}" --output-on-failure -R "${1:-.}" -L 'unit|gui' --test-dir tests/ui/pictures
