#!/usr/bin/env bash
# Runs the program and checks that its log holds an "app.start" line.
set -euo pipefail
exe="$1"
log="$(dirname "$exe")/quillmarsh.log"
env -u DISPLAY -u WAYLAND_DISPLAY "$exe" >/dev/null 2>&1
grep -q ' | app.start | ' "$log"
