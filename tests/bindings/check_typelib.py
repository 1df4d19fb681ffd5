#!/usr/bin/env python3
"""Proves the VB6 type library against ko.h and the export table, as
oleaut32 reads it: the program after `--` loads the .tlb with LoadTypeLibEx
and prints every type and function (tests/bindings/typelib_dump.cpp).

Each of the 43 functions must be in the module in ordinal order, call ko.dll
at the entry of its own name with stdcall, return a 32-bit integer and take
ko.h's parameters by name and type (32-bit integers and handles as long,
doubles, ANSI text, POINT and RECT by reference, the HSL outputs in and out),
pushing the words the table gives.

    check_typelib.py ROOT -- DUMP-COMMAND...
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_bindings import header, table  # noqa: E402

TYPES = {
    "int32_t": ("I4", "in"), "uint32_t": ("I4", "in"), "COLORREF": ("I4", "in"),
    "HDC": ("I4", "in"), "HFONT": ("I4", "in"), "double": ("R8", "in"),
    "const char*": ("LPSTR", "in"), "const POINT*": ("PTR(KoPoint)", "in"),
    "const RECT*": ("PTR(KoRect)", "in"), "double*": ("PTR(R8)", "in+out"),
}
WORDS = {"R8": 2}


def version(root):
    import re
    text = open(os.path.join(root, "CMakeLists.txt")).read()
    return "%s.%s" % re.search(r"project\(ko VERSION (\d+)\.(\d+)", text).groups()


def main():
    if "--" not in sys.argv:
        raise SystemExit(__doc__)
    split = sys.argv.index("--")
    root, command = sys.argv[1], sys.argv[split + 1:]
    run = subprocess.run(command, capture_output=True, text=True)
    lines = run.stdout.splitlines()
    if run.returncode != 0:
        print("FAULT: the reader failed (%d): %s" % (run.returncode, "\n".join(lines[:3]) or run.stderr[-500:]))
        return 1
    faults = []
    expected_head = [
        "library KoEffects %s win32" % version(root),
        "struct KoPoint x:I4 y:I4",
        "struct KoRect Left:I4 Top:I4 Right:I4 Bottom:I4",
        "module ko 43",
    ]
    head = [line for line in lines if not line.startswith(("function ", "help "))]
    if head != expected_head:
        faults.append("types %s, expected %s" % (head, expected_head))
    functions = [line.split(" ") for line in lines if line.startswith("function ")]
    helps = {line.split(" ")[1]: line.split(" ", 2)[2] if line.count(" ") >= 2 else "" for line in lines
             if line.startswith("help ")}
    rows, prototypes = table(root), header(root)
    if [f[1] for f in functions] != [name for _, name, _ in rows]:
        faults.append("the module's functions are not the 43 exports in ordinal order: %s" % [f[1] for f in functions])
    for (ordinal, name, words), fields in zip(rows, functions):
        _, declared, dll, entry, convention, result = fields[:6]
        if (dll, entry) != ("ko.dll", name):
            faults.append("%s calls %s!%s, expected ko.dll!%s" % (name, dll, entry, name))
        if convention != "stdcall":
            faults.append("%s is %s, expected stdcall" % (name, convention))
        if result != "I4":
            faults.append("%s returns %s, expected I4" % (name, result))
        params = [p.split(":") for p in fields[6:]]
        c_params = prototypes[name]
        if [p[0] for p in params] != [n for _, n in c_params]:
            faults.append("%s parameters %s, ko.h has %s" % (name, [p[0] for p in params], [n for _, n in c_params]))
            continue
        for (pname, ptype, flags), (c_type, _) in zip(params, c_params):
            if (ptype, flags) != TYPES[c_type]:
                faults.append("%s %s is %s (%s), expected %s (%s) for %s" % (name, pname, ptype, flags, *TYPES[c_type], c_type))
        pushed = sum(WORDS.get(p[1], 1) for p in params)
        if pushed != words:
            faults.append("%s pushes %d words, the table says %d" % (name, pushed, words))
        if not helps.get(name, "").startswith("%d. " % ordinal):
            faults.append("%s has help text %r" % (name, helps.get(name)))
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        print("type library: 43 functions of ko.dll agree with the export table and ko.h")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
