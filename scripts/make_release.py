#!/usr/bin/env python3
"""Packs what a Windows caller needs into build/dist/ko-VERSION.zip.

    make_release.py ROOT [--builds DIR] [--out DIR]
        # from the win32, win64 and native builds under DIR (ROOT/build),
        # into OUT (ROOT/build/dist)

The files a caller takes, and nothing else: both DLLs with their import
libraries, the C header, the VB module and type library, the .NET
declarations, a CMake package, the reference manual, and a short text on
which file serves which language.

The release is made as releases are made: each DLL goes in without its
debug sections, which ship beside it in ko.dll.debug (the DLL names it in
.gnu_debuglink, so debuggers find it); every time stamp (the DLLs' PE
headers, the zip's entries) is the commit's time, or SOURCE_DATE_EPOCH
where set; entries go in a fixed order with fixed attributes.  Two builds of
one commit in different folders give the same zip, byte for byte.
"""
import argparse
import os
import re
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

OBJCOPY = {"x86": "i686-w64-mingw32-objcopy", "x64": "x86_64-w64-mingw32-objcopy"}
# The earliest time a zip entry can hold.
ZIP_EPOCH = 315532800

README = """ko.dll {version}: raster effects on GDI device contexts
==========================================================

Every export is stdcall (on 32-bit Windows), exported by its plain name and a
fixed ordinal. Effects return 1 on success and 0 when a device operation
fails; parameters are never rejected, only clamped into their ranges.

Which DLL
  x86\\ko.dll   32-bit processes: VB6, 32-bit VBA (Office), 32-bit C/C++ and .NET (x86)
  x64\\ko.dll   64-bit processes: 64-bit VBA (Office), 64-bit C/C++ and .NET (x64)
Put the one of your process's bitness beside your program (or on its PATH).
Each ko.dll.debug holds its DLL's debug information, for GDB (which finds it
beside the DLL through the DLL's .gnu_debuglink); nothing needs it to run.
It needs only DLLs that every Windows has: gdi32.dll, user32.dll,
kernel32.dll and msvcrt.dll (the system's C runtime).

VB6
  vb\\ko.tlb   the type library: Project > References > Browse..., pick ko.tlb.
               Every export is then known with its parameter lists as you type,
               with no Declare. Prefer it for new VB6 projects; VB6 reads it at
               compile time, so ko.dll needs no registration.
  vb\\ko.bas   the same 43 functions as Declare statements (File > Add File...).
               Use it instead of the type library (not both: the names would
               clash), in VBA, or to see or change a declaration. It also holds
               the named constants: KO_SRCCOPY and the other raster operations,
               KO_TA_CENTER and the other alignment flags, KO_LIGHT_MIX to
               KO_LIGHT_WHITE (koLight's modes), KO_NO_KEY.
  vb\\KoHelpers.bas  what a program needs around the calls, for VB6 and VBA:
               KoLoadLibrary(folder) loads ko.dll from a folder (or its x86/x64
               subfolder) before the first call; KoLoadPictureDC(file, w, h) a
               PNG, JPEG, TIFF, BMP or GIF in a memory DC, turned the way its
               EXIF orientation says; KoSavePictureDC(dc, file, quality) a DC
               saved as PNG, JPEG, BMP, TIFF or GIF by the file's extension (both
               through GDI+, which every Windows since XP has); KoNewDC(w, h) a
               blank DC; KoPictureOfDC(dc, x, y, w, h) a StdPicture for a
               PictureBox or an Image control; KoFormWindow(UserForm) and
               KoWindowDC(hWnd) a window's DC; KoFreeDC, KoReleaseWindowDC.
  A PictureBox's hDC goes to any export: give the box ScaleMode 3 (pixels;
               the exports take pixels) and AutoRedraw True (hDC is then the
               box's own bitmap, which keeps what is drawn), and Refresh it after.
  samples\\vb6\\KoSample.vbp, KoSample.frm  a VB6 project: Open... (the system's
               file dialog), a list of effects, Apply, Save... (KoSavePictureDC);
               the picture and its effect shown whole at their own shape. Open
               it from the unpacked zip: it loads x86\\ko.dll and
               samples\\picture.png from there.
  samples\\picture.png  a picture to try the samples on

VBA (Office)
  vb\\ko.bas   one module for 32- and 64-bit Office (Insert > Module or File >
               Import File...): Office 2010 and later take its #If VBA7 branch
               (PtrSafe, LongPtr handles), older Office and VB6 the other. Load
               the DLL of Office's bitness: x86\\ko.dll for 32-bit Office,
               x64\\ko.dll for 64-bit. Its types are KoPoint and KoRect, so they
               never clash with a project's own POINTAPI or RECT.
  vb\\KoHelpers.bas  the helpers above; in VBA, KoLoadLibrary(ThisWorkbook.Path)
               loads the ko.dll of Office's bitness from the workbook's folder
               (or its x86/x64 subfolder): Office looks nowhere else for it.
  samples\\vba\\KoExcelSample.bas  an Excel macro: a picture file embossed and
               inserted into the active sheet (import it with the two modules).

C and C++
  include\\ko.h     the prototypes (it includes windows.h and stdint.h)
  x86\\libko.dll.a  MinGW import library, 32-bit (maps _koRGB@12 onto koRGB)
  x86\\ko.lib       MSVC import library, 32-bit (maps _koRGB@12 onto koRGB; links
                   with /SAFESEH, the default of Win32 projects)
  x64\\libko.dll.a  MinGW import library, 64-bit
  x64\\ko.lib       MSVC import library, 64-bit
  cmake\\ko-config.cmake  a CMake package: find_package(ko 1.2 REQUIRED) with this
                   folder on CMAKE_PREFIX_PATH gives the target ko::ko (the DLL of
                   your pointer size, its import library for MSVC or MinGW, and
                   include\\); it refuses a request for another major version
  Or LoadLibrary("ko.dll") and GetProcAddress(module, "koRGB").
  samples\\c\\ko_sample.c, CMakeLists.txt  a picture file through WIC, koEmboss,
                   a PNG out: cmake -S samples\\c -B build -DCMAKE_PREFIX_PATH=<this
                   folder> (or -Dko_DIR=<this folder>\\cmake where a cross toolchain
                   restricts the package search); ko.dll is copied beside it

The ko tool
  x86\\ko.exe, x64\\ko.exe  runs any effect over pictures through the ko.dll
                   beside it, reading what the Windows Imaging Component reads
                   (every frame and page) and writing PNG, JPEG, BMP, TIFF or GIF
                   by the output's extension:
                   ko list   ko apply hue --hueShift 0.25 photo.jpg out.png
                   ko apply emboss *.jpg --out-dir embossed -j 4   (many at once)
                   ko gallery DIR  (every effect into DIR\\index.html)
                   ko /? and ko apply EFFECT /? for the options
  docs\\index.html#the-ko-tool  the tool's section of the manual: every command,
                   option and effect, formats, many files, exit statuses, examples
  docs\\ko.1      its manual page (man -l docs/ko.1)

Linux, and NuGet (beside this zip in each release)
  ko_VERSION_amd64.deb            libko, the ko tool, headers, CMake and pkg-config
                                  files: sudo apt install ./ko_VERSION_amd64.deb
  ko-VERSION-linux-x86_64.tar.gz  the same tree for other distributions: unpack it
                                  anywhere; build with its lib/x86_64-linux-gnu on
                                  PKG_CONFIG_PATH (pkgconfig/) or CMAKE_PREFIX_PATH,
                                  and -Wl,-rpath,DIR/lib/x86_64-linux-gnu
  KoEffects.VERSION.nupkg         the .NET assembly with ko.dll for x86 and x64 and
                                  libko.so.1 for Linux: nuget install KoEffects
                                  -Source <folder>, or dotnet add package KoEffects

The reference manual
  docs\\index.html  every export: its declarations in C, VB and C#, its
                   parameters with their ranges, its result, and pictures of
                   what it does with the call that made each

.NET (C#, VB.NET through a C# project reference)
  dotnet\\Ko.cs   DllImport declarations of all 43 exports (class KoEffects.Ko)
                  with IntPtr handles and POINT/RECT structures; ship the
                  ko.dll of the process's bitness (set the platform target to
                  x86 or x64 rather than AnyCPU).
  dotnet\\KoBitmap.cs  a System.Drawing.Bitmap as a device context: new
                  KoBitmap(bitmap).Hdc goes to any export, ToBitmap() gives
                  the result back, Dispose releases it
  dotnet\\KoEffects.dll.config  for Mono on Linux: maps ko.dll and gdi32.dll
                  of the assembly made of Ko.cs and KoBitmap.cs to libko.so.1
                  and libkodevice.so.1 (keep it beside KoEffects.dll)
  samples\\csharp\\KoSample.cs  embosses a picture file: the first program
"""


