#!/usr/bin/env bash
# Installs what is missing, builds the standalone program and starts it with the demo preset
# (or with the files given as arguments, relative to the folder it is called from).
# Usage: tools/run.sh [FILE...]
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The build runs in the project folder: make the caller's relative paths whole first.
files=()
for f in "$@"; do
  case "$f" in
    /*) files+=("$f") ;;
    *) files+=("$PWD/$f") ;;
  esac
done
cd "$ROOT"

if [ "$(id -u)" = 0 ]; then
  "$ROOT/tools/setup.sh"
elif ! "$ROOT/tools/setup.sh" --check; then
  # Something must be installed, which needs root.
  if command -v sudo > /dev/null; then
    sudo "$ROOT/tools/setup.sh"
  else
    echo "run.sh: run tools/setup.sh as root once (for instance: su -c $ROOT/tools/setup.sh), then tools/run.sh again" >&2
    exit 1
  fi
fi

export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
cmake --preset release > /dev/null
cmake --build --preset release -j"${JOBS:-$(nproc)}" --target Vantelmorrick_Standalone
APP="$ROOT/build/release/Vantelmorrick_artefacts/Release/Standalone/Vantelmorrick"
if [ "${#files[@]}" -eq 0 ] && [ -f "$ROOT/resources/demo/Demo.vqpreset" ]; then
  files=("$ROOT/resources/demo/Demo.vqpreset")
fi
exec "$APP" ${files[@]+"${files[@]}"}
