#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite: the release build
# (with the VST3 validator) and the thread-sanitizer build of the tests. Exits non-zero on any
# failure. Usage: tools/test.sh
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$ROOT"
SUDO=""; [ "$(id -u)" = 0 ] || SUDO=sudo
$SUDO "$ROOT/tools/setup.sh"

echo "== format"
tools/check-format.sh

export CCACHE_BASEDIR="$ROOT" CCACHE_NOHASHDIR=1
JOBS="${JOBS:-$(nproc)}"
for preset in release tsan; do
  echo "== $preset: configure and build"
  cmake --preset "$preset" > /dev/null
  cmake --build --preset "$preset" -j"$JOBS"
  echo "== $preset: tests"
  # No display: the tests under tests/ui/ start Xvfb servers of their own, the rest run headless.
  # A failing test fails the run: no retries. The time-out only guards against a hang: the
  # minute-long stress renders take several minutes under the thread sanitizer on a small machine.
  env -u DISPLAY ctest --preset "$preset" -j"$JOBS" --timeout 600
done
