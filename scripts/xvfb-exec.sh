#!/usr/bin/env bash
# Runs one command in a private X display (GUI tests).
exec xvfb-run -a -s "-screen 0 1280x1024x24" "$@"
