#!/usr/bin/env bash
# Builds everything and runs every test (widgets on Qt's offscreen platform),
# then the fuzz targets for a short fixed time each.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j "$(nproc)"
# Then every parser of outside input under the fuzzer, briefly (build-fuzz/).
bash scripts/fuzz.sh
