#!/usr/bin/env python3
"""Proves the interface of the 32-bit ko.dll from its files.

The product can't be loaded on this machine, so this reads the PE image
itself and the library's object files:

  * exports: exactly the names of exports/ko.def, undecorated, each at the
    ordinal of the export table, and nothing else; module name "ko.dll";
  * argument words: each export's stdcall symbol in the objects is
    decorated _name@N with N = 4 * the words of the table;
  * imports: system DLLs only (the runtimes are linked in);
  * version resource: file and product version 1.2.0.0, texts "1.02";
  * a 32-bit x86 DLL with an entry point.

Exit status 0 when everything holds; otherwise each fault is printed.
"""
import argparse
import re
import struct
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "gdi32.dll", "user32.dll", "msvcrt.dll"}
IMAGE_FILE_MACHINE_I386 = 0x14C
IMAGE_FILE_DLL = 0x2000
RT_VERSION = 16


class Image:
    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("not an MZ image")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE signature")
        (self.machine, sections, _, _, _, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        self.magic = struct.unpack_from("<H", data, optional)[0]
        self.entry_point = struct.unpack_from("<I", data, optional + 16)[0]
        if self.magic == 0x10B:
            directories = optional + 96
        elif self.magic == 0x20B:
            directories = optional + 112
        else:
            raise ValueError("unknown optional header")
        count = struct.unpack_from("<I", data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(count)]
        table = optional + optional_size
        self.sections = []
        for i in range(sections):
            name, vsize, vaddr, rsize, raddr = struct.unpack_from("<8sIIII", data, table + 40 * i)
            self.sections.append((vaddr, max(vsize, rsize), raddr, rsize))

    def offset(self, rva):
        for vaddr, size, raddr, rsize in self.sections:
            if vaddr <= rva < vaddr + size:
                if rva - vaddr >= rsize:
                    raise ValueError("address %#x has no file data" % rva)
                return raddr + rva - vaddr
        raise ValueError("address %#x is in no section" % rva)

    def u16(self, rva):
        return struct.unpack_from("<H", self.data, self.offset(rva))[0]

    def u32(self, rva):
        return struct.unpack_from("<I", self.data, self.offset(rva))[0]

    def cstring(self, rva):
        start = self.offset(rva)
        end = self.data.index(b"\0", start)
        return self.data[start:end].decode("ascii")

    def exports(self):
        """(module name, {name: ordinal}, set of ordinals without a name)"""
        rva, size = self.directories[0]
        if not rva:
            return None, {}, set()
        (_, _, _, _, name_rva, base, functions, names, address_table, name_table,
         ordinal_table) = struct.unpack_from("<IIHHIIIIIII", self.data, self.offset(rva))
        by_name = {}
        named_indexes = set()
        for i in range(names):
            name = self.cstring(self.u32(name_table + 4 * i))
            index = self.u16(ordinal_table + 2 * i)
            by_name[name] = base + index
            named_indexes.add(index)
        unnamed = {base + i for i in range(functions)
                   if i not in named_indexes and self.u32(address_table + 4 * i) != 0}
        return self.cstring(name_rva), by_name, unnamed

    def imports(self):
        rva, _ = self.directories[1]
        dlls = []
        while rva:
            name_rva = struct.unpack_from("<IIIII", self.data, self.offset(rva))[3]
            if not name_rva:
                break
            dlls.append(self.cstring(name_rva))
            rva += 20
        return dlls

    def resource(self, type_id):
        """The data of the first resource of the given type, or None."""
        root, _ = self.directories[2]
        if not root:
            return None

        def entries(directory_rva):
            named, ids = struct.unpack_from("<HH", self.data, self.offset(directory_rva) + 12)
            for i in range(named + ids):
                ident, target = struct.unpack_from("<II", self.data, self.offset(directory_rva) + 16 + 8 * i)
                yield ident, target

        def first_leaf(target):
            while target & 0x80000000:
                target = next(iter(entries(root + (target & 0x7FFFFFFF))))[1]
            data_rva, size = struct.unpack_from("<II", self.data, self.offset(root + target))
            start = self.offset(data_rva)
            return self.data[start:start + size]

        for ident, target in entries(root):
            if ident == type_id:
                return first_leaf(target)
        return None


def version_strings(block):
    """Every String value of a VS_VERSIONINFO block, as {key: value}."""
    found = {}
    text = block.decode("utf-16-le", errors="replace")
    for key in ("FileVersion", "ProductVersion", "OriginalFilename"):
        match = re.search(key + "\0+([^\0]*)\0", text)
        if match:
            found[key] = match.group(1)
    return found


def read_table(path):
    table = {}
    with open(path) as lines:
        for line in lines:
            if line.startswith("#") or not line.strip():
                continue
            ordinal, name, words = line.split("\t")
            table[name] = (int(ordinal), int(words))
    return table


def read_def(path):
    entries = {}
    library = None
    with open(path) as lines:
        for line in lines:
            line = line.split(";")[0].strip()
            match = re.match(r'LIBRARY\s+"?([^"\s]+)"?', line)
            if match:
                library = match.group(1)
            match = re.match(r"(\w+)\s+@(\d+)", line)
            if match:
                entries[match.group(1)] = int(match.group(2))
    return library, entries


def decorated_symbols(nm, objects):
    output = subprocess.run([nm, "--defined-only", *objects], check=True, capture_output=True, text=True).stdout
    symbols = {}
    for line in output.splitlines():
        match = re.match(r"\S+\s+T\s+_(\w+)@(\d+)$", line)
        if match:
            symbols[match.group(1)] = int(match.group(2))
    return symbols


def check(args):
    faults = []
    table = read_table(args.table)
    library, listed = read_def(args.def_file)

    # The table itself: 43 names in case-insensitive alphabetical order.
    ordered = sorted(table, key=lambda name: name.lower())
    if [table[name][0] for name in ordered] != list(range(1, len(table) + 1)):
        faults.append("export table ordinals do not follow the case-insensitive order of the names")

    if library != "ko.dll":
        faults.append('module definition names library %r, not "ko.dll"' % library)
    for name, ordinal in listed.items():
        if name not in table:
            faults.append("%s is exported but not in the export table" % name)
        elif table[name][0] != ordinal:
            faults.append("%s has ordinal %d in the .def, %d in the table" % (name, ordinal, table[name][0]))
    if args.complete and set(listed) != set(table):
        faults.append("not exported yet: " + ", ".join(sorted(set(table) - set(listed))))

    with open(args.dll, "rb") as f:
        image = Image(f.read())
    if image.machine != IMAGE_FILE_MACHINE_I386 or image.magic != 0x10B:
        faults.append("not a 32-bit x86 image (machine %#x, magic %#x)" % (image.machine, image.magic))
    if not image.characteristics & IMAGE_FILE_DLL:
        faults.append("the image is not marked as a DLL")
    if not image.entry_point:
        faults.append("the DLL has no entry point")

    module, exported, unnamed = image.exports()
    if module != "ko.dll":
        faults.append('export directory names the module %r, not "ko.dll"' % module)
    if unnamed:
        faults.append("exports without a name at ordinals %s" % sorted(unnamed))
    for name, ordinal in exported.items():
        if name not in listed:
            faults.append("unexpected export %s (ordinal %d)" % (name, ordinal))
    for name, ordinal in listed.items():
        if name not in exported:
            faults.append("%s is missing from the DLL's exports" % name)
        elif exported[name] != ordinal:
            faults.append("%s is exported at ordinal %d, expected %d" % (name, exported[name], ordinal))

    symbols = decorated_symbols(args.nm, args.objects)
    for name in listed:
        if name not in table:
            continue
        words = table[name][1]
        if name not in symbols:
            faults.append("no stdcall symbol _%s@%d in the objects" % (name, 4 * words))
        elif symbols[name] != 4 * words:
            faults.append("%s removes %d bytes of arguments, the table says %d words (%d bytes)" %
                          (name, symbols[name], words, 4 * words))

    for dll in image.imports():
        if dll.lower() not in SYSTEM_DLLS:
            faults.append("imports %s, which is not a system DLL" % dll)

    block = image.resource(RT_VERSION)
    if block is None:
        faults.append("no version resource")
    else:
        signature = block.find(struct.pack("<I", 0xFEEF04BD))
        if signature < 0:
            faults.append("version resource has no fixed file info")
        else:
            file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<IIII", block, signature + 8)
            wanted = (0x00010002, 0x00000000)
            if (file_ms, file_ls) != wanted:
                faults.append("file version is %#x.%#x, expected 1.2.0.0" % (file_ms, file_ls))
            if (product_ms, product_ls) != wanted:
                faults.append("product version is %#x.%#x, expected 1.2.0.0" % (product_ms, product_ls))
        strings = version_strings(block)
        for key in ("FileVersion", "ProductVersion"):
            if strings.get(key) != "1.02":
                faults.append('version text %s is %r, expected "1.02"' % (key, strings.get(key)))
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dll", required=True)
    parser.add_argument("--objects", nargs="+", required=True)
    parser.add_argument("--table", required=True)
    parser.add_argument("--def", dest="def_file", required=True)
    parser.add_argument("--nm", default="i686-w64-mingw32-nm")
    parser.add_argument("--complete", action="store_true", help="every export of the table must be present")
    args = parser.parse_args()
    faults = check(args)
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        _, listed = read_def(args.def_file)
        print("ko.dll: %d exports with their ordinals and argument words; system imports only; version 1.2.0.0"
              % len(listed))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
