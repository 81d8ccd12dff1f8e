#!/usr/bin/env bash
# The standalone program launched as a user does, under a display (run it through xvfb-run):
#  1. a launch opens the first command-line argument that names a preset (a text file before it is
#     skipped; the path is relative to where it was launched);
#  2. a second launch, from another folder, hands its files to the running program and ends; the
#     running program opens the first that names a preset;
#  3. a launch with no file opens the starter library after the start-up delay.
# Every wait is for a log line or a process, with a time limit. Usage: VQStandaloneLaunchTest.sh APP
set -euo pipefail
APP="$(realpath "$1")"
WORK="$(mktemp -d)"
running=""
cleanup() {
  if [ -n "$running" ]; then kill "$running" 2>/dev/null || true; wait "$running" 2>/dev/null || true; fi
  rm -rf "$WORK"
}
trap cleanup EXIT

export VQ_APPDATA_DIR="$WORK/appData" VQ_TEMP_DIR="$WORK/temp"
LOGS="$VQ_APPDATA_DIR/Vantelmorrick"

fail() { echo "FAIL: $*"; cat "$WORK"/*.out 2>/dev/null; find "$WORK" -maxdepth 4 | head -20; for f in "$LOGS"/VQLog_*.log; do [ -f "$f" ] && { echo "== $f"; cat "$f"; }; done; exit 1; }

# wait_for_log TEXT SECONDS: until a log line holds TEXT.
wait_for_log() {
  local deadline=$((SECONDS + $2))
  until grep -qsF -- "$1" "$LOGS"/VQLog_*.log; do
    [ "$SECONDS" -lt "$deadline" ] || fail "no log line with '$1' within $2 s"
    [ -z "$running" ] || kill -0 "$running" 2>/dev/null || fail "the program ended before '$1'"
    sleep 0.05
  done
}

# start APP ARGS...: the running program, in the background.
start() { "$APP" "$@" > "$WORK/app.out" 2>&1 & running=$!; }
stop() { kill "$running"; wait "$running" 2>/dev/null || true; running=""; }

mkdir -p "$WORK/files" "$WORK/elsewhere"
preset='<Vantelmorrick><groups><group/></groups></Vantelmorrick>'
echo "$preset" > "$WORK/files/First.vqpreset"
echo "$preset" > "$WORK/files/Second Song.vqpreset"
echo "not a preset" > "$WORK/files/notes.txt"

cd "$WORK/files"
start notes.txt First.vqpreset
wait_for_log "Loading preset from URL:file://$WORK/files/First.vqpreset" 60

cd "$WORK/elsewhere"
timeout 60 "$APP" ../files/notes.txt "../files/Second Song.vqpreset" > "$WORK/second.out" 2>&1 \
  || fail "the second launch did not end by itself: $(cat "$WORK/second.out")"
wait_for_log "Loading preset from URL:file://$WORK/files/Second%20Song.vqpreset" 30
kill -0 "$running" || fail "the running program ended"
stop

starter="$VQ_APPDATA_DIR/Quorvanty/Vantelmorrick/Sample Libraries/Basic Piano.vqbundle"
mkdir -p "$starter"
echo "$preset" > "$starter/Piano.vqpreset"
start
wait_for_log "Loading preset from URL:file://$VQ_APPDATA_DIR/Quorvanty/Vantelmorrick/Sample%20Libraries/Basic%20Piano.vqbundle/Piano.vqpreset" 60
stop
echo "PASS"
