#!/usr/bin/env bash
# Builds Tessaron and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec build/apps/desktop/tessaron
