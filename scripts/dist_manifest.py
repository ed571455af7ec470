#!/usr/bin/env python3
"""Collects the shipped .sem files of a win32 build into a release folder.

    scripts/dist_manifest.py [--build build/win32] [--dist dist] [--expect-version X.Y.Z]

Copies every module library that BUILD/shipped_modules.txt lists (the
modules made with se_add_module ... SHIPPED) into DIST and writes
  DIST/SHA256SUMS     one "<sha256>  <file>" line per file, as sha256sum -c reads;
  DIST/manifest.json  per file: name, version (from its version resource), size,
                      exports, imports (per DLL) and sha256.
Everything is read from the files themselves (a small PE reader, no objdump),
so the manifest describes exactly the bytes shipped. Exits 1 naming the file
when a .sem is not a PE32 DLL, has no version resource, or (with
--expect-version) carries another version; 2 when there is nothing to ship.
"""

import argparse
import hashlib
import json
import shutil
import struct
import sys
from pathlib import Path


class PeError(Exception):
    pass


class Pe:
    """The parts of a PE32 image that the manifest reports."""

    def __init__(self, data: bytes):
        self.data = data
        if data[:2] != b"MZ":
            raise PeError("not an MZ executable")
        (pe,) = struct.unpack_from("<I", data, 0x3C)
        if data[pe : pe + 4] != b"PE\0\0":
            raise PeError("no PE signature")
        machine, sections, _, _, _, optional_size, characteristics = struct.unpack_from(
            "<HHIIIHH", data, pe + 4
        )
        optional = pe + 24
        if machine != 0x14C or struct.unpack_from("<H", data, optional)[0] != 0x10B:
            raise PeError("not a PE32 i386 image")
        if not characteristics & 0x2000:
            raise PeError("not a DLL")
        (directory_count,) = struct.unpack_from("<I", data, optional + 92)
        self.directories = [
            struct.unpack_from("<II", data, optional + 96 + 8 * i) for i in range(directory_count)
        ]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            size, rva, raw_size, raw = struct.unpack_from("<IIII", data, table + 40 * i + 8)
            self.sections.append((rva, max(size, raw_size), raw))

    def offset(self, rva: int) -> int:
        for start, size, raw in self.sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise PeError(f"address 0x{rva:x} is in no section")

    def text(self, rva: int) -> str:
        at = self.offset(rva)
        return self.data[at : self.data.index(b"\0", at)].decode("ascii")

    def directory(self, index: int):
        return self.directories[index] if index < len(self.directories) else (0, 0)

    def exports(self) -> list:
        rva, size = self.directory(0)
        if not size:
            return []
        at = self.offset(rva)
        (names,) = struct.unpack_from("<I", self.data, at + 24)
        (names_rva,) = struct.unpack_from("<I", self.data, at + 32)
        table = self.offset(names_rva)
        return sorted(
            self.text(struct.unpack_from("<I", self.data, table + 4 * i)[0]) for i in range(names)
        )

    def imports(self) -> dict:
        rva, size = self.directory(1)
        result = {}
        if not size:
            return result
        at = self.offset(rva)
        while True:
            lookup, _, _, name, thunks = struct.unpack_from("<IIIII", self.data, at)
            if not name:
                break
            functions = []
            entry = self.offset(lookup or thunks)
            while True:
                (value,) = struct.unpack_from("<I", self.data, entry)
                if not value:
                    break
                if value & 0x80000000:
                    functions.append(f"#{value & 0xFFFF}")
                else:
                    functions.append(self.text(value + 2))  # past the hint
                entry += 4
            result[self.text(name)] = sorted(functions)
            at += 20
        return result

    def version_strings(self) -> dict:
        """The StringFileInfo texts of the first version resource (type 16)."""
        rva, size = self.directory(2)
        if not size:
            return {}
        root = self.offset(rva)

        def entries(directory):
            named, numbered = struct.unpack_from("<HH", self.data, directory + 12)
            for i in range(named + numbered):
                yield struct.unpack_from("<II", self.data, directory + 16 + 8 * i)

        def first_leaf(offset):
            while offset & 0x80000000:
                offset = next(entries(root + (offset & 0x7FFFFFFF)))[1]
            return struct.unpack_from("<II", self.data, root + offset)

        for ident, offset in entries(root):
            if ident == 16:
                data_rva, data_size = first_leaf(offset)
                return parse_version_info(self.data, self.offset(data_rva), data_size)
        return {}


