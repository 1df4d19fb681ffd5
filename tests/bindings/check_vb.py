#!/usr/bin/env python3
"""Reads every VB file the release zip ships (the modules, the VB6 project,
the Excel module) as VB6, 32-bit VBA and 64-bit VBA would compile it, since
no VB runs here:

- every Declare names a function its DLL exports (ko.dll: the export table;
  gdi32, user32, kernel32, oleaut32: MinGW's import libraries), with the
  C prototype's number of arguments (ko.h, MinGW's headers), PtrSafe in the
  VBA7 branch only, and a pointer-sized VB type (ByRef, a String, LongPtr)
  exactly where the prototype has a handle or a pointer (VB6: Long);
- every name a file uses is VB's own, the host's, declared in the file, or
  public in a shipped module;
- each Type the helpers pass to Windows is as long as its C structure as
  MinGW's compiler of the same bitness lays it out;
- #If/#End If, Sub/End Sub, Function/End Function and Type/End Type balance;
- each .vbp names files the zip holds, and the files are CRLF text.

Then it plants faults in copies (a lost argument, a Long handle in the
64-bit branch, a call of an undeclared procedure, an unclosed Sub, a .vbp
naming a missing file) and fails unless each is caught.

    check_vb.py ROOT
"""
import glob
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.dirname(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
sys.path.insert(0, os.path.join(ROOT, "bindings"))
import generate  # noqa: E402
import make_release  # noqa: E402

MINGW = "/usr/share/mingw-w64/include"
IMPORT_LIBRARIES = "/usr/x86_64-w64-mingw32/lib"
SYSTEM_HEADERS = {
    "kernel32": ["libloaderapi.h", "winbase.h", "errhandlingapi.h", "processthreadsapi.h", "fileapi.h"],
    "gdi32": ["wingdi.h"],
    "user32": ["winuser.h"],
    "oleaut32": ["olectl.h", "oleauto.h"],
    "gdiplus": ["gdiplus/gdiplusinit.h", "gdiplus/gdiplusflat.h"],
    "comdlg32": ["commdlg.h"],
}
# VB6; Office 2010 and later, 32-bit; Office 2010 and later, 64-bit.
CONFIGURATIONS = {"VB6": {"VBA7": 0, "WIN64": 0, "WIN32": 1}, "VBA 32-bit": {"VBA7": 1, "WIN64": 0, "WIN32": 1},
                  "VBA 64-bit": {"VBA7": 1, "WIN64": 1, "WIN32": 1}}

KEYWORDS = set("""
and as boolean byref byte byval call case const currency date declare dim do double each else elseif empty end
enum error exit explicit false for friend function get global gosub goto if in integer is let lib like long
longlong longptr loop me mod new next not nothing null object on option or preserve private property ptrsafe
public redim resume select set single static step string sub then to true type until variant wend while with
xor alias any attribute optional paramarray base compare binary text withevents implements raiseevent event
""".split())
# VB's own functions, statements and constants that the files use (VB6 and VBA alike).
VB_OWN = set("""
abs app asc chr chr$ clng cint cdbl cstr err environ environ$ kill lbound len lenb left left$ mid mid$ msgbox
right right$ savepicture loadpicture strptr ubound vartype vbboolean vbcritical vbexclamation vbinformation
vbokonly vbcrlf trim trim$ debug print format format$ stdpicture ipicture doevents instrrev lcase lcase$ varptr instr vbnullchar string$
""".split())
# What each host adds: VB6 forms; Excel.
HOSTS = {
    ".frm": set("form_load form_unload form_resize picturebox".split()),
    ".bas": set(),
    "excel": set("application activesheet activecell thisworkbook msofalse msotrue".split()),
}
VB_TYPES = {"long", "integer", "byte", "boolean", "double", "single", "string", "variant", "object", "currency",
            "date", "stdpicture", "ipicture", "any"}


def pointer_type(c_type, named=True):
    """Whether a C parameter (type and name) or result type is a handle or a
    pointer."""
    if "*" in c_type or "&" in c_type:
        return True
    words = [w for w in re.findall(r"\w+", c_type) if w not in ("CONST", "const", "struct", "unsigned", "signed")]
    if named and len(words) > 1:
        words = words[:-1]
    word = words[-1] if words else ""
    return (word.startswith("H") and word != "HRESULT") or word.startswith("LP") or word.endswith("_PTR") or \
        word in ("REFIID", "REFCLSID", "WPARAM", "LPARAM", "LRESULT", "PVOID", "SIZE_T", "HANDLE", "HDC")


def split_top(text):
    parts, depth, current = [], 0, ""
    for ch in text:
        if ch in "([":
            depth += 1
        elif ch in ")]":
            depth -= 1
        if ch == "," and depth == 0:
            parts.append(current)
            current = ""
        else:
            current += ch
    if current.strip():
        parts.append(current)
    return [p.strip() for p in parts]


_HEADER_CACHE = {}


def system_prototype(library, name):
    """(result is a pointer, [parameter is a pointer]) of a system function,
    from MinGW's headers; None when no header declares it."""
    for header in SYSTEM_HEADERS[library]:
        path = os.path.join(MINGW, header)
        if path not in _HEADER_CACHE:
            text = open(path, errors="replace").read() if os.path.exists(path) else ""
            text = re.sub(r"/\*.*?\*/|//[^\n]*", " ", text, flags=re.S)
            _HEADER_CACHE[path] = text
        text = _HEADER_CACHE[path]
        for match in re.finditer(r"([\w\s\*]*?)\b(?:WINAPI|WINOLECTLAPI|STDAPI|WINGDIPAPI)\s*(\*?)\s*" + re.escape(name) +
                                 r"\s*\(([^;{]*?)\)\s*;", text):
            prefix = match.group(0)[:match.group(0).index(name)]
            if "WINOLECTLAPI" in prefix or re.search(r"\bSTDAPI\b", prefix):
                result = "HRESULT"
            else:
                result = re.sub(r"\b(WINGDIAPI|WINUSERAPI|WINBASEAPI|WINAPI|WINGDIPAPI|DECLSPEC_IMPORT|EXTERN_C)\b", "",
                                prefix).strip()
            params = split_top(match.group(3))
            if params in (["VOID"], ["void"]):
                params = []
            return pointer_type(result, named=False), [pointer_type(p) for p in params]
    return None


_EXPORTS = {}


def exported_by(library, name):
    if library not in _EXPORTS:
        listing = subprocess.run(["x86_64-w64-mingw32-nm", "-g", os.path.join(IMPORT_LIBRARIES, "lib%s.a" % library)],
                                 capture_output=True, text=True).stdout
        _EXPORTS[library] = set(re.findall(r" I __imp_(\w+)", listing))
    return name in _EXPORTS[library]


def ko_prototypes():
    prototypes = {}
    for name, (result, params) in generate.read_header().items():
        prototypes[name] = (False, [c_type.endswith("*") or c_type in ("HDC", "HFONT") for c_type, _ in params],
                            [c_type == "double" for c_type, _ in params])
    return prototypes


def logical_lines(text):
    """The file's lines with continuations joined: (first line number, text)."""
    lines, pending, start = [], "", 0
    for number, line in enumerate(text.split("\r\n"), 1):
        if not pending:
            start = number
        if re.search(r"\s_$", line):
            pending += line[:-1]
            continue
        lines.append((start, pending + line))
        pending = ""
    if pending:
        lines.append((start, pending))
    return lines


def strip_comment(line):
    """The line without its comment; strings kept."""
    out, quoted = "", False
    for ch in line:
        if ch == '"':
            quoted = not quoted
        elif ch == "'" and not quoted:
            break
        out += ch
    if re.match(r"\s*Rem\b", out, re.I):
        return ""
    return out


def evaluate(condition, constants):
    expression = re.sub(r"\bNot\b", " not ", condition, flags=re.I)
    expression = re.sub(r"\bAnd\b", " and ", expression, flags=re.I)
    expression = re.sub(r"\bOr\b", " or ", expression, flags=re.I)
    expression = expression.replace("<>", "!=").replace("=", "==").replace("!==", "!=")
    expression = re.sub(r"[A-Za-z_]\w*", lambda m: m.group(0) if m.group(0) in ("not", "and", "or")
                        else str(constants.get(m.group(0).upper(), 0)), expression)
    return bool(eval(expression, {"__builtins__": {}}))


def active_lines(path, text, constants, faults):
    """The lines a compiler with these constants reads: #If branches taken."""
    stack, out = [], []
    for number, line in logical_lines(text):
        code = strip_comment(line).strip()
        directive = re.match(r"#(If|ElseIf|Else|End If)\b\s*(.*?)\s*(?:Then)?$", code, re.I)
        if directive:
            word, condition = directive.group(1).lower(), directive.group(2)
            if word == "if":
                outer = all(active for active, _ in stack)
                taken = outer and evaluate(condition, constants)
                stack.append([taken, taken])
            elif not stack:
                faults.append("%s:%d: #%s without #If" % (path, number, directive.group(1)))
                return []
            elif word == "elseif":
                outer = all(active for active, _ in stack[:-1])
                taken = outer and not stack[-1][1] and evaluate(condition, constants)
                stack[-1] = [taken, stack[-1][1] or taken]
            elif word == "else":
                outer = all(active for active, _ in stack[:-1])
                stack[-1] = [outer and not stack[-1][1], True]
            else:
                stack.pop()
            continue
        if all(active for active, _ in stack):
            out.append((number, code))
    if stack:
        faults.append("%s: an #If is never closed" % path)
    return out


def without_strings(code):
    return re.sub(r'"[^"]*"', '""', code)


DECLARE = re.compile(r'^(Public\s+|Private\s+)?Declare\s+(PtrSafe\s+)?(Function|Sub)\s+(\w+)\s+Lib\s+"([^"]*)"'
                     r'(?:\s+Alias\s+"([^"]*)")?\s*\((.*)\)\s*(?:As\s+(\w+))?$', re.I)
PROCEDURE = re.compile(r"^(?:(Public|Private|Friend)\s+)?(?:Static\s+)?(Sub|Function|Property\s+(?:Get|Let|Set))\s+"
                       r"(\w+)\s*\((.*?)\)\s*(?:As\s+(\w+))?$", re.I)
PARAMETER = re.compile(r"^(?:Optional\s+)?(ByVal\s+|ByRef\s+)?(?:ParamArray\s+)?(\w+)(\(\))?\s*(?:As\s+(\w+))?",
                       re.I)


def check_declare(path, number, match, configuration, faults, ko):
    _, ptrsafe, _, name, library, alias, params, result = match.groups()
    wide = CONFIGURATIONS[configuration]["VBA7"]
    where = "%s:%d (%s): %s" % (path, number, configuration, name)
    if bool(ptrsafe) != bool(wide):
        faults.append(where + (": the VBA7 branch needs PtrSafe" if wide else ": VB6 knows no PtrSafe"))
    library = library.lower().replace(".dll", "")
    entry = alias or name
    if library == "ko":
        if entry not in ko:
            faults.append(where + ": ko.dll exports no " + entry)
            return
        result_pointer, pointers, doubles = ko[entry]
    elif library in SYSTEM_HEADERS:
        if not exported_by(library, entry):
            faults.append(where + ": %s.dll exports no %s" % (library, entry))
            return
        prototype = system_prototype(library, entry)
        if prototype is None:
            faults.append(where + ": no MinGW header declares " + entry)
            return
        result_pointer, pointers = prototype
        doubles = [False] * len(pointers)
    else:
        faults.append(where + ": a library the check does not know: " + library)
        return
    vb_params = split_top(params)
    if len(vb_params) != len(pointers):
        faults.append(where + ": %d arguments, the C prototype has %d" % (len(vb_params), len(pointers)))
        return
    for position, (text, pointer, double) in enumerate(zip(vb_params, pointers, doubles), 1):
        found = PARAMETER.match(text)
        passing = (found.group(1) or "ByRef").strip().lower()
        vb_type = (found.group(4) or "Variant").lower()
        sized = passing == "byref" or vb_type == "string" or vb_type == ("longptr" if wide else "long")
        if vb_type == "longptr" and not wide:
            faults.append(where + ": argument %d is LongPtr, which VB6 does not know" % position)
        elif pointer and not sized:
            faults.append(where + ": argument %d (%s) is a handle or pointer in C: %s" % (
                position, text, "LongPtr or ByRef" if wide else "Long or ByRef"))
        elif not pointer and (passing == "byref" or vb_type in ("longptr", "string")):
            faults.append(where + ": argument %d (%s) is no pointer in C" % (position, text))
        elif passing == "byval" and double != (vb_type == "double"):
            faults.append(where + ": argument %d (%s) is %sa double in C" % (position, text, "" if double else "not "))
    result_type = (result or "").lower()
    if wide and result_pointer != (result_type == "longptr"):
        faults.append(where + ": returns %s, C returns %s" % (
            result or "nothing", "a handle or pointer" if result_pointer else "no pointer"))


def vb_files():
    """(name in the zip, path) of every VB file the zip ships."""
    return [(name, path) for name, path in make_release.repository_files(ROOT)
            if name.lower().endswith((".bas", ".frm", ".vbp", ".cls"))]


def check(files, faults):
    """files: {name in the zip: text}."""
    ko = ko_prototypes()
    names = set(files)
    modules = {n: t for n, t in files.items() if n.lower().endswith((".bas", ".frm", ".cls"))}
    for name, text in files.items():
        if text and "\r\n" not in text or re.search(r"(?<!\r)\n", text):
            faults.append("%s: VB reads CRLF lines; this file has bare LF" % name)
    for name, text in files.items():
        if name.lower().endswith(".vbp"):
            folder = os.path.dirname(name)
            for key, value in re.findall(r"^(Form|Module|Class|UserControl)=(.*?)\r?$", text, re.M):
                member = value.split(";")[-1].strip().replace("\\", "/")
                target = os.path.normpath(os.path.join(folder, member)).replace(os.sep, "/")
                if target not in names:
                    faults.append("%s: %s=%s names %s, which the zip does not hold" % (name, key, value, target))
    for configuration, constants in CONFIGURATIONS.items():
        public, per_file = set(), {}
        for name, text in modules.items():
            # A VB6 form (its designer's "Begin VB.Form") is only ever VB6's.
            if re.search(r"^Begin VB\.Form\b", text, re.M) and configuration != "VB6":
                continue
            lines = active_lines(name, text, constants, faults)
            if name.lower().endswith(".frm"):
                designer = [c for c in re.findall(r"^\s*Begin\s+\w+\.\w+\s+(\w+)", text, re.M)]
                start = next((i for i, (_, code) in enumerate(lines) if code.startswith("Attribute VB_Name")), 0)
                lines = lines[start:]
            else:
                designer = []
            per_file[name] = (lines, designer)
            for _, code in lines:
                for pattern in (DECLARE, PROCEDURE):
                    found = pattern.match(code)
                    if found and not re.match(r"Private\b", code, re.I):
                        public.add(found.group(4 if pattern is DECLARE else 3).lower())
                found = re.match(r"^(?:Public|Global)\s+(?:Const\s+)?(\w+)", code, re.I)
                if found and found.group(1).lower() not in ("declare", "sub", "function", "property", "type", "enum"):
                    public.add(found.group(1).lower())
                found = re.match(r"^Public\s+(?:Type|Enum)\s+(\w+)", code, re.I)
                if found:
                    public.add(found.group(1).lower())
        for name, (lines, designer) in per_file.items():
            check_module(name, lines, designer, configuration, public, faults, ko)
            if name in ("vb/KoHelpers.bas", "samples/vb6/KoSample.frm"):
                check_type_sizes(name, lines, configuration, faults)


# The C structure each Type of the helpers stands for, and MinGW's headers
# that declare them.
C_STRUCTURES = {"kobitmapinfoheader": "BITMAPINFOHEADER", "koguid": "GUID", "kobitmap": "BITMAP",
                "kopictdesc": "PICTDESC", "kogdiplusstartupinput": "GdiplusStartupInput",
                "koencoderparameters": "EncoderParameters", "koopenfilename": "OPENFILENAMEW"}
C_HEADERS = ["windows.h", "olectl.h", "gdiplus.h", "commdlg.h", "stddef.h"]
# Where a Type's members must sit, as the C structure's: VB member -> C member.
C_MEMBERS = {
    "kogdiplusstartupinput": {"gdiplusversion": "GdiplusVersion", "debugeventcallback": "DebugEventCallback",
                              "suppressbackgroundthread": "SuppressBackgroundThread",
                              "suppressexternalcodecs": "SuppressExternalCodecs"},
    "koencoderparameters": {"count": "Count", "data1": "Parameter[0].Guid.Data1", "data2": "Parameter[0].Guid.Data2",
                            "data3": "Parameter[0].Guid.Data3", "data4": "Parameter[0].Guid.Data4",
                            "numberofvalues": "Parameter[0].NumberOfValues", "valuetype": "Parameter[0].Type",
                            "value": "Parameter[0].Value"},
    "kopictdesc": {"cbsizeofstruct": "cbSizeofstruct", "pictype": "picType", "hbitmap": "bmp.hbitmap",
                   "hpal": "bmp.hpal"},
}
VB_SIZES = {"long": 4, "integer": 2, "byte": 1, "boolean": 2, "double": 8, "single": 4, "currency": 8}
COMPILERS = {False: "i686-w64-mingw32-gcc", True: "x86_64-w64-mingw32-gcc"}


# Each member's offset in the Types type_sizes last laid out.
OFFSETS = {}


def type_sizes(lines, wide):
    """{Type name: LenB} of the Types in these active lines, laid out as VB
    lays out a Type in memory: each member on its own size's boundary (at
    most 4 bytes in 32-bit VB, 8 in 64-bit VBA), the whole rounded to its
    largest."""
    sizes, current = {}, None
    OFFSETS.clear()
    for _, code in lines:
        opened = re.match(r"^(?:Private\s+|Public\s+)?Type\s+(\w+)", code, re.I)
        if opened:
            current, offset, largest = opened.group(1).lower(), 0, 1
            OFFSETS[current] = {}
            continue
        if current is None:
            continue
        if re.match(r"^End\s+Type\b", code, re.I):
            sizes[current] = -(-offset // largest) * largest
            current = None
            continue
        member = re.match(r"^(\w+)(?:\((\d+)\s+To\s+(\d+)\))?\s+As\s+(\w+)", code, re.I)
        if not member:
            continue
        kind = member.group(4).lower()
        size = 8 if kind == "longptr" and wide else 4 if kind == "longptr" else VB_SIZES[kind]
        count = int(member.group(3)) - int(member.group(2)) + 1 if member.group(2) else 1
        align = min(size, 8 if wide else 4)
        OFFSETS[current][member.group(1).lower()] = -(-offset // align) * align
        offset = -(-offset // align) * align + size * count
        largest = max(largest, align)
    return sizes


def check_type_sizes(name, lines, configuration, faults):
    """Each Type the helpers pass to Windows is as long as its C structure,
    as MinGW's compiler of the same bitness lays it out."""
    wide = CONFIGURATIONS[configuration]["WIN64"] == 1
    sizes = type_sizes(lines, wide)
    if not sizes:
        return
    checks = []
    for vb_name, size in sorted(sizes.items()):
        if vb_name not in C_STRUCTURES:
            faults.append("%s (%s): Type %s stands for no C structure this check knows" % (name, configuration, vb_name))
            continue
        checks.append((vb_name, size))
    members = [(n, m, c, OFFSETS[n][m]) for n, _ in checks for m, c in C_MEMBERS.get(n, {}).items()
               if m in OFFSETS.get(n, {})]
    for n, _ in checks:
        for m in C_MEMBERS.get(n, {}):
            if m not in OFFSETS.get(n, {}):
                faults.append("%s (%s): Type %s has no member %s" % (name, configuration, n, m))
    source = "".join("#include <%s>\n" % h for h in C_HEADERS) + "".join(
        '_Static_assert(sizeof(%s) == %d, "%s");\n' % (C_STRUCTURES[n], size, n) for n, size in checks) + "".join(
        '_Static_assert(offsetof(%s, %s) == %d, "%s.%s");\n' % (C_STRUCTURES[n], c, at, n, m)
        for n, m, c, at in members)
    compiled = subprocess.run([COMPILERS[wide], "-fsyntax-only", "-x", "c", "-"], input=source, capture_output=True,
                              text=True)
    for vb_name, size in checks:
        if '"%s"' % vb_name in compiled.stderr:
            faults.append("%s (%s): Type %s is %d bytes, but sizeof(%s) is not" % (
                name, configuration, vb_name, size, C_STRUCTURES[vb_name]))
    for vb_name, member, c_member, at in members:
        if '"%s.%s"' % (vb_name, member) in compiled.stderr:
            faults.append("%s (%s): %s.%s sits at %d, but %s.%s does not" % (
                name, configuration, vb_name, member, at, C_STRUCTURES[vb_name], c_member))
    if compiled.returncode and not any(("\"%s" % n) in compiled.stderr for n, _ in checks):
        faults.append("the structures' sizes could not be compiled: " + compiled.stderr[:200])


def check_module(name, lines, designer, configuration, public, faults, ko):
    wide = CONFIGURATIONS[configuration]["VBA7"]
    host = "excel" if "Application." in "\n".join(code for _, code in lines) else os.path.splitext(name)[1].lower()
    known = set(KEYWORDS) | VB_OWN | HOSTS.get(host, set()) | public | {d.lower() for d in designer}
    if not wide:
        known.discard("longptr")
    types = set(VB_TYPES) | ({"longptr"} if wide else set()) | ({"picturebox"} if host == ".frm" else set())
    blocks, in_type = [], False
    if not any(re.match(r"Option\s+Explicit$", code, re.I) for _, code in lines):
        faults.append("%s: no Option Explicit" % name)
    # Declarations first: procedures, parameters, locals, constants, types, labels.
    for _, code in lines:
        code = without_strings(code)
        for pattern, group in ((DECLARE, 4), (PROCEDURE, 3)):
            found = pattern.match(code)
            if found:
                known.add(found.group(group).lower())
                for param in split_top(found.group(7 if pattern is DECLARE else 4)):
                    part = PARAMETER.match(param)
                    if part:
                        known.add(part.group(2).lower())
        found = re.match(r"^(?:(?:Public|Private|Dim|Static|Global)\s+)+(?:Const\s+)?(.*)$", code, re.I) or \
            re.match(r"^Const\s+(.*)$", code, re.I)
        if found and not DECLARE.match(code) and not PROCEDURE.match(code):
            rest = found.group(1)
            kind = re.match(r"(Type|Enum)\s+(\w+)", rest, re.I)
            if kind:
                known.add(kind.group(2).lower())
                types.add(kind.group(2).lower())
            else:
                for item in split_top(rest.split("=")[0] if re.match(r"^(?:\w+\s+)*Const\b", code, re.I) else rest):
                    word = re.match(r"(\w+)", item)
                    if word:
                        known.add(word.group(1).lower())
        label = re.match(r"^(\w+):$", code)
        if label:
            known.add(label.group(1).lower())
    for number, code in lines:
        bare = without_strings(code)
        where = "%s:%d (%s)" % (name, number, configuration)
        opened = re.match(r"^(?:(?:Public|Private|Friend)\s+)?(?:Static\s+)?(Sub|Function|Property|Type|Enum)\b", bare,
                          re.I)
        if opened and not DECLARE.match(bare):
            blocks.append((opened.group(1).lower(), number))
            in_type = opened.group(1).lower() in ("type", "enum")
        closed = re.match(r"^End\s+(Sub|Function|Property|Type|Enum)$", bare, re.I)
        if closed:
            if not blocks or blocks[-1][0] != closed.group(1).lower():
                faults.append("%s: End %s closes nothing open" % (where, closed.group(1)))
            else:
                blocks.pop()
            in_type = False
            continue
        if re.match(r"^(Attribute|Option)\b", bare, re.I):
            continue
        found = DECLARE.match(bare)
        if found:
            check_declare(name, number, DECLARE.match(code), configuration, faults, ko)
            continue
        for declared_type in re.findall(r"\bAs\s+(?:New\s+)?(\w+)", bare, re.I):
            if declared_type.lower() not in types:
                faults.append("%s: the type %s is not declared" % (where, declared_type))
        if in_type and not opened:
            continue
        # Every other name: a member after '.', a named argument, or known.
        scan = re.sub(r"\bAs\s+(?:New\s+)?\w+", " ", bare, flags=re.I)
        scan = re.sub(r"&H[0-9A-F]+&?|\b\d+(\.\d+)?[#!&%@]?", " ", scan, flags=re.I)
        for token in re.finditer(r"(\.\s*)?\b([A-Za-z_]\w*[$]?)(\s*:=)?", scan):
            if token.group(1) or token.group(3):
                continue
            word = token.group(2).lower()
            if word not in known and word.rstrip("$") not in known:
                faults.append("%s: %s is declared nowhere (no shipped module, no Dim, not VB's own)" % (
                    where, token.group(2)))
    for kind, number in blocks:
        faults.append("%s:%d (%s): %s is never ended" % (name, number, configuration, kind.capitalize()))


def check_constants(faults):
    """The named constants are Windows' values and ko.h's light modes."""
    wingdi = open(os.path.join(MINGW, "wingdi.h")).read()
    header = open(os.path.join(ROOT, "src", "core", "ko.h")).read()
    for _, name, value, _ in generate.CONSTANTS:
        windows = name[len("KO_"):]
        found = re.search(r"#define %s \(DWORD\)(0x[0-9A-Fa-f]+)|#define %s (\d+)\b" % (windows, windows), wingdi)
        ours = re.search(r"#define %s (-?\d+)\b" % name, header)
        if found:
            if int(found.group(1) or found.group(2), 0) != value:
                faults.append("%s is %d, wingdi.h's %s %s" % (name, value, windows, found.group(1) or found.group(2)))
        elif ours:
            if int(ours.group(1)) != value:
                faults.append("%s is %d, ko.h's %s" % (name, value, ours.group(1)))
        elif name != "KO_NO_KEY":
            faults.append("%s is neither a wingdi.h value nor defined in ko.h" % name)


def run(files):
    faults = []
    check(files, faults)
    return faults


def planted(files):
    """Copies of the files with one fault each, and what the fault is."""
    def edit(name, old, new, count=1):
        text = files[name]
        if old not in text:
            raise SystemExit("check_vb: the fault cannot be planted, %r is not in %s" % (old, name))
        changed = dict(files)
        changed[name] = text.replace(old, new, count)
        return changed
    helpers, excel, vbp = "vb/KoHelpers.bas", "samples/vba/KoExcelSample.bas", "samples/vb6/KoSample.vbp"
    return [
        ("a lost argument", "CreateDIBSection: 5 arguments, the C prototype has 6",
         edit(helpers, ", ByVal hSection As LongPtr, ByVal offset As Long) As LongPtr",
              ", ByVal hSection As LongPtr) As LongPtr")),
        ("a Long handle in the 64-bit branch", "(VBA 64-bit): CreateCompatibleDC: argument 1", edit(helpers, 'CreateCompatibleDC Lib "gdi32" (ByVal hdc As LongPtr)',
                                                    'CreateCompatibleDC Lib "gdi32" (ByVal hdc As Long)')),
        ("a LongPtr result as Long", "LoadLibraryW: returns Long", edit(helpers, '(ByVal lpLibFileName As LongPtr) As LongPtr',
                                          '(ByVal lpLibFileName As LongPtr) As Long')),
        ("ko.dll's argument count", "koAntiAlias: 10 arguments", edit("vb/ko.bas", "ByVal srcHeight As Long, ByVal reserved As Long) As Long",
                                         "ByVal srcHeight As Long) As Long")),
        ("a call of an undeclared procedure", "KoNewBitmapDC is declared nowhere", edit(excel, "embossed = KoNewDC(width, height)",
                                                   "embossed = KoNewBitmapDC(width, height)")),
        ("an unclosed Sub", "Sub is never ended", edit(excel, "    Kill saved\r\nEnd Sub", "    Kill saved\r\n")),
        ("an unclosed #If", "an #If is never closed", edit(helpers, "#End If\r\n\r\n' Loads ko.dll", "\r\n' Loads ko.dll")),
        ("a .vbp naming a missing file", "names vb/KoHelper.bas", edit(vbp, "..\\..\\vb\\KoHelpers.bas", "..\\..\\vb\\KoHelper.bas")),
        ("PICTDESC's padding in the 64-bit branch", "(VBA 64-bit): Type kopictdesc is 32 bytes",
         edit(helpers, "#If Win64 = 0 Then\r\n    padding As Long", "#If Win64 Then\r\n    padding As Long")),
        ("a Long bits pointer in the 64-bit BITMAP", "(VBA 64-bit): Type kobitmap is 24 bytes",
         edit(helpers, "    bmBits As LongPtr", "    bmBits As Long")),
        ("EncoderParameters' GUID off its 8-byte boundary (the same size)",
         "(VBA 64-bit): koencoderparameters.data1 sits at 4",
         edit(helpers, "    Count As Long\r\n#If Win64 Then\r\n    padding As Long\r\n#End If\r\n    Data1 As Long\r\n"
                       "    Data2 As Integer\r\n    Data3 As Integer\r\n    Data4(0 To 7) As Byte\r\n",
              "    Count As Long\r\n    Data1 As Long\r\n    Data2 As Integer\r\n    Data3 As Integer\r\n"
              "    Data4(0 To 7) As Byte\r\n#If Win64 Then\r\n    padding As Long\r\n#End If\r\n")),
        ("GDI+'s encoder parameters dropped", "GdipSaveImageToFile: 3 arguments, the C prototype has 4",
         edit(helpers, ", ByRef clsidEncoder As KoGuid, ByVal encoderParams As LongPtr) As Long",
              ", ByRef clsidEncoder As KoGuid) As Long")),
        ("OPENFILENAMEW without its last member", "(VB6): Type koopenfilename is 84 bytes",
         edit("samples/vb6/KoSample.frm", "    dwReserved As Long\r\n    FlagsEx As Long\r\n", "    dwReserved As Long\r\n")),
        ("a function the DLL lacks", "gdi32.dll exports no GetCurrentObjectW", edit(helpers, 'GetCurrentObject Lib "gdi32"', 'GetCurrentObjectW Lib "gdi32"')),
    ]


def main():
    files = {}
    for name, path in vb_files():
        files[name] = open(path, newline="", encoding="cp1252").read()
    if len([n for n in files if n.endswith(".bas")]) < 3 or not any(n.endswith(".vbp") for n in files):
        print("check_vb: the zip ships %s; expected the two modules, the Excel module and the VB6 project" % sorted(files))
        return 1
    faults = run(files)
    check_constants(faults)
    for fault in faults:
        print(fault)
    missed = []
    for what, expected, copy in planted(files):
        if not any(expected in fault for fault in run(copy)):
            missed.append("%s (no fault saying %r)" % (what, expected))
    for what in missed:
        print("check_vb: a planted fault was not caught: " + what)
    if faults or missed:
        return 1
    print("check_vb: %d VB files, %d configurations, %d planted faults caught" % (
        len(files), len(CONFIGURATIONS), len(planted(files))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
