#!/usr/bin/env bash
# The main job: set up, build the default preset and run keel-host with any arguments given.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target keel-host
exec build/default/apps/keel-host/keel-host "$@"
