#!/usr/bin/env bash
# Installs what is missing, builds the standalone program and starts it with the demo preset
# (or with the files given as arguments). Usage: tools/run.sh [FILE...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
$SUDO "$ROOT/tools/setup.sh"

export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
cmake --preset release > /dev/null
cmake --build --preset release -j"${JOBS:-$(nproc)}" --target Vantelmorrick_Standalone
APP="$ROOT/build/release/Vantelmorrick_artefacts/Release/Standalone/Vantelmorrick"
if [ "$#" -eq 0 ] && [ -f "$ROOT/resources/demo/Demo.vqpreset" ]; then
  set -- "$ROOT/resources/demo/Demo.vqpreset"
fi
exec "$APP" "$@"
