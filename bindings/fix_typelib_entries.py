#!/usr/bin/env python3
"""Gives every function of a type library's modules its DLL entry name.

widl (mingw-w64-tools 10, and Wine 8's) writes the string of entry("name")
from the wrong pointer, so every entry reads back as "#" and VB would look
for an export of that name. This rewrites the MSFT file: each module
function's name is added to the string segment and its entry made to point
at it. The entry names in our IDL are the functions' own names.

    fix_typelib_entries.py IN.tlb OUT.tlb
"""
import struct
import sys

TKIND_MODULE = 2
TYPEINFO_SIZE = 0x64
SEGMENTS = 15
STRING_SEGMENT = 8
NAME_SEGMENT = 7


def encode_string(text):
    data = struct.pack("<H", len(text)) + text.encode("ascii")
    return data + b"W" * (-len(data) % 4)


def fix(data):
    data = bytearray(data)
    if data[:4] != b"MSFT":
        raise SystemExit("not an MSFT type library")
    header = struct.unpack_from("<21i", data, 0)
    varflags, count = header[5], header[8]
    directory = 0x54 + (4 if varflags & 0x100 else 0) + 4 * count
    segments = [list(struct.unpack_from("<4i", data, directory + 16 * i)) for i in range(SEGMENTS)]
    strings_at, strings_size = segments[STRING_SEGMENT][:2]
    names_at = segments[NAME_SEGMENT][0]
    typeinfos = segments[0][0]

    def name_at(offset):
        length = data[names_at + offset + 8]
        return data[names_at + offset + 12:names_at + offset + 12 + length].decode("ascii")

    added = bytearray()
    patches = []  # (file offset of an entry field, its new string offset)
    for index in range(count):
        base = typeinfos + index * TYPEINFO_SIZE
        kind, records = struct.unpack_from("<2i", data, base)
        functions = struct.unpack_from("<i", data, base + 0x18)[0] & 0xFFFF
        variables = struct.unpack_from("<i", data, base + 0x18)[0] >> 16
        if kind & 0xF != TKIND_MODULE:
            continue
        block = struct.unpack_from("<i", data, records)[0]
        position = records + 4
        for function in range(functions):
            info, = struct.unpack_from("<i", data, position)
            flags_and_callconv, = struct.unpack_from("<i", data, position + 16)
            size = info & 0xFFFF
            # Three optional words or more hold the entry; bit 13 marks an ordinal.
            if size >= 0x24 and not flags_and_callconv & 0x2000:
                name_offset, = struct.unpack_from(
                    "<i", data, records + 4 + block + 4 * (functions + variables + function))
                patches.append((position + 0x20, strings_size + len(added)))
                added += encode_string(name_at(name_offset))
            position += size
    if not patches:
        return bytes(data)
    insert_at = strings_at + strings_size
    for offset, value in patches:
        struct.pack_into("<i", data, offset, value)
    # Everything after the string segment moves by the added length: the
    # other segments and the typeinfos' records.
    shift = len(added)
    for i, segment in enumerate(segments):
        if i == STRING_SEGMENT:
            segment[1] += shift
        elif segment[0] >= insert_at:
            segment[0] += shift
        struct.pack_into("<4i", data, directory + 16 * i, *segment)
    for index in range(count):
        base = typeinfos + index * TYPEINFO_SIZE
        records, = struct.unpack_from("<i", data, base + 4)
        if records >= insert_at:
            struct.pack_into("<i", data, base + 4, records + shift)
    return bytes(data[:insert_at] + added + data[insert_at:])


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    with open(sys.argv[1], "rb") as source:
        fixed = fix(source.read())
    with open(sys.argv[2], "wb") as out:
        out.write(fixed)


if __name__ == "__main__":
    main()
