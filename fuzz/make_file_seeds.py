#!/usr/bin/env python3
"""Writes the seed inputs of the file readers' and audio modules' fuzz targets.

    fuzz/make_file_seeds.py wav|image|dispatch OUT_DIR

wav:      one small WAV of each format the reader takes (integer PCM of 8, 16,
          24 and 32 bits, float of 32 and 64 bits, plain and extensible, mono
          and stereo), one with a chunk of odd size before the data, and the
          16-bit ramp the audio scenarios read (scenarios/audio/ramp16.wav).
image:    libraries, programs and objects built here with the system's
          compilers from a two-function source (32-bit ELF shared object,
          program and object, 64-bit ELF shared object, 32-bit PE DLL and
          program), stripped, each a few KB.
dispatch: byte operations of fuzz/EventDriver.h in its audio mode: start,
          fill buffers, process, pin changes, events, block sizes, close.
The seeds in fuzz/corpus/{wav,image,gain,testmodule_audio,probe} were made
with it and are checked in, so neither the build nor the test needs Python
or the compilers. The probe report and host profile seeds are reports
se_probe wrote (docs/testing.md).
"""
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

PCM, FLOAT, EXTENSIBLE = 1, 3, 0xFFFE


def samples(frames, channels):
    return [[math.sin(2 * math.pi * (f + 3 * c) / frames) * 0.9 for c in range(channels)]
            for f in range(frames)]


