#!/usr/bin/env bash
# Builds everything (tests included) and runs every test: the interface's
# Vitest suite, the bounded fuzz runs and the CTest suite. Every stage runs
# even when an earlier one failed; the exit status says whether all passed.
set -euo pipefail
cd "$(dirname "$0")/.."

werror=OFF
[ "${CI:-}" = "true" ] && werror=ON
bash scripts/build.sh -DTESSARON_TESTS=ON -DTESSARON_AUTOMATION=ON -DTESSARON_WERROR=$werror

failed=()
# Vitest also writes a JSON report and a copy of its output, from which the
# failures are printed again at the end: a log read from its tail would
# otherwise lose them.
vitest_report="$PWD/build/vitest-report.json"
vitest_log="$PWD/build/vitest.log"
rm -f "$vitest_report" "$vitest_log"
if [ -f ui/package.json ] && grep -q '"test"' ui/package.json; then
  (cd ui && npm test -- --reporter=default --reporter=json --outputFile.json="$vitest_report" 2>&1 |
    tee "$vitest_log") || failed+=("interface tests")
fi
# Services the end-to-end tests start from npm (a fake S3 server).
if [ -f tests/e2e/package-lock.json ]; then
  (cd tests/e2e && npm ci --no-audit --no-fund) || failed+=("e2e npm install")
fi
# Input readers are fuzzed for a bounded time (about a minute each) in a
# second, small build with clang's libFuzzer; see tests/fuzz/CMakeLists.txt.
if cmake -S . -B build-fuzz -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
     -DTESSARON_TESTS=ON -DTESSARON_FUZZ=ON >/dev/null &&
   cmake --build build-fuzz --target tessaron_fuzzers -j"$(nproc)"; then
  ctest --test-dir build-fuzz -L '^fuzz$' --output-on-failure -j"$(nproc)" || failed+=("fuzzers")
else
  failed+=("fuzz build")
fi
ctest --test-dir build --output-on-failure -j"$(nproc)" --timeout 600 || failed+=("ctest")

if ((${#failed[@]})); then
  if [[ " ${failed[*]} " == *" interface tests "* ]]; then
    echo "Interface tests that failed:" >&2
    node scripts/vitest-failures.mjs "$vitest_report" "$PWD/ui" "$vitest_log" >&2
  fi
  echo "FAILED: ${failed[*]}" >&2
  exit 1
fi
echo "all test stages passed"