def version(root):
    text = open(os.path.join(root, "CMakeLists.txt")).read()
    return re.search(r"project\(ko VERSION ([0-9.]+)", text).group(1)


def source_date_epoch(root):
    """The time every stamp in the package takes: SOURCE_DATE_EPOCH, else the
    commit's time, else the earliest a zip can hold."""
    if os.environ.get("SOURCE_DATE_EPOCH"):
        return int(os.environ["SOURCE_DATE_EPOCH"])
    try:
        committed = subprocess.run(["git", "-C", root, "log", "-1", "--format=%ct"], capture_output=True, text=True)
        if committed.returncode == 0 and committed.stdout.strip():
            return int(committed.stdout.strip())
    except OSError:
        pass
    return ZIP_EPOCH


def set_pe_time_stamps(path, epoch):
    """Sets the time stamps of a PE file (its COFF header, export, resource and
    debug directories) to `epoch`; the linker and objcopy write the time they
    ran."""
    data = bytearray(open(path, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise SystemExit("make_release: %s is not a PE file" % path)
    coff = pe + 4
    sections_count, optional_size = struct.unpack_from("<H", data, coff + 2)[0], struct.unpack_from("<H", data, coff + 16)[0]
    struct.pack_into("<I", data, coff + 4, epoch)
    optional = coff + 20
    directories = optional + (96 if struct.unpack_from("<H", data, optional)[0] == 0x10B else 112)
    sections = []
    for index in range(sections_count):
        entry = optional + optional_size + 40 * index
        virtual_size, address, raw_size, raw_at = struct.unpack_from("<IIII", data, entry + 8)
        sections.append((address, raw_size, raw_at))

    def file_offset(rva):
        for address, raw_size, raw_at in sections:
            if raw_at and address <= rva < address + raw_size:
                return raw_at + rva - address
        return None

    def directory(index):
        return struct.unpack_from("<II", data, directories + 8 * index)

    for index in (0, 2):  # exports, resources: the stamp follows the flags
        rva, size = directory(index)
        at = file_offset(rva) if rva and size else None
        if at is not None:
            struct.pack_into("<I", data, at + 4, epoch)
    rva, size = directory(6)  # debug: entries of 28 bytes
    at = file_offset(rva) if rva and size else None
    if at is not None:
        for entry in range(size // 28):
            struct.pack_into("<I", data, at + 28 * entry + 4, epoch)
    # The checksum covers the stamps: worked out again, as the linker does.
    checksum_at = optional + 64
    struct.pack_into("<I", data, checksum_at, 0)
    total = 0
    for (word,) in struct.iter_unpack("<H", bytes(data) + b"\0" * (len(data) % 2)):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    struct.pack_into("<I", data, checksum_at, (total & 0xFFFF) + len(data))
    open(path, "wb").write(bytes(data))


def release_dll(dll, arch, folder, epoch):
    """Writes `folder`/ko.dll, `dll` without debug sections, naming the
    ko.dll.debug written beside it, which holds them."""
    debug = os.path.join(folder, "ko.dll.debug")
    subprocess.run([OBJCOPY[arch], "--only-keep-debug", dll, debug], check=True)
    set_pe_time_stamps(debug, epoch)  # before the link takes its checksum
    subprocess.run([OBJCOPY[arch], "--strip-all", "--add-gnu-debuglink=ko.dll.debug", os.path.abspath(dll), "ko.dll"],
                   check=True, cwd=folder)
    set_pe_time_stamps(os.path.join(folder, "ko.dll"), epoch)
    return os.path.join(folder, "ko.dll"), debug


def release_exe(exe, arch, folder, epoch):
    """Writes `folder`/ko.exe, `exe` without symbols or debug sections."""
    out = os.path.join(folder, "ko.exe")
    subprocess.run([OBJCOPY[arch], "--strip-all", exe, out], check=True)
    set_pe_time_stamps(out, epoch)
    return out



def repository_files(root):
    """(name in the zip, path) of the files taken from the repository as they are."""
    return [
        ("include/ko.h", os.path.join(root, "src", "core", "ko.h")),
        ("vb/ko.bas", os.path.join(root, "bindings", "vb", "ko.bas")),
        ("vb/KoHelpers.bas", os.path.join(root, "bindings", "vb", "KoHelpers.bas")),
        ("dotnet/Ko.cs", os.path.join(root, "bindings", "dotnet", "Ko.cs")),
        ("dotnet/KoBitmap.cs", os.path.join(root, "bindings", "dotnet", "KoBitmap.cs")),
        ("dotnet/KoEffects.dll.config", os.path.join(root, "bindings", "dotnet", "KoEffects.dll.config")),
        ("samples/vb6/KoSample.vbp", os.path.join(root, "samples", "vb6", "KoSample.vbp")),
        ("samples/vb6/KoSample.frm", os.path.join(root, "samples", "vb6", "KoSample.frm")),
        ("samples/vba/KoExcelSample.bas", os.path.join(root, "samples", "vba", "KoExcelSample.bas")),
        ("samples/csharp/KoSample.cs", os.path.join(root, "samples", "csharp", "KoSample.cs")),
        ("samples/c/ko_sample.c", os.path.join(root, "samples", "c", "ko_sample.c")),
        ("samples/c/CMakeLists.txt", os.path.join(root, "samples", "c", "CMakeLists.txt")),
        ("samples/c/ko_sample_linux.c", os.path.join(root, "samples", "c", "ko_sample_linux.c")),
        ("samples/picture.png", os.path.join(root, "docs", "gallery-source.png")),
        ("LICENSE", os.path.join(root, "LICENSE")),
        ("cmake/ko-config.cmake", os.path.join(root, "cmake", "package", "ko-config-windows.cmake")),
    ]

def contents(root, builds, staging, epoch):
    """(name in the archive, file on disk) for every file of the package."""
    files = []
    for folder, preset in (("x86", "win32"), ("x64", "win64")):
        dll = os.path.join(builds, preset, "ko.dll")
        exe = os.path.join(builds, preset, "ko.exe")
        os.makedirs(os.path.join(staging, folder))
        stripped, debug = dll, dll + ".debug"
        if os.path.isfile(dll):
            stripped, debug = release_dll(dll, folder, os.path.join(staging, folder), epoch)
        if os.path.isfile(exe):
            exe = release_exe(exe, folder, os.path.join(staging, folder), epoch)
        files += [
            (folder + "/ko.dll", stripped),
            (folder + "/ko.dll.debug", debug),
            (folder + "/ko.exe", exe),
            (folder + "/libko.dll.a", os.path.join(builds, preset, "import", "libko.dll.a")),
            (folder + "/ko.lib", os.path.join(builds, preset, "import", "ko.lib")),
        ]
    files += repository_files(root) + [
        ("vb/ko.tlb", os.path.join(builds, "native", "ko.tlb")),
        ("docs/index.html", os.path.join(builds, "manual", "index.html")),
        ("docs/ko.1", os.path.join(builds, "native", "ko.1")),
    ]
    images = os.path.join(builds, "manual", "images")
    if os.path.isdir(images):
        files += [("docs/images/" + name, os.path.join(images, name)) for name in sorted(os.listdir(images))]
    return files


def entry(name, epoch):
    """A zip entry whose every field comes from the name and `epoch`."""
    info = zipfile.ZipInfo(name, time.gmtime(max(epoch, ZIP_EPOCH))[:6])
    info.compress_type = zipfile.ZIP_DEFLATED
    info.create_system = 3  # Unix, so that the attributes below are read
    info.external_attr = 0o644 << 16
    return info


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("root")
    parser.add_argument("--builds", help="the folder holding the win32, win64 and native builds (ROOT/build)")
    parser.add_argument("--out", help="where the zip goes (ROOT/build/dist)")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    builds = os.path.abspath(args.builds or os.path.join(root, "build"))
    out_dir = os.path.abspath(args.out or os.path.join(builds, "dist"))
    release = "ko-" + version(root)
    epoch = source_date_epoch(root)
    os.makedirs(out_dir, exist_ok=True)
    target = os.path.join(out_dir, release + ".zip")
    partial = target + ".part"
    with tempfile.TemporaryDirectory(dir=out_dir) as staging:
        files = contents(root, builds, staging, epoch)
        missing = [path for _, path in files if not os.path.isfile(path)]
        if missing:
            raise SystemExit("make_release: not built: " + ", ".join(missing))
        with zipfile.ZipFile(partial, "w") as archive:
            for name, path in files:
                archive.writestr(entry(release + "/" + name, epoch), open(path, "rb").read())
            template = open(os.path.join(root, "cmake", "package", "ko-config-version-windows.cmake.in")).read()
            archive.writestr(entry(release + "/cmake/ko-config-version.cmake", epoch),
                             template.replace("@VERSION@", version(root)).replace("@MAJOR@", version(root).split(".")[0]))
            readme = README.format(version=version(root)).replace("\n", "\r\n")
            archive.writestr(entry(release + "/README.txt", epoch), readme)
    os.replace(partial, target)
    print("The release package: " + target)


if __name__ == "__main__":
    main()
