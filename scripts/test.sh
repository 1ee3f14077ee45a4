#!/usr/bin/env bash
# Sets up the machine (packages, build) and runs every test.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$here/scripts/bootstrap.sh"
cd "$here/build"
ctest --output-on-failure -j2 --timeout 300
