#!/usr/bin/env python3
"""Turns scenario scripts into seed inputs for the module fuzz target.

    fuzz/make_seeds.py OUT_DIR SCRIPT.scn...

Each script's statements that drive the module (start, new, open, init,
close, use, set, poke, notify, ctrl, advance, idle, process, clock,
idle-interval, pin-count) become the byte operations of fuzz/EventDriver.h;
expectations are dropped. The seeds in fuzz/corpus/modules were made with
    fuzz/make_seeds.py fuzz/corpus/modules scenarios/rotaflux/*.scn scenarios/holdmeter/*.scn
and are checked in, so neither the build nor the test needs Python.
"""
import os
import shlex
import struct
import sys

# Operation codes, in the order of the Op enumeration (DO_...) of EventDriver.cpp.
(OP_NEW, OP_START, OP_OPEN, OP_INIT, OP_CLOSE, OP_SELECT, OP_SET, OP_POKE, OP_NOTIFY, OP_CTRL,
 OP_ADVANCE, OP_IDLE, OP_CLOCK, OP_GUI_RAW, OP_AUDIO_RAW, OP_PROCESS, OP_EVENT) = range(17)

FLOAT, INT = "f", "i"
PINS = {
    "rv_Rotaflux": [("Mouse Down", "out", INT), ("Animation Position", "in", FLOAT),
                    ("Increment", "in", FLOAT), ("Animation Position", "out", FLOAT),
                    ("Mode", "in", INT), ("Infinite ?", "in", INT)],
    "rv_Holdmeter": [("Mouse Down", "out", INT), ("Bool input", "in", INT),
                     ("Click Duration (ms)", "in", FLOAT), ("Mode", "in", INT),
                     ("Maximum Duration (ms)", "in", FLOAT), ("Output", "out", FLOAT),
                     ("Delay (ms)", "in", FLOAT)],
}
MAX_LIVE = 4


def pin_index(pins, words):
    if words[0].lstrip("-").isdigit():
        return int(words[0]), words[1:]
    name = words[0]
    direction = words[1] if len(words) > 1 and words[1] in ("in", "out") else None
    rest = words[2:] if direction else words[1:]
    for i, (n, d, _) in enumerate(pins):
        if n == name and (direction is None or d == direction):
            return i, rest
    raise ValueError("no pin " + name)


def value_bytes(kind, text):
    text = text.lower()
    if kind == FLOAT:
        value = {"nan": float("nan"), "inf": float("inf"), "-inf": float("-inf")}.get(text)
        if value is None:
            value = float(text)
        return bytes([0x80]) + struct.pack("<f", value)
    return bytes([0x80]) + struct.pack("<i", int(float(text)))


def convert(path):
    module, interval, pin_count = None, 10, 0
    body = bytearray()
    names = []  # live instances, in the order the driver lists them
    for raw in open(path):
        line = raw.split("#", 1)[0].strip()
        if not line:
            continue
        words = shlex.split(line)
        op, args = words[0], words[1:]
        try:
            if op == "module":
                module = args[0]
            elif op == "idle-interval":
                interval = max(1, min(16, int(args[0])))
            elif op == "pin-count":
                pin_count = int(args[0]) % 4
            elif op in ("new", "start"):
                if len(names) >= MAX_LIVE:
                    continue
                names.append(args[0])
                body.append(OP_START if op == "start" else OP_NEW)
            elif op == "use":
                body += bytes([OP_SELECT, names.index(args[0])])
            elif op == "open":
                body.append(OP_OPEN)
            elif op == "init":
                body += bytes([OP_INIT, int(args[0]) & 0xFF if args else 0])
            elif op == "close":
                body.append(OP_CLOSE)
            elif op in ("set", "poke"):
                pins = PINS[module]
                index, rest = pin_index(pins, args)
                body += bytes([OP_SET if op == "set" else OP_POKE, index])
                body += value_bytes(pins[index][2], rest[0])
            elif op == "notify":
                index, _ = pin_index(PINS[module], args)
                body += bytes([OP_NOTIFY, index & 0xFF])
            elif op == "ctrl":
                body += bytes([OP_CTRL, {"up": 0, "down": 1, "pressed": 2}[args[0]]])
            elif op == "advance":
                ms = int(args[0])
                while ms > 0:
                    step = min(ms, 4095)
                    body += bytes([OP_ADVANCE]) + struct.pack("<H", step)
                    ms -= step
            elif op == "idle":
                count = int(args[0]) if args else 1
                while count > 0:
                    body += bytes([OP_IDLE, min(count, 4) - 1])
                    count -= 4
            elif op == "process":
                body += bytes([OP_PROCESS, (int(args[0]) - 1) % 4 if args else 0])
            elif op == "clock":
                body += bytes([OP_CLOCK, 4]) + struct.pack("<i", int(args[0]))
        except (ValueError, IndexError, KeyError):
            continue  # a statement this seed cannot say; the rest still helps
    if module not in PINS:
        return None
    header = bytes([0 if module == "rv_Rotaflux" else 1, (interval - 1) % 16, pin_count])
    return header + bytes(body)


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    for path in sys.argv[2:]:
        seed = convert(path)
        if seed is None:
            continue
        parts = os.path.normpath(path).split(os.sep)
        name = "-".join(parts[-2:]).replace(".scn", "")
        with open(os.path.join(out, name), "wb") as f:
            f.write(seed)
        print(f"{name}: {len(seed)} bytes")


if __name__ == "__main__":
    main()
