#!/usr/bin/env bash
# Runs one command in a private X display (GUI tests); xvfb-run -a finds a
# free display number. Listing the tests needs no display.
for arg in "$@"; do
  if [[ "$arg" == --gtest_list_tests ]]; then exec "$@"; fi
done
# GTK keeps its file-chooser settings in memory: there is no session bus here.
export GSETTINGS_BACKEND="${GSETTINGS_BACKEND:-memory}"
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
