#!/usr/bin/env python3
"""Proves the VB and .NET declarations against the export table and ko.h,
declaration by declaration: ordinal order, names, parameter names and order,
types, and the argument words each removes (Long, String and ByRef one word,
Double two; LongPtr one on 32-bit, handles only, in the VBA7 branch of the
one VB module, which serves VB6 in its #Else branch; in C#, IntPtr, int,
uint, string and ref one word on 32-bit, double two, and every import
stdcall, with the exact name).

    check_bindings.py ROOT [KO.bas [Ko.cs]]
"""
import os
import re
import sys

WORDS = {"Long": 1, "LongPtr": 1, "String": 1, "Double": 2}
C_WORDS = {"int32_t": 1, "uint32_t": 1, "COLORREF": 1, "HDC": 1, "HFONT": 1, "double": 2}


def table(root):
    rows = []
    for line in open(os.path.join(root, "exports", "export_table.tsv")):
        if line.startswith("#") or not line.strip():
            continue
        ordinal, name, words = line.rstrip("\n").split("\t")
        rows.append((int(ordinal), name, int(words)))
    return sorted(rows)


def header(root):
    text = open(os.path.join(root, "src", "core", "ko.h")).read()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    blit = re.search(r"#define KO_BLIT_PARAMETERS(.*?)\n\n", text, re.S).group(1).replace("\\", " ")
    prototypes = {}
    for match in re.finditer(r"KO_API\s+(\w+)\s*\(([^)]*)\)\s*;", text):
        params = []
        for param in match.group(2).replace("KO_BLIT_PARAMETERS", blit).split(","):
            param = " ".join(param.split())
            found = re.match(r"(.*?)\s*(\w+)$", param)
            params.append((found.group(1).replace(" *", "*"), found.group(2)))
        prototypes[match.group(1)] = params
    return prototypes


def c_words(c_type):
    return 1 if c_type.endswith("*") else C_WORDS[c_type]


def branches(path):
    """The module's lines outside any #If, in its VBA7 branch and in its
    #Else branch; None when the #If, #Else and #End If do not balance."""
    parts = {"outside": [], "vba7": [], "else": []}
    where = "outside"
    for line in open(path, newline="").read().splitlines():
        if line.strip() == "#If VBA7 Then":
            if where != "outside":
                return None
            where = "vba7"
        elif line.strip() == "#Else":
            if where != "vba7":
                return None
            where = "else"
        elif line.strip() == "#End If":
            if where != "else":
                return None
            where = "outside"
        elif line.lstrip().startswith("#"):
            return None
        else:
            parts[where].append(line)
    return parts if where == "outside" else None


def declarations(lines, path):
    found = []
    pattern = re.compile(r'^Public Declare (PtrSafe )?Function (\w+) Lib "ko\.dll" \((.*)\) As Long$')
    for line in lines:
        if not line.startswith("Public Declare"):
            continue
        match = pattern.match(line)
        if not match:
            raise SystemExit("%s: cannot read: %s" % (path, line))
        params = []
        for part in match.group(3).split(", "):
            p = re.match(r"(ByVal|ByRef) (\w+) As (\w+)$", part)
            if not p:
                raise SystemExit("%s: cannot read parameter %r of %s" % (path, part, match.group(2)))
            params.append(p.groups())
        found.append((match.group(2), bool(match.group(1)), params))
    return found


def check_module(path, rows, prototypes):
    parts = branches(path)
    if parts is None:
        return ["%s: its #If VBA7 Then, #Else and #End If do not balance" % path]
    faults = []
    outside = "\n".join(parts["outside"])
    if "Public Declare" in outside:
        faults.append("%s: a declaration outside the #If VBA7 branches" % path)
    for name in ("KoPoint", "KoRect"):
        if "Public Type %s" % name not in outside:
            faults.append("%s: no type %s" % (path, name))
    for clash in ("Public Type RECT", "Public Type POINTAPI"):
        if clash in outside:
            faults.append("%s: %s clashes with a project's own" % (path, clash))
    return (faults + check(parts["vba7"], "%s (VBA7)" % path, True, rows, prototypes)
            + check(parts["else"], "%s (VB6)" % path, False, rows, prototypes))


def check(lines, path, wide, rows, prototypes):
    faults = []
    found = declarations(lines, path)
    if [name for name, _, _ in found] != [name for _, name, _ in rows]:
        faults.append("%s: the declarations are not the 43 exports in ordinal order" % path)
    for (ordinal, name, words), (declared, ptr_safe, params) in zip(rows, found):
        if ptr_safe != wide:
            faults.append("%s: %s %s PtrSafe" % (path, name, "lacks" if wide else "has"))
        c_params = prototypes.get(name)
        if c_params is None:
            faults.append("ko.h has no %s" % name)
            continue
        if sum(c_words(t) for t, _ in c_params) != words:
            faults.append("ko.h: %s takes %d words, the table says %d" % (name, sum(c_words(t) for t, _ in c_params), words))
        if [n for _, n, _ in params] != [n for _, n in c_params]:
            faults.append("%s: %s parameters %s, ko.h has %s" % (path, name, [n for _, n, _ in params], [n for _, n in c_params]))
            continue
        vb_words = 0
        for (passing, pname, vb_type), (c_type, _) in zip(params, c_params):
            pointer = c_type.endswith("*")
            if passing == "ByRef":
                vb_words += 1
                if not pointer or c_type == "const char*":
                    faults.append("%s: %s %s is ByRef but not an address in ko.h" % (path, name, pname))
                continue
            vb_words += WORDS.get(vb_type, 99)
            handle = c_type in ("HDC", "HFONT")
            expected = ("LongPtr" if wide else "Long") if handle else {"double": "Double", "const char*": "String"}.get(
                c_type, "Long")
            if vb_type != expected:
                faults.append("%s: %s %s As %s, expected %s for %s" % (path, name, pname, vb_type, expected, c_type))
        if vb_words != words:
            faults.append("%s: %s pushes %d words, the table says %d" % (path, name, vb_words, words))
    return faults


