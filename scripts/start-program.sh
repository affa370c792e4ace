#!/usr/bin/env bash
# Starts one of the programs from the build folder: start-program.sh <program> [arguments...]
# (dltool_usb, dltool, imeiwriter, mbsnwriter, psnwriter, their _chs builds, ...).
#
# The program folder is build/bin: there the programs keep their settings and
# histories ("cfg"), find their translations ("tr") and the download tools write the
# erase images they make from a firmware header ("tmperase"). The flash programmers
# ("ramrun"), the erase images of the flash list ("erase/B341", "erase/B347") and the
# user manuals ("doc") are looked up relative to the working directory, which this
# script also makes build/bin, so that everything a program uses lies in one folder.
# Set TOOL_WORKDIR (or DLTOOL_WORKDIR) to run it from another working directory
# (where those folders are).
set -euo pipefail
if [ $# -lt 1 ]; then
  echo "usage: $0 <program> [arguments...]" >&2
  exit 2
fi
name=$1
shift
cd "$(dirname "$0")/.."
program="$(pwd)/build/bin/$name"
if [ ! -x "$program" ]; then
  echo "$name is not built yet: run scripts/build.sh first" >&2
  exit 1
fi
workdir="${TOOL_WORKDIR:-${DLTOOL_WORKDIR:-$(pwd)/build/bin}}"
cd "$workdir"
mkdir -p ramrun erase/B341 erase/B347 doc
exec "$program" "$@"