def encode(value, fmt, bits):
    if fmt == FLOAT:
        return struct.pack("<f" if bits == 32 else "<d", value)
    if bits == 8:
        return struct.pack("<B", max(0, min(255, int(round(value * 127 + 128)))))
    full = (1 << (bits - 1)) - 1
    v = int(round(value * full)) & ((1 << bits) - 1)
    return v.to_bytes(bits // 8, "little")


def wav(fmt, bits, channels, frames=16, rate=44100, extensible=False, extra_chunk=False):
    data = b"".join(encode(v, fmt, bits) for frame in samples(frames, channels) for v in frame)
    block = channels * bits // 8
    if extensible:
        guid = struct.pack("<H", fmt) + b"\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71"
        body = struct.pack("<HHIIHHHHI", EXTENSIBLE, channels, rate, rate * block, block, bits,
                           22, bits, (1 << channels) - 1) + guid
    else:
        body = struct.pack("<HHIIHH", fmt, channels, rate, rate * block, block, bits)
    chunks = b"fmt " + struct.pack("<I", len(body)) + body
    if extra_chunk:
        chunks += b"LIST" + struct.pack("<I", 5) + b"INFOx" + b"\x00"  # odd size, padded
    if fmt == FLOAT and not extensible:
        chunks += b"fact" + struct.pack("<II", 4, frames)
    chunks += b"data" + struct.pack("<I", len(data)) + data + (b"\x00" if len(data) & 1 else b"")
    return b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks


def wav_seeds(out):
    for bits in (8, 16, 24, 32):
        for channels in (1, 2):
            write(out, "pcm%d_%dch.wav" % (bits, channels), wav(PCM, bits, channels))
        write(out, "ext_pcm%d.wav" % bits, wav(PCM, bits, 2, extensible=True))
    for bits in (32, 64):
        for channels in (1, 2):
            write(out, "float%d_%dch.wav" % (bits, channels), wav(FLOAT, bits, channels))
        write(out, "ext_float%d.wav" % bits, wav(FLOAT, bits, 1, extensible=True))
    write(out, "pcm8_odd_chunk.wav", wav(PCM, 8, 1, frames=15, extra_chunk=True))
    write(out, "pcm16_8000hz.wav", wav(PCM, 16, 1, rate=8000))
    shutil.copy(os.path.join(ROOT, "scenarios", "audio", "ramp16.wav"), os.path.join(out, "ramp16.wav"))


SOURCE = "int se_seed_value(int x) { return x * 3 + 1; }\nint start(void) { return 0; }\n"
LIBRARY = "int se_seed_value(int x) { return x * 3 + 1; }\nint se_seed_other(void) { return 7; }\n"


def image_seeds(out):
    tmp = tempfile.mkdtemp()
    try:
        lib = os.path.join(tmp, "lib.c")
        prog = os.path.join(tmp, "prog.c")
        open(lib, "w").write(LIBRARY)
        open(prog, "w").write(SOURCE)
        small = ["-Wl,-z,noseparate-code", "-Wl,-z,max-page-size=16"]
        builds = [
            ("elf32.so", ["clang", "-m32", "-shared", "-fPIC", "-nostdlib", "-s", "-Os", lib] + small),
            ("elf64.so", ["clang", "-m64", "-shared", "-fPIC", "-nostdlib", "-s", "-Os", lib] + small),
            ("elf32_pie", ["clang", "-m32", "-fPIE", "-pie", "-nostdlib", "-s", "-Os",
                           "-Wl,-e,start", prog] + small),
            ("elf32.o", ["clang", "-m32", "-c", "-Os", lib]),
            ("pe32.dll", ["i686-w64-mingw32-gcc", "-shared", "-nostdlib", "-s", "-Os", lib,
                          "-Wl,--export-all-symbols"]),
            ("pe32.exe", ["i686-w64-mingw32-gcc", "-nostdlib", "-s", "-Os", "-Wl,-e,_start", prog]),
        ]
        for name, command in builds:
            target = os.path.join(out, name)
            subprocess.run(command + ["-o", target], check=True, cwd=tmp)
    finally:
        shutil.rmtree(tmp)


# Operation codes of fuzz/EventDriver.cpp, the audio mode's two after the rest.
(NEW, START, OPEN, INIT, CLOSE, SELECT, SET, POKE, NOTIFY, CTRL, ADVANCE, IDLE, CLOCK, GUI_RAW,
 AUDIO_RAW, PROCESS, EVENT, FILL, BLOCK_SIZE) = range(19)
HOST_PIN_COUNT = 4  # byte 2: the host answers with the module's own count


def i32(v):
    return list(struct.pack("<i", v))


def f32(v):
    return list(struct.pack("<f", v))


def dispatch_seeds(out):
    head = [0, 9, HOST_PIN_COUNT]
    fill = lambda pin, shape, pick: [FILL, pin, shape, pick]
    seeds = {
        "process": head + [START] + fill(0, 0, 2) + fill(1, 0, 3) + [PROCESS, 0, PROCESS, 3, CLOSE],
        "pins": head + [START] + sum([[SET, p, k] for p in range(6) for k in (2, 3, 13)], []) +
        fill(0, 1, 3) + [PROCESS, 1, POKE, 0, 8, PROCESS, 0, NOTIFY, 1, CLOSE],
        "blocks": head + [BLOCK_SIZE, 0, 0, START] + fill(0, 2, 3) + [PROCESS, 3, BLOCK_SIZE, 255,
                  3, PROCESS, 0, BLOCK_SIZE, 0, 255, PROCESS, 0, CLOSE],
        "events": head + [START, EVENT, 0] + i32(0) + [PROCESS, 0, EVENT, 8] + i32(1) +
        [EVENT, 7] + i32(2) + [PROCESS, 1, EVENT, 16] + i32(0x12345) + [PROCESS, 0, CLOSE],
        "audio_raw": head + [START, AUDIO_RAW, 2] + i32(0) + i32(0) + f32(48000.0) + [0] +
        [AUDIO_RAW, 3] + i32(0) + i32(32) + f32(0.0) + [0, PROCESS, 1, AUDIO_RAW, 0xFF] + i32(1) +
        i32(2) + f32(1.0) + [1, PROCESS, 0, CLOSE],
        "two": head + [START] + fill(0, 0, 3) + [START] + fill(0, 0, 2) + [PROCESS, 0, SELECT, 0,
                  PROCESS, 0, ADVANCE, 100, 0, IDLE, 2, CLOSE, SELECT, 0, CLOSE],
        "no_pins": [0, 9, 0, START] + fill(0, 0, 2) + [PROCESS, 1, SET, 0, 3, PROCESS, 0, CLOSE],
        "unopened": head + [NEW, PROCESS, 0, INIT, 0, OPEN] + fill(0, 0, 21) + [PROCESS, 0,
                    FILL, 1, 0, 22, PROCESS, 0, CLOSE],
    }
    for name, ops in seeds.items():
        write(out, name, bytes(ops))


def write(out, name, data):
    with open(os.path.join(out, name), "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("wav", "image", "dispatch"):
        sys.exit(__doc__)
    os.makedirs(sys.argv[2], exist_ok=True)
    sys.argv[2] = os.path.abspath(sys.argv[2])
    {"wav": wav_seeds, "image": image_seeds, "dispatch": dispatch_seeds}[sys.argv[1]](sys.argv[2])


if __name__ == "__main__":
    main()
