#!/usr/bin/env python3
"""Packs what a Windows caller needs into build/dist/ko-VERSION.zip.

    make_release.py ROOT        # from the win32, win64 and native builds

The files a caller takes, and nothing else: both DLLs with their import
libraries, the C header, the VB modules and type library, the .NET
declarations, and a short text on which file serves which language.
"""
import os
import re
import sys
import zipfile

README = """ko.dll {version}: raster effects on GDI device contexts
==========================================================

Every export is stdcall (on 32-bit Windows), exported by its plain name and a
fixed ordinal. Effects return 1 on success and 0 when a device operation
fails; parameters are never rejected, only clamped into their ranges.

Which DLL
  x86\\ko.dll   32-bit processes: VB6, 32-bit VBA (Office), 32-bit C/C++ and .NET (x86)
  x64\\ko.dll   64-bit processes: 64-bit VBA (Office), 64-bit C/C++ and .NET (x64)
Put the one of your process's bitness beside your program (or on its PATH).
It needs only DLLs that every Windows has: gdi32.dll, user32.dll,
kernel32.dll and msvcrt.dll (the system's C runtime).

VB6
  vb\\ko.tlb   the type library: Project > References > Browse..., pick ko.tlb.
               Every export is then known with its parameter lists as you type,
               with no Declare. Prefer it for new VB6 projects; VB6 reads it at
               compile time, so ko.dll needs no registration.
  vb\\ko.bas   the same 43 functions as Declare statements (File > Add File...).
               Use it instead of the type library (not both: the names would
               clash), in VBA, or to see or change a declaration.

VBA (Office)
  vb\\ko.bas      32-bit Office, with x86\\ko.dll
  vba64\\ko.bas   64-bit Office, with x64\\ko.dll (PtrSafe, LongPtr handles)

C and C++
  include\\ko.h     the prototypes (it includes windows.h and stdint.h)
  x86\\libko.dll.a  MinGW import library, 32-bit (maps _koRGB@12 onto koRGB)
  x86\\ko.lib       MSVC import library, 32-bit (maps _koRGB@12 onto koRGB; links
                   with /SAFESEH, the default of Win32 projects)
  x64\\libko.dll.a  MinGW import library, 64-bit
  x64\\ko.lib       MSVC import library, 64-bit
  Or LoadLibrary("ko.dll") and GetProcAddress(module, "koRGB").

.NET (C#, VB.NET through a C# project reference)
  dotnet\\Ko.cs   DllImport declarations of all 43 exports (class KoEffects.Ko)
                  with IntPtr handles and POINT/RECT structures; ship the
                  ko.dll of the process's bitness (set the platform target to
                  x86 or x64 rather than AnyCPU).
"""


def version(root):
    text = open(os.path.join(root, "CMakeLists.txt")).read()
    return re.search(r"project\(ko VERSION ([0-9.]+)", text).group(1)


def contents(root):
    """(name in the archive, file on disk) for every file of the package."""
    build = os.path.join(root, "build")
    files = []
    for folder, preset in (("x86", "win32"), ("x64", "win64")):
        files += [
            (folder + "/ko.dll", os.path.join(build, preset, "ko.dll")),
            (folder + "/libko.dll.a", os.path.join(build, preset, "import", "libko.dll.a")),
            (folder + "/ko.lib", os.path.join(build, preset, "import", "ko.lib")),
        ]
    files += [
        ("include/ko.h", os.path.join(root, "src", "core", "ko.h")),
        ("vb/ko.bas", os.path.join(root, "bindings", "vb", "ko.bas")),
        ("vb/ko.tlb", os.path.join(build, "native", "ko.tlb")),
        ("vba64/ko.bas", os.path.join(root, "bindings", "vba64", "ko.bas")),
        ("dotnet/Ko.cs", os.path.join(root, "bindings", "dotnet", "Ko.cs")),
    ]
    return files


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    root = os.path.abspath(sys.argv[1])
    release = "ko-" + version(root)
    missing = [path for _, path in contents(root) if not os.path.isfile(path)]
    if missing:
        raise SystemExit("make_release: not built: " + ", ".join(missing))
    out_dir = os.path.join(root, "build", "dist")
    os.makedirs(out_dir, exist_ok=True)
    target = os.path.join(out_dir, release + ".zip")
    partial = target + ".part"
    with zipfile.ZipFile(partial, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, path in contents(root):
            archive.write(path, release + "/" + name)
        readme = README.format(version=version(root)).replace("\n", "\r\n")
        archive.writestr(zipfile.ZipInfo(release + "/README.txt", (2026, 1, 1, 0, 0, 0)), readme,
                         zipfile.ZIP_DEFLATED)
    os.replace(partial, target)
    print("The release package: " + target)


if __name__ == "__main__":
    main()
