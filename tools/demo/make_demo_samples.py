#!/usr/bin/env python3
"""Writes the demo preset's samples: a soft keys tone at four root notes, 16-bit mono WAV with a
"smpl" loop over the steady part. The loop holds a whole number of cycles of every partial, so it
repeats without a seam. Run again to regenerate resources/demo/*.wav."""
import math
import os
import struct
import sys

RATE = 44100
ROOTS = [36, 48, 60, 72]          # C1..C4 with C3 = 60 as the instrument names notes
SECONDS_BEFORE_LOOP = 1.2
LOOP_SECONDS = 0.5


def note_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


def render(note):
    cycles = max(1, round(note_hz(note) * LOOP_SECONDS))
    loop_len = round(cycles * RATE / note_hz(note))
    f0 = cycles * RATE / loop_len                 # tuned so the loop holds whole cycles
    loop_start = int(SECONDS_BEFORE_LOOP * RATE)
    total = loop_start + loop_len
    partials = [(n, 0.6 / n ** 1.6) for n in range(1, 9) if n * f0 < RATE / 2.5]
    out = []
    for i in range(total):
        t = i / RATE
        attack = min(1.0, t / 0.004)
        body = 0.35 + 0.65 * math.exp(-min(t, SECONDS_BEFORE_LOOP) * 3.0)
        s = sum(a * math.sin(2 * math.pi * n * f0 * t) * (1.0 if n == 1 else
                0.5 + 0.5 * math.exp(-min(t, SECONDS_BEFORE_LOOP) * 2.0 * n)) for n, a in partials)
        out.append(max(-32767, min(32767, round(s * attack * body * 32767 * 0.8))))
    return out, loop_start, loop_start + loop_len - 1    # "smpl" loop ends are inclusive


def write_wav(path, frames, note, loop_start, loop_end):
    data = struct.pack("<%dh" % len(frames), *frames)
    fmt = struct.pack("<HHIIHH", 1, 1, RATE, RATE * 2, 2, 16)
    period = round(1e9 / RATE)
    smpl = struct.pack("<9I", 0, 0, period, note, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, loop_start, loop_end, 0, 0)
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt
    chunks += b"data" + struct.pack("<I", len(data)) + data
    chunks += b"smpl" + struct.pack("<I", len(smpl)) + smpl
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "resources", "demo", "Samples")
    os.makedirs(folder, exist_ok=True)
    for note in ROOTS:
        frames, ls, le = render(note)
        write_wav(os.path.join(folder, "Keys_%d.wav" % note), frames, note, ls, le)


if __name__ == "__main__":
    main()
