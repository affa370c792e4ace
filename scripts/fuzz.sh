#!/usr/bin/env bash
# Builds the fuzz targets of tests/fuzz with clang into build-fuzz/ (libFuzzer,
# AddressSanitizer, UndefinedBehaviorSanitizer) and runs each for a short fixed
# time on its seed corpus. Any sanitizer report, crash, time-out or memory blow-up
# fails the script; the input that caused it is kept in build-fuzz/artifacts/.
#   FUZZ_SECONDS  seconds per target (default 20)
#   BUILD_JOBS    parallel build jobs (default: all processors)
# A target with a dictionary (tests/fuzz/<name>.dict) is run with it.
set -euo pipefail
cd "$(dirname "$0")/.."
root="$PWD"
seconds="${FUZZ_SECONDS:-20}"
jobs="${BUILD_JOBS:-$(nproc)}"
targets=(lod_loader lod_header settings lists host_frames history writer_settings xls)

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz.sh: clang++ is missing; scripts/install-deps.sh installs it" >&2
  exit 1
fi

cmake -S . -B build-fuzz -DENABLE_FUZZING=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
cmake --build build-fuzz -j "$jobs"

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:allocator_may_return_null=0"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
export LSAN_OPTIONS="suppressions=$root/tests/fuzz/lsan.supp:print_suppressions=0"

# The targets write their input to a file for every run: a memory file system is
# many times faster than a disk.
scratch="${TMPDIR:-/tmp}"
if [ -d /dev/shm ] && [ -w /dev/shm ]; then scratch=/dev/shm; fi

artifacts="$root/build-fuzz/artifacts"
failed=()
for t in "${targets[@]}"; do
  work="$(mktemp -d "$scratch/fuzz-$t-XXXXXX")"
  mkdir -p "$work/corpus" "$artifacts/$t"
  # A dictionary of the tokens the parser looks for (XML element names and values) lets
  # the fuzzer past the reader's first checks.
  dict=()
  if [ -f "$root/tests/fuzz/$t.dict" ]; then dict=("-dict=$root/tests/fuzz/$t.dict"); fi
  echo "== fuzz_$t: ${seconds}s"
  # New inputs go to the scratch corpus (first folder); the committed seeds stay as they are.
  if ! (cd "$work" && TMPDIR="$work" "$root/build-fuzz/bin/fuzz_$t" \
          -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
          -artifact_prefix="$artifacts/$t/" ${dict[@]+"${dict[@]}"} "$work/corpus" "$root/tests/fuzz/corpus/$t" \
          >"$work/log" 2>&1); then
    tail -n 60 "$work/log" >&2
    failed+=("$t")
  else
    grep -E "^(Done|stat::number_of_executed_units)" "$work/log" || true
  fi
  rm -rf "$work"
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "fuzz.sh: reports from: ${failed[*]} (inputs in $artifacts)" >&2
  exit 1
fi
echo "fuzz.sh: all ${#targets[@]} targets ran ${seconds}s each without a report"
