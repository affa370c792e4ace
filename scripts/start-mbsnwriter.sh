#!/usr/bin/env bash
# Starts the mainboard serial-number writer from the build folder (see start-program.sh
# for the folders it uses; TOOL_WORKDIR names another working directory).
# MBSNWRITER=mbsnwriter_chs starts the Chinese build.
set -euo pipefail
exec bash "$(dirname "$0")/start-program.sh" "${MBSNWRITER:-mbsnwriter}" "$@"
