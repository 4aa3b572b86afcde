#!/bin/sh
# Catalogue reading, tool error decoding and the port match on oversized inputs.
set -eu
"$1/bench/firmware_upload/bench_firmware_upload"
