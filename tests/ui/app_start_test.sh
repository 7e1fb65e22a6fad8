#!/usr/bin/env bash
# Runs the program and checks that its log holds an "app.start" line.
set -euo pipefail
exe="$1"
log="$(dirname "$exe")/quillmarsh.log"
"$exe" >/dev/null
grep -q ' | app.start | ' "$log"
