#!/usr/bin/env bash
# Starts the phone serial-number writer from the build folder (see start-program.sh for
# the folders it uses; TOOL_WORKDIR names another working directory).
# PSNWRITER=psnwriter_chs starts the Chinese build.
set -euo pipefail
exec bash "$(dirname "$0")/start-program.sh" "${PSNWRITER:-psnwriter}" "$@"
