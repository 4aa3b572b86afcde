#!/bin/sh
# Builds the program and its tests with ThreadSanitizer in build-tsan and runs the suites where
# threads meet: the serial link, the servo stream, playback, the port watcher, the uploader and
# the simulated arm, and the planted race that must be reported. Any report fails the run.
set -eu
exec "$(dirname "$0")/check-sanitizers.sh" --preset tsan "$@"