CS_TYPES = {"int32_t": "int", "uint32_t": "uint", "COLORREF": "int", "HDC": "IntPtr", "HFONT": "IntPtr",
            "double": "double",
            "const char*": "[MarshalAs(UnmanagedType.CustomMarshaler, MarshalTypeRef = typeof(AnsiText))] string",
            "const POINT*": "ref POINT", "const RECT*": "ref RECT",
            "double*": "ref double"}
CS_RESULTS = {"int32_t": "int", "uint32_t": "uint", "COLORREF": "int"}
CS_IMPORT = "[DllImport(Dll, CallingConvention = CallingConvention.StdCall, CharSet = CharSet.Ansi, ExactSpelling = true)]"


def check_dotnet(path, rows, prototypes, results):
    faults = []
    text = open(path, newline="").read()
    if 'const string Dll = "ko.dll";' not in text:
        faults.append("%s: the imports do not name ko.dll" % path)
    for struct, fields in (("POINT", "x y"), ("RECT", "left top right bottom")):
        body = re.search(r"\[StructLayout\(LayoutKind\.Sequential\)\]\s*public struct %s\s*\{(.*?)\}" % struct, text, re.S)
        if not body or re.findall(r"public int (\w+);", body.group(1)) != fields.split():
            faults.append("%s: %s is not sequential 32-bit %s" % (path, struct, fields))
    lines = text.splitlines()
    found = []
    for number, line in enumerate(lines):
        match = re.match(r"\s*public static extern (\w+) (\w+)\((.*)\);$", line)
        if not match:
            continue
        attribute = lines[number - 1].strip() if number else ""
        # Parameters split at the commas outside an attribute's brackets.
        params = [p.rsplit(" ", 1) for p in re.split(r", (?![^\[]*\])", match.group(3))] if match.group(3) else []
        found.append((match.group(2), match.group(1), attribute, params))
    # A second declaration of an export may only take its addresses as
    # IntPtr (to pass NULL); it follows the first.
    primary = []
    for entry in found:
        name, result, attribute, params = entry
        first = next((p for p in primary if p[0] == name), None)
        if first is None:
            primary.append(entry)
            continue
        c_params = prototypes.get(name, [])
        same = (result == first[1] and attribute == first[2] and [n for _, n in params] == [n for _, n in first[3]])
        only_addresses = same and all(
            cs_type == first_type or (cs_type == "IntPtr" and c_type.endswith("*"))
            for (cs_type, _), (first_type, _), (c_type, _) in zip(params, first[3], c_params))
        if not only_addresses or len(c_params) != len(params):
            faults.append("%s: a second %s differs in more than its addresses taken as IntPtr" % (path, name))
    found = primary
    if [f[0] for f in found] != [name for _, name, _ in rows]:
        faults.append("%s: the imports are not the 43 exports in ordinal order" % path)
    for (ordinal, name, words), (declared, result, attribute, params) in zip(rows, found):
        c_params = prototypes.get(name)
        if c_params is None or declared != name:
            continue
        if attribute != CS_IMPORT:
            faults.append("%s: %s is imported with %s" % (path, name, attribute))
        if result != CS_RESULTS.get(results.get(name), "?"):
            faults.append("%s: %s returns %s, expected %s" % (path, name, result, CS_RESULTS.get(results.get(name))))
        if [n for _, n in params] != [n for _, n in c_params]:
            faults.append("%s: %s parameters %s, ko.h has %s" % (path, name, [n for _, n in params], [n for _, n in c_params]))
            continue
        for (cs_type, pname), (c_type, _) in zip(params, c_params):
            if cs_type != CS_TYPES.get(c_type):
                faults.append("%s: %s %s %s, expected %s for %s" % (path, name, cs_type, pname, CS_TYPES.get(c_type), c_type))
        pushed = sum(2 if cs_type == "double" else 1 for cs_type, _ in params)
        if pushed != words:
            faults.append("%s: %s pushes %d words, the table says %d" % (path, name, pushed, words))
    return faults


def results(root):
    text = open(os.path.join(root, "src", "core", "ko.h")).read()
    return {m.group(2): m.group(1) for m in re.finditer(r"KO_EXPORT\s+(\w+)\s+KO_API\s+(\w+)\s*\(", text)}


def main():
    root = sys.argv[1]
    vb = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, "bindings", "vb", "ko.bas")
    rows, prototypes = table(root), header(root)
    if len(rows) != 43:
        print("FAULT: the export table has %d rows" % len(rows))
        return 1
    dotnet = sys.argv[3] if len(sys.argv) > 3 else os.path.join(root, "bindings", "dotnet", "Ko.cs")
    faults = check_module(vb, rows, prototypes) + check_dotnet(dotnet, rows, prototypes, results(root))
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        print("bindings: 43 declarations in each branch of the VB module and in Ko.cs agree with the export table "
              "and ko.h")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
