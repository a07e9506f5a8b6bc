#!/usr/bin/env python3
"""Checks a compiled help file: every page named in the project is stored in it
with some content, every link between the pages leads to a stored page, and
its system record names the expected default topic and title. Reads the CHM (ITSF) directory directly, so no CHM tools are needed.

Usage: check_chm.py <file.chm> <project.hhp> [--list]"""
import os
import re
import struct
import sys


def ReadEncInt(data, pos):
    # Directory numbers: 7 bits per byte, most significant first, high bit = more.
    value = 0
    while True:
        byte = data[pos]
        pos += 1
        value = (value << 7) | (byte & 0x7F)
        if byte < 0x80:
            return value, pos


def ReadDirectory(chm):
    if chm[:4] != b"ITSF":
        raise ValueError("not a CHM file (no ITSF signature)")
    version, headerLength = struct.unpack_from("<II", chm, 4)
    dirOffset, dirLength = struct.unpack_from("<QQ", chm, 0x48)
    if version >= 3:
        contentOffset = struct.unpack_from("<Q", chm, 0x58)[0]
    else:
        contentOffset = dirOffset + dirLength
    if chm[dirOffset:dirOffset + 4] != b"ITSP":
        raise ValueError("directory header ITSP missing")
    itspLength, = struct.unpack_from("<I", chm, dirOffset + 8)
    chunkSize, = struct.unpack_from("<I", chm, dirOffset + 0x10)
    chunkCount, = struct.unpack_from("<I", chm, dirOffset + 0x2C)
    entries = {}
    for index in range(chunkCount):
        start = dirOffset + itspLength + index * chunkSize
        chunk = chm[start:start + chunkSize]
        if chunk[:4] != b"PMGL":
            continue  # index chunks (PMGI) only speed up look-ups
        freeSpace, = struct.unpack_from("<I", chunk, 4)
        pos, end = 0x14, chunkSize - freeSpace
        while pos < end:
            nameLength, pos = ReadEncInt(chunk, pos)
            name = chunk[pos:pos + nameLength].decode("utf-8")
            pos += nameLength
            section, pos = ReadEncInt(chunk, pos)
            offset, pos = ReadEncInt(chunk, pos)
            length, pos = ReadEncInt(chunk, pos)
            entries[name] = (section, offset, length)
    return entries, contentOffset


def ReadSystemRecords(chm, entries, contentOffset):
    section, offset, length = entries["/#SYSTEM"]
    if section != 0:
        raise ValueError("#SYSTEM is not stored uncompressed")
    data = chm[contentOffset + offset:contentOffset + offset + length]
    records, pos = {}, 4  # after the version word
    while pos + 4 <= len(data):
        code, size = struct.unpack_from("<HH", data, pos)
        records[code] = data[pos + 4:pos + 4 + size].split(b"\0")[0].decode("latin-1")
        pos += 4 + size
    return records


def ReadProject(path):
    options, files, sectionName = {}, [], ""
    with open(path, encoding="latin-1") as project:
        for line in project:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                sectionName = line[1:-1].upper()
            elif line and sectionName == "OPTIONS" and "=" in line:
                key, value = line.split("=", 1)
                options[key.strip().lower()] = value.strip()
            elif line and sectionName == "FILES":
                files.append(line)
    return options, files


def LinkedPages(projectDir, files):
    # Local links of the project's pages; external and in-page links are skipped.
    for name in files:
        if not name.lower().endswith((".htm", ".html")):
            continue
        with open(os.path.join(projectDir, name), encoding="latin-1") as page:
            for target in re.findall(r'(?:href|src)="([^"#:]+)', page.read(), re.IGNORECASE):
                yield name, target


def main(argv):
    if len(argv) < 3:
        print(__doc__)
        return 2
    with open(argv[1], "rb") as f:
        chm = f.read()
    options, files = ReadProject(argv[2])
    try:
        entries, contentOffset = ReadDirectory(chm)
    except (ValueError, struct.error) as error:
        print("FAIL:", argv[1], "-", error)
        return 1
    if "--list" in argv:
        for name, (section, offset, length) in sorted(entries.items()):
            print(f"{section} {length:8d} {name}")
    problems = []
    for name in files + [options.get("contents file", ""), options.get("index file", "")]:
        entry = entries.get("/" + name.replace("\\", "/").lower()) or entries.get("/" + name)
        if entry is None:
            problems.append(f"{name} is missing from the help file")
        elif entry[2] == 0:
            problems.append(f"{name} is empty in the help file")
    for page, target in sorted(set(LinkedPages(os.path.dirname(os.path.abspath(argv[2])), files))):
        if "/" + target.lower() not in entries:
            problems.append(f"{page} links to {target}, which the help file does not hold")
    records = ReadSystemRecords(chm, entries, contentOffset)
    expected = {2: options.get("default topic"), 3: options.get("title")}
    for code, value in expected.items():
        if records.get(code) != value:
            problems.append(f"system record {code} is {records.get(code)!r}, expected {value!r}")
    for problem in problems:
        print("FAIL:", problem)
    if not problems:
        print(f"OK: {len(files)} files, default topic {records[2]!r}, title {records[3]!r}, "
              f"{len(entries)} directory entries, {len(chm)} bytes")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
