#!/usr/bin/env bash
# Builds the mail engine's tests and the picture readers' tests with
# AddressSanitizer in build-asan/ and runs the damaged-archive sweep, the
# fake-library tests and the picture readers on damaged files there.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_SANITIZE=ON >/dev/null
cmake --build build-asan -j "${JOBS:-6}" --target mail_engine_tests mail_engine_fake_full_tests \
  mail_engine_fake_noattach_tests mail_engine_fake_noaccess_tests pictures_tests picture_readers_fuzz
# Leak reports are off: after a caught fault the engine leaves the items in
# use to the library on purpose, and the library keeps a few bytes of its
# own on damaged files.
cd build-asan && ASAN_OPTIONS=detect_leaks=0 ctest -j "${JOBS:-6}" --output-on-failure \
  -R 'DamagedArchives|FakeArchive|FakeRead|FakeLibrary|RealLibrary|PreviewHtml|PictureReadersFuzz|PsdReader|ExifReader|ExifBlocks|FakeConverters'
