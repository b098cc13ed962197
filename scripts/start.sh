#!/usr/bin/env bash
# Installs what is needed, builds Inkveil and starts it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/install-deps.sh"
bash "$root/scripts/build.sh" -DINKVEIL_TESTS=OFF
exec "${INKVEIL_BUILD_DIR:-$root/build}/inkveil"
