#!/usr/bin/env bash
# Builds the mail engine's tests with AddressSanitizer in build-asan/ and
# runs the damaged-archive sweep and the fake-library tests there.
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVT_SANITIZE=ON >/dev/null
cmake --build build-asan -j "${JOBS:-6}" --target mail_engine_tests mail_engine_fake_full_tests
# The fault-guard tests raise real faults, which the sanitizer claims for
# itself; they run in the ordinary build.
cd build-asan && ctest -j "${JOBS:-6}" --output-on-failure -R 'DamagedArchives|FakeArchive|FakeRead|RealLibrary|PreviewHtml' -E 'Fault'
