#!/usr/bin/env python3
"""Writes the fuzz targets' seed corpus and the regression inputs of faults found so far into
tests/fuzz/corpus/<target>/. Inputs the fuzzers found themselves are committed beside these as they
were found (hang_smpl_chunk_beyond_file.wav, hang_processing_instruction_before_text.bin,
ubsan_utf16_mark_alone.bin, hang_prolog_instruction_ends_later.bin). Every file is made here, from nothing outside this project.
Run again after changing it; the test suite replays every file through its target."""
import math
import os
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fuzz", "corpus")


def put(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# ------------------------------------------------------------------ presets and host states
def host_state(text_bytes, declared=None):
    n = len(text_bytes) if declared is None else declared
    return struct.pack("<II", 0x21324356, n & 0xFFFFFFFF) + text_bytes + b"\0"


PRESET = ('<?xml version="1.0" encoding="UTF-8"?>\n<Vantelmorrick name="seed">'
          '<tags><tag name="t" volume="0.5"/></tags>'
          '<groups volume="1"><group tags="t"><sample path="a.wav" loNote="60" hiNote="72" rootNote="60" '
          'loopEnabled="true" loopStart="10" loopEnd="100" hiCC1="100" output1Target="BUS_1"/></group></groups>'
          '<buses><bus busVolume="1" output1Target="MAIN_OUTPUT"/></buses></Vantelmorrick>\n')

presets = {
    "seed_preset.xml": PRESET,
    "seed_entities.xml": '<Vantelmorrick name="a&amp;b&#233;&#x41;"><!-- c --><![CDATA[x]]></Vantelmorrick>',
    "crash_invalid_utf8_after_text.xml": b"<Vantelmorrick>a\xff",
    "crash_deep_nesting.xml": "<Vantelmorrick>" + "<a>" * 30000 + "</a>" * 30000 + "</Vantelmorrick>",
    "crash_text_beside_element.xml": "<Vantelmorrick>x<a><b/></a></Vantelmorrick>",
    "hang_doctype_entities.xml": '<!DOCTYPE v [<!ENTITY a "&a;&a;">]><Vantelmorrick>&a;</Vantelmorrick>',
    "crash_unknown_entity_elements.xml": "<Vantelmorrick>&<a><a><a>;</Vantelmorrick>",
    "crash_quote_swallowing_number.xml": '<Vantelmorrick a="&#x" b="><a><a></a></a>"/>',
    "hang_many_attributes.xml": "<Vantelmorrick><sample " + " ".join('a%d="1"' % i for i in range(3000)) + "/></Vantelmorrick>",
    "hang_many_tags.xml": '<Vantelmorrick><groups><group><sample path="a.wav" tags="'
                          + ",".join("t%d" % i for i in range(20000)) + '"/></group></groups></Vantelmorrick>',
    "overflow_extreme_integers.xml": '<Vantelmorrick><groups><group><sample path="a.wav" hiCC1="2147483647" '
                                     'onLoCC2="0" onHiCC2="2147483647" start="-2147483648" end="-2147483648" '
                                     'loopStart="-2147483648" loopEnd="2147483647"/></group></groups></Vantelmorrick>',
    "nan_gains.xml": '<Vantelmorrick><tags><tag name="t" volume="inf"/></tags><groups><group><sample path="a.wav" '
                     'tags="t" volume="nan" output1Volume="1e999" tuning="nan" pan="inf"/></group></groups>'
                     '<buses><bus busVolume="1e30" output1Volume="-inf"/></buses></Vantelmorrick>',
    "hang_processing_instruction_before_text.xml": "<Vantelmorrick><?p x?>text</Vantelmorrick>",
    "utf16.xml": b"\xff\xfe" + '<Vantelmorrick name="\u00e9"/>'.encode("utf-16-le"),
    "device_paths.xml": '<Vantelmorrick tuningSclFile="/dev/zero"><groups><group><sample path="/dev/zero"/>'
                        '</group></groups></Vantelmorrick>',
}
for name, text in presets.items():
    put("preset", name, text)

def b(text):
    return text if isinstance(text, bytes) else text.encode("utf-8")

put("hoststate", "seed_state.bin", host_state(b(PRESET)))
put("hoststate", "seed_empty_preset.bin", host_state(b"<Vantelmorrick/>"))
put("hoststate", "crash_invalid_utf8.bin", host_state(b"<Vantelmorrick>a\xff"))
put("hoststate", "crash_text_node.bin", host_state(b"<Vantelmorrick>x<a><b/></a></Vantelmorrick>"))
put("hoststate", "length_top_bit.bin", host_state(b"<Vantelmorrick/>", 0x80000010))
put("hoststate", "length_past_data.bin", host_state(b"<Vantelmorrick/>", 1 << 30))
put("hoststate", "eight_bytes.bin", struct.pack("<II", 0x21324356, 4))


# ------------------------------------------------------------------ WAV
def wav(fmt=1, channels=1, bits=16, rate=44100, frames=64, declared=None, loop=None, rf64_size=None):
    align = channels * ((bits + 7) // 8)
    data = b"".join(struct.pack("<h", (i * 300) % 32767) for i in range(frames * align // 2))
    fmt_chunk = b"fmt " + struct.pack("<IHHIIHH", 16, fmt, channels, rate, rate * align, align, bits)
    chunks = fmt_chunk
    if loop is not None:
        smpl = struct.pack("<9I", 0, 0, 0, 60, 0, 0, 0, 1, 0) + struct.pack("<6I", 0, 0, loop[0], loop[1], 0, 0)
        chunks += b"smpl" + struct.pack("<I", len(smpl)) + smpl
    size = len(data) if declared is None else declared
    if rf64_size is not None:
        ds64 = b"ds64" + struct.pack("<IqqqI", 28, 1000, rf64_size, 0, 0)
        body = b"WAVE" + ds64 + chunks + b"data" + struct.pack("<I", 0xFFFFFFFF) + data
        return b"RF64" + struct.pack("<I", 0xFFFFFFFF) + body
    body = b"WAVE" + chunks + b"data" + struct.pack("<I", size & 0xFFFFFFFF) + data
    return b"RIFF" + struct.pack("<I", len(body)) + body

put("wav", "seed_mono.wav", wav())
put("wav", "seed_stereo_loop.wav", wav(channels=2, frames=128, loop=(10, 100)))
put("wav", "seed_float.wav", wav(fmt=3, bits=32, frames=32))
put("wav", "silence_data_beyond_file.wav", wav(declared=2000000))
put("wav", "silence_64bit_float.wav", wav(fmt=3, bits=64, frames=8))
put("wav", "silence_12bit.wav", wav(bits=12, frames=8))
put("wav", "silence_rf64_negative_size.wav", wav(rf64_size=-8))
put("wav", "silence_rf64_huge_size.wav", wav(rf64_size=1 << 40))


# ------------------------------------------------------------------ AIFF
def ext80(rate):
    if rate != rate or rate in (float("inf"), float("-inf")):
        return struct.pack(">HII", 0x7FFF, 0xC0000000, 0)
    if rate <= 0:
        return struct.pack(">HII", 0xC00E if rate < 0 else 0, 0xAC440000 if rate < 0 else 0, 0)
    p = int(math.floor(math.log2(rate)))
    return struct.pack(">HII", 16383 + p, int(rate * 2 ** (31 - p)), 0)


def aiff(bits=16, rate=44100.0, codec=None, markers=0, offset=0, frames=16):
    comm = struct.pack(">hIh", 1, frames, bits) + ext80(rate)
    if codec is not None:
        comm += codec + b"\0\0"
    chunks = b"COMM" + struct.pack(">I", len(comm)) + comm
    if markers:
        mark = struct.pack(">H", markers) + b"".join(struct.pack(">HIH", i + 1, i % frames, 0) for i in range(markers))
        chunks += b"MARK" + struct.pack(">I", len(mark)) + mark
        inst = bytes(8) + struct.pack(">HHH", 1, markers - 1, markers) + bytes(6)
        chunks += b"INST" + struct.pack(">I", len(inst)) + inst
    data = bytes(offset) + b"".join(((i + 1) << (bits - 8)).to_bytes(bits // 8, "big") for i in range(frames))
    chunks += b"SSND" + struct.pack(">III", 8 + len(data), offset, 0) + data
    kind = b"AIFC" if codec is not None else b"AIFF"
    return b"FORM" + struct.pack(">I", 4 + len(chunks)) + kind + chunks

put("aiff", "seed_16bit.aif", aiff())
put("aiff", "seed_loop.aif", aiff(markers=2))
put("aiff", "seed_sowt.aif", aiff(codec=b"sowt"))
put("aiff", "seed_float.aif", aiff(bits=32, codec=b"fl32"))
put("aiff", "hang_16384_markers.aif", aiff(markers=16384))
put("aiff", "uninit_rate_zero.aif", aiff(rate=0.0))
put("aiff", "uninit_rate_negative.aif", aiff(rate=-44100.0))
put("aiff", "uninit_rate_inf.aif", aiff(rate=float("inf")))
put("aiff", "uninit_rate_nan.aif", aiff(rate=float("nan")))
put("aiff", "uninit_unknown_codec.aif", aiff(codec=b"ima4"))
put("aiff", "misaligned_32bit.aif", aiff(bits=32, offset=1))


# ------------------------------------------------------------------ FLAC (verbatim subframes)
def crc8(data):
    crc = 0
    for byte in data:
        crc ^= byte
        for _ in range(8):
            crc = ((crc << 1) ^ 0x07) & 0xFF if crc & 0x80 else (crc << 1) & 0xFF
    return crc


def crc16(data):
    crc = 0
    for byte in data:
        crc ^= byte << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x8005) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def flac(header_bits=16, frame_bits=16, frames=16):
    info = struct.pack(">HH", frames, frames) + bytes(6)
    packed = (44100 << 44) | (0 << 41) | ((header_bits - 1) << 36) | frames
    info += packed.to_bytes(8, "big") + bytes(16)
    stream = b"fLaC" + bytes([0x80]) + len(info).to_bytes(3, "big") + info
    size_code = {8: 0b001, 12: 0b010, 16: 0b100, 20: 0b101, 24: 0b110}[frame_bits]
    header = bytes([0xFF, 0xF8, 0x60 | 0x09, (0 << 4) | (size_code << 1), 0x00, frames - 1])
    header += bytes([crc8(header)])
    samples = b"".join(((i * 97) & ((1 << (frame_bits - 1)) - 1)).to_bytes(frame_bits // 8, "big") for i in range(frames))
    frame = header + bytes([0x02]) + samples
    frame += struct.pack(">H", crc16(frame))
    return stream + frame

put("flac", "seed_16bit.flac", flac())
put("flac", "seed_24bit.flac", flac(24, 24))
put("flac", "silence_header_disagrees.flac", flac(16, 24))
put("flac", "shift_header_8bit_frames_24.flac", flac(8, 24))


# ------------------------------------------------------------------ Scala scales and keyboard mappings
put("scl", "seed_12tet.scl", "! 12.scl\n12 equal\n 12\n!\n" + "".join(" %d.0\n" % (100 * i) for i in range(1, 13)))
put("scl", "seed_ratios.scl", "! ji.scl\njust\n 7\n!\n 9/8\n 5/4\n 4/3\n 3/2\n 5/3\n 15/8\n 2/1\n")
put("scl", "degenerate_period_zero.scl", "! s\nx\n 1\n!\n 1/1\n")
put("scl", "degenerate_negative_period.scl", "! s\nx\n 1\n!\n -100.0\n")
put("scl", "degenerate_nan.scl", "! s\nx\n 2\n!\n nan\n 1200.0\n")
put("scl", "degenerate_utf16.scl", b"\xff\xfe" + "! s\nx\n 1\n!\n 2/1\n".encode("utf-16-le"))
put("kbm", "seed_identity.kbm", "! map\n12\n0\n127\n60\n69\n440.0\n12\n" + "".join("%d\n" % i for i in range(12)))
put("kbm", "seed_gaps.kbm", "! map\n7\n0\n127\n60\n69\n440.0\n12\n0\n2\n4\nx\n7\n9\n11\n")
put("kbm", "huge_degree.kbm", "! map\n1\n0\n127\n60\n69\n440.0\n1\n2147483647\n")
put("kbm", "nan_frequency.kbm", "! map\n12\n0\n127\n60\n69\nnan\n12\n" + "".join("%d\n" % i for i in range(12)))


# ------------------------------------------------------------------ standard MIDI files
def midi(division, track, fmt=0):
    return b"MThd" + struct.pack(">IHHH", 6, fmt, 1, division) + b"MTrk" + struct.pack(">I", len(track)) + track

NOTE = bytes([0x00, 0x90, 69, 100, 0x60, 0x80, 69, 0, 0x00, 0xFF, 0x2F, 0x00])
put("midi", "seed_one_note.mid", midi(960, NOTE))
put("midi", "seed_running_status.mid", midi(96, bytes([0, 0x90, 60, 100, 10, 62, 100, 10, 60, 0, 0, 62, 0, 0, 0xFF, 0x2F, 0])))
put("midi", "seed_smpte.mid", midi(0xE728, NOTE))
put("midi", "hang_huge_delta.mid", midi(960, bytes([0xFF, 0xFF, 0xFF, 0x7F, 0x90, 69, 100, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 69, 0, 0, 0xFF, 0x2F, 0])))
put("midi", "hang_smpte_zero_ticks.mid", midi(0xE700, NOTE))
put("midi", "hang_zero_division.mid", midi(0, NOTE))
put("midi", "quadratic_20k_notes_one_tick.mid",
    midi(960, b"".join(bytes([0, 0x90, i % 128, 100]) for i in range(20000)) + bytes([0, 0xFF, 0x2F, 0])))
