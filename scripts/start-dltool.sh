#!/usr/bin/env bash
# Starts the download tool with USB from the build folder.
#
# The program folder is build/bin: there the tool keeps its settings and
# serial-number histories ("cfg"), finds its translations ("tr") and writes the
# erase images it makes from a firmware header ("tmperase"). The flash
# programmers ("ramrun"), the erase images of the flash list ("erase/B341",
# "erase/B347") and the user manuals ("doc") are looked up relative to the
# working directory, which this script also makes build/bin, so that everything
# the tool uses lies in one folder. Set DLTOOL_WORKDIR to run it from another
# working directory (where those three folders are).
set -euo pipefail
cd "$(dirname "$0")/.."
program="$(pwd)/build/bin/dltool_usb"
if [ ! -x "$program" ]; then
  echo "dltool_usb is not built yet: run scripts/build.sh first" >&2
  exit 1
fi
workdir="${DLTOOL_WORKDIR:-$(pwd)/build/bin}"
cd "$workdir"
mkdir -p ramrun erase/B341 erase/B347 doc
exec "$program" "$@"
