#!/usr/bin/env python3
"""Writes the seed inputs of fuzz/corpus/audio: the gain example's audio case.

    fuzz/make_audio_seeds.py fuzz/corpus/audio

Each seed starts one instance with all three audio pins ("Gain", "In",
"Out"), then sets "Gain" to values of the driver's float table (by index)
or to raw bits, processing one to four blocks after each, with an event or
an advance in between. The replay fills "In" and hashes "Out"
(EventDriver.cpp), so a difference in the arithmetic of two builds shows.
The seeds are checked in, so neither the build nor the test needs Python.
"""
import os
import struct
import sys

(OP_NEW, OP_START, OP_OPEN, OP_INIT, OP_CLOSE, OP_SELECT, OP_SET, OP_POKE, OP_NOTIFY, OP_CTRL,
 OP_ADVANCE, OP_IDLE, OP_CLOCK, OP_GUI_RAW, OP_AUDIO_RAW, OP_PROCESS, OP_EVENT) = range(17)
FLOAT_TABLE = 24  # entries of kFloats in EventDriver.cpp
RAW = [0x00000001, 0x007fffff, 0x00800000, 0x7f7fffff, 0x7f800001, 0xff800000, 0x3f800001,
       0xbf7fffff, 0x33d6bf95, 0x4b000001]


def set_gain(value):
    if isinstance(value, int):
        return bytes([OP_SET, 0, value])
    return bytes([OP_SET, 0, 0x80]) + struct.pack("<I", value[0])


def seed(values, step):
    out = bytes([0, 1 + step % 16, 3, OP_START])
    for i, v in enumerate(values):
        out += set_gain(v) + bytes([OP_PROCESS, (i + step) % 4])
        if i % 3 == 1:
            out += bytes([OP_EVENT, (i * 8 + 7) % 256]) + struct.pack("<i", i)
        if i % 3 == 2:
            out += bytes([OP_ADVANCE, 10 + i, 0, OP_IDLE, 0])
    return out


def main():
    folder = sys.argv[1]
    os.makedirs(folder, exist_ok=True)
    seeds = [[(f + k) % FLOAT_TABLE for k in range(0, FLOAT_TABLE, 5)] for f in range(FLOAT_TABLE)]
    seeds += [[(r,), 3, (RAW[(i + 1) % len(RAW)],), 8] for i, r in enumerate(RAW)]
    for n, values in enumerate(seeds):
        with open(os.path.join(folder, "gain-%02d" % n), "wb") as f:
            f.write(seed(values, n))


main()
