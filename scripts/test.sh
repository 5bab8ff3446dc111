#!/usr/bin/env bash
# Builds everything (tests included) and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
bash scripts/build.sh -DTESSARON_TESTS=ON -DTESSARON_AUTOMATION=ON -DTESSARON_WERROR=$werror
if [ -f ui/package.json ] && grep -q '"test"' ui/package.json; then
  (cd ui && npm test)
fi
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600
