#!/usr/bin/env bash
# Builds Tessaron and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
# The shipped build: no automation hooks, no test seams.
bash scripts/build.sh -DTESSARON_AUTOMATION=OFF
exec build/apps/desktop/tessaron
