#!/usr/bin/env bash
# Starts the download tool with USB from the build folder (see start-program.sh for
# the folders it uses; DLTOOL_WORKDIR names another working directory).
set -euo pipefail
exec bash "$(dirname "$0")/start-program.sh" dltool_usb "$@"
