#!/usr/bin/env bash
# Starts the download tool with USB from the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -x build/bin/dltool_usb ]; then
  exec build/bin/dltool_usb "$@"
fi
echo "dltool_usb is not part of this build yet; built programs are in build/bin:" >&2
ls build/bin >&2
exit 1
