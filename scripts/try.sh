#!/usr/bin/env bash
# Starts one of the programs on simulated handsets, with nothing else to prepare:
#
#   bash scripts/try.sh <program>                 dltool_usb, dltool, imeiwriter, mbsnwriter,
#                                                 psnwriter, or one of their _chs builds
#   bash scripts/try.sh --prepare-only <program>  only makes the program folder and prints it
#
# Builds what the try needs when it is not built yet: the program with its libraries and
# translations, the simulated handsets (simhandset_tool) and the workbook reader (xlsread);
# not the tests or the benchmark (scripts/build.sh builds everything). Then it makes a new
# program folder under $TMPDIR (printed; kept afterwards) with a copy of the program, a
# firmware image, the flash programmers and settings that point at them and at the simulated
# handsets' ports (scripts/make-try-folder.py), starts the simulated handsets (build/bin/simhandset_tool:
# four on COM1..COM4 for a download tool, one on COM1 for a writer), then the program, in that
# folder. The handsets are stopped when the program closes.
#
# A simulated handset cannot appear on a real USB bus, so a download tool with USB is tried
# with its COM-port table.
#
# Environment:
#   TRY_HANDSETS    handsets (COM rows) for a download tool, 1..16 (default 4)
#   TRY_NEXT_AFTER  seconds a written handset stays plugged in before the next one replaces
#                   it (default 5; 0 keeps it until `kill -USR1 <handsets' pid>` unplugs it)
#   TRY_BIN_DIR     the folder of the built programs (default build/bin; no build then)
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"

programs="dltool_usb dltool imeiwriter mbsnwriter psnwriter"
usage() {
  echo "usage: $0 [--prepare-only] <program>" >&2
  echo "  program: $programs, or a _chs build (dltool_usb_chs, ...)" >&2
  exit 2
}

prepare_only=0
program=""
for arg in "$@"; do
  case "$arg" in
    --prepare-only) prepare_only=1 ;;
    -h|--help) usage ;;
    -*) echo "unknown option: $arg" >&2; usage ;;
    *) [ -z "$program" ] || usage; program=$arg ;;
  esac
done
[ -n "$program" ] || usage
case " $programs " in
  *" ${program%_chs} "*) ;;
  *) echo "unknown program: $program" >&2; usage ;;
esac
case "$program" in
  dltool*) kind=download ;;
  *) kind=writer ;;
esac

handsets=1
[ "$kind" = download ] && handsets="${TRY_HANDSETS:-4}"
next_after="${TRY_NEXT_AFTER:-5}"
if ! [[ "$handsets" =~ ^[0-9]+$ ]] || [ "$handsets" -lt 1 ] || [ "$handsets" -gt 16 ]; then
  echo "TRY_HANDSETS takes 1..16" >&2
  exit 2
fi
if ! [[ "$next_after" =~ ^[0-9]+$ ]]; then
  echo "TRY_NEXT_AFTER takes a number of seconds" >&2
  exit 2
fi

bin="${TRY_BIN_DIR:-$root/build/bin}"
needed="$program simhandset_tool xlsread"
missing=0
for target in $needed; do
  [ -x "$bin/$target" ] || missing=1
done
if [ "$missing" -eq 1 ]; then
  if [ -n "${TRY_BIN_DIR:-}" ]; then
    echo "$bin lacks one of: $needed" >&2
    exit 1
  fi
  echo "Building $needed first (into build/) ..."
  if [ ! -f build/CMakeCache.txt ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  # shellcheck disable=SC2086 # one target a word
  cmake --build build -j "$(nproc)" --target $needed
fi

folder="$(mktemp -d "${TMPDIR:-/tmp}/try-$program-XXXXXX")"
python3 scripts/make-try-folder.py "$program" "$bin" "$folder" --handsets "$handsets"
if [ "$prepare_only" -eq 1 ]; then
  echo "$folder"
  exit 0
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
  echo "No display to show $program on (DISPLAY is not set). Start it from a desktop session," >&2
  echo "or under a virtual one: xvfb-run -s '-screen 0 1600x900x24' bash scripts/try.sh $program" >&2
  exit 1
fi

# The simulated handsets, on COM1..COMn in the program folder's "ports".
ports="$folder/ports"
log="$folder/handsets.log"
"$bin/simhandset_tool" --handsets "$handsets" --paced --next-after "$next_after" 1 "$ports" >"$log" 2>&1 &
sim=$!
stop_handsets() {
  if kill -0 "$sim" 2>/dev/null; then
    kill -TERM "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  if grep -q '^problem:' "$log" 2>/dev/null; then
    echo "The simulated handsets saw protocol problems (see $log):"
    grep '^problem:' "$log" | head -n 20
  fi
}
trap stop_handsets EXIT
for _ in $(seq 50); do
  [ -e "$ports/COM$handsets" ] && break
  if ! kill -0 "$sim" 2>/dev/null; then
    echo "The simulated handsets did not start:" >&2
    cat "$log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -e "$ports/COM$handsets" ]; then
  echo "The simulated handsets did not start in time:" >&2
  cat "$log" >&2
  exit 1
fi

if [ "$next_after" -gt 0 ]; then
  next="$next_after s after a handset is written, it is unplugged and a new one is plugged in."
else
  next="A written handset stays plugged in: kill -USR1 $sim unplugs it, kill -USR2 $sim plugs in the next."
fi
# No program asks for a password to open Setup; the password (5820 in a new folder) only
# guards setting a new one.
case "$kind" in
  download) settings="Setup (on the toolbar, or in the Manage menu) changes the settings and asks for no password. Manage > User management sets a new password once the old one, 5820, is typed." ;;
  *) settings="Setup changes the settings and asks for no password. Password sets a new password once the old one, 5820, is typed." ;;
esac
case "${program%_chs}" in
  dltool_usb|dltool)
    what="$handsets simulated handsets wait on COM1..COM$handsets. Press \"Start all\" and watch the rows download firmware.lod into them. $next"
    [ "${program%_chs}" = dltool_usb ] && what="$what (A simulated handset cannot appear on a real USB bus, so this tool runs with its COM-port table.)" ;;
  imeiwriter)
    what="A simulated handset waits on COM1. Type an IMEI, 15 digits with a valid check digit (e.g. 490154203237518, then 356938035643809, ...: a number once written is refused), and press Enter. $next" ;;
  mbsnwriter)
    what="A simulated handset waits on COM1. Type a mainboard serial number of 17 letters and digits (e.g. MB2024TRY00000001, then ...02: a number once written is refused) and press Enter. $next" ;;
  psnwriter)
    what="A simulated handset waits on COM1. Type a phone serial number of 20 letters and digits (e.g. PSN2024TRY0000000001, then ...02: a number once written is refused) and press Enter. $next" ;;
esac
echo
echo "$program runs in $folder (its settings, histories and the handsets' log stay there)."
echo "$what $settings Close the window to stop."
echo

status=0
(cd "$folder" && SERIAL_PORT_DIR="$ports" "./$program") || status=$?
exit "$status"