def parse_version_info(data: bytes, start: int, size: int) -> dict:
    """Walks a VS_VERSIONINFO block and returns its String key/value pairs."""
    strings = {}

    def align(at):
        return (at + 3) & ~3

    def block(at, end, depth):
        while at + 6 <= end:
            length, value_length, kind = struct.unpack_from("<HHH", data, at)
            if length == 0:
                break
            key_end = at + 6
            while data[key_end : key_end + 2] != b"\0\0":
                key_end += 2
            key = data[at + 6 : key_end].decode("utf-16-le")
            value_at = align(key_end + 2)
            if depth == 3:  # a String: value_length counts UTF-16 units
                raw = data[value_at : value_at + 2 * value_length]
                strings[key] = raw.decode("utf-16-le").rstrip("\0")
            else:
                children = align(value_at + (value_length * (2 if kind == 1 else 1)))
                if depth == 0 or key == "StringFileInfo" or depth == 2:
                    block(children, at + length, depth + 1)
            at = align(at + length)

    block(start, start + size, 0)
    return strings


def describe(path: Path, expect_version):
    data = path.read_bytes()
    try:
        pe = Pe(data)
        strings = pe.version_strings()
        exports, imports = pe.exports(), pe.imports()
    except (PeError, struct.error, ValueError, IndexError, StopIteration) as e:
        raise PeError(f"{path}: {e}") from None
    version = strings.get("FileVersion")
    if not version:
        raise PeError(f"{path}: no version resource with a FileVersion")
    if expect_version and version != expect_version:
        raise PeError(f"{path}: version {version}, expected {expect_version}")
    return {
        "name": path.name,
        "module": strings.get("ProductName", ""),
        "version": version,
        "maker": strings.get("CompanyName", ""),
        "size": len(data),
        "sha256": hashlib.sha256(data).hexdigest(),
        "exports": exports,
        "imports": imports,
    }


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build/win32", type=Path)
    parser.add_argument("--dist", default="dist", type=Path)
    parser.add_argument("--expect-version")
    args = parser.parse_args()

    # The shipped modules as the build lists them (se_add_module ... SHIPPED).
    listed = args.build / "shipped_modules.txt"
    sems = sorted(Path(line) for line in listed.read_text().splitlines()) if listed.is_file() else []
    if not sems:
        print(f"dist_manifest: {listed} lists no module: build the win32 preset first",
              file=sys.stderr)
        return 2
    for sem in sems:
        if not sem.is_file():
            print(f"dist_manifest: {sem} was not built", file=sys.stderr)
            return 2
    try:
        files = [describe(sem, args.expect_version) for sem in sems]
    except PeError as e:
        print(f"dist_manifest: {e}", file=sys.stderr)
        return 1
    names = [f["name"] for f in files]
    if len(set(names)) != len(names):
        print(f"dist_manifest: two modules share a file name: {names}", file=sys.stderr)
        return 1

    args.dist.mkdir(parents=True, exist_ok=True)
    for sem in sems:
        shutil.copyfile(sem, args.dist / sem.name)
    (args.dist / "SHA256SUMS").write_text(
        "".join(f"{f['sha256']}  {f['name']}\n" for f in files), encoding="ascii"
    )
    manifest = json.dumps({"files": files}, indent=2, sort_keys=True) + "\n"
    (args.dist / "manifest.json").write_text(manifest, encoding="utf-8")
    for f in files:
        print(f"{args.dist / f['name']}: {f['module']} {f['version']}, {f['size']} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main())
