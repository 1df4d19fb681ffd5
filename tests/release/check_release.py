#!/usr/bin/env python3
"""Unpacks the release zip and proves it: exactly the files a caller needs,
each DLL the one the tests ran, stripped of its debug sections, which ship
beside it in ko.dll.debug (named in its .gnu_debuglink); every time stamp
the zip's own and no file naming the build folder; and a C program built only
from the package's header and each import library for this architecture
that runs against the package's DLL: MinGW's libko.dll.a with the MinGW
compiler, MSVC's ko.lib with clang for the MSVC ABI and lld-link at its
defaults (/safeseh on x86), as a Visual Studio project links it.

    check_release.py ZIP --arch x86|x64 --dll TESTED.dll --cc COMPILER -- RUNNER...
"""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

EXPECTED = [
    "LICENSE", "README.txt", "cmake/ko-config-version.cmake", "cmake/ko-config.cmake", "docs/index.html", "docs/ko.1", "dotnet/Ko.cs",
    "dotnet/KoBitmap.cs", "dotnet/KoEffects.dll.config", "include/ko.h",
    "samples/c/CMakeLists.txt", "samples/c/ko_sample.c", "samples/c/ko_sample_linux.c", "samples/csharp/KoSample.cs",
    "samples/picture.png",
    "samples/vb6/KoSample.frm", "samples/vb6/KoSample.vbp", "samples/vba/KoExcelSample.bas",
    "vb/KoHelpers.bas", "vb/ko.bas", "vb/ko.tlb",
    "x64/ko.dll", "x64/ko.dll.debug", "x64/ko.exe", "x64/ko.lib", "x64/libko.dll.a",
    "x86/ko.dll", "x86/ko.dll.debug", "x86/ko.exe", "x86/ko.lib", "x86/libko.dll.a",
]
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts"))
import make_release  # noqa: E402  (the packer's own strip and stamps)


def pe_time_stamp(path):
    data = open(path, "rb").read()
    return struct.unpack_from("<I", data, struct.unpack_from("<I", data, 0x3C)[0] + 8)[0]


def check_release_dll(dll, debug, tested, arch, entry_time):
    """Faults of a packed DLL and its debug file against the DLL the tests ran."""
    faults = []
    stamp = pe_time_stamp(dll)
    if time.gmtime(stamp)[:5] != entry_time[:5]:
        faults.append("%s/ko.dll is stamped %s, its zip entry %s: both must be the commit's time" % (
            arch, time.strftime("%Y-%m-%d %H:%M", time.gmtime(stamp)), entry_time))
    with tempfile.TemporaryDirectory() as again:
        stripped, stripped_debug = make_release.release_dll(tested, arch, again, stamp)
        if open(stripped, "rb").read() != open(dll, "rb").read() or \
                open(stripped_debug, "rb").read() != open(debug, "rb").read():
            faults.append("%s/ko.dll is not the tested %s stripped (./build.sh packs the DLLs it built)" % (arch, tested))
    headers = subprocess.run([make_release.OBJCOPY[arch].replace("objcopy", "objdump"), "-h", dll],
                             capture_output=True, text=True).stdout
    if ".debug_" in headers or ".gnu_debuglink" not in headers:
        faults.append("%s/ko.dll keeps debug sections or names no debug file" % arch)
    if ".debug_info" not in subprocess.run([make_release.OBJCOPY[arch].replace("objcopy", "objdump"), "-h", debug],
                                           capture_output=True, text=True).stdout:
        faults.append("%s/ko.dll.debug holds no debug information" % arch)
    return faults


def short_import_members(data):
    """The members of an import library as (name, is a short import object);
    None where the file is no archive."""
    if not data.startswith(b"!<arch>\n"):
        return None
    members, at = [], 8
    while at + 60 <= len(data):
        header = data[at:at + 60]
        size = int(header[48:58].decode().strip())
        body = data[at + 60:at + 60 + size]
        members.append((header[:16].decode(errors="replace").strip(), body[:4] == b"\0\0\xff\xff"))
        at += 60 + size + (size & 1)
    return members


def check_msvc_import_library(library, exports):
    """ko.lib as MSVC's lib.exe writes it: a short import object per export,
    every member named after the DLL (no build folder in it)."""
    members = short_import_members(open(library, "rb").read())
    if members is None:
        return ["%s is not an archive" % library]
    faults = []
    named = [name for name, _ in members if name not in ("/", "//")]
    strays = sorted(set(name for name in named if name != "ko.dll/"))
    if strays:
        faults.append("%s has members named %s, expected ko.dll/ alone" % (library, strays[:5]))
    imports = sum(1 for _, short in members if short)
    if imports != exports:
        faults.append("%s holds %d short import objects, expected one per export (%d)" % (library, imports, exports))
    return faults


def build_with_msvc_abi(arch, package, here, program):
    """Compiles the MSVC-ABI caller with clang and links it with lld-link
    against ko.lib; returns the error text, or None."""
    target = "i686-pc-windows-msvc" if arch == "x86" else "x86_64-pc-windows-msvc"
    objects = program[:-len(".exe")] + ".obj"
    steps = [
        ["clang", "--target=" + target, "-ffreestanding", "-O1", "-Wall", "-Werror", "-c",
         "-I", os.path.join(here, "sdk"), "-I", os.path.join(package, "include"),
         os.path.join(here, "uses_msvc_import_library.c"), "-o", objects],
        ["lld-link", "/machine:" + arch, "/subsystem:console", "/entry:main", "/nodefaultlib",
         "/out:" + program, objects, os.path.join(package, arch, "ko.lib")],
    ]
    for step in steps:
        result = subprocess.run(step, capture_output=True, text=True)
        if result.returncode != 0:
            return "%s: %s" % (step[0], (result.stdout + result.stderr)[-1500:])
    return None


def main():
    split = sys.argv.index("--")
    parser = argparse.ArgumentParser()
    parser.add_argument("zip")
    parser.add_argument("--arch", required=True, choices=["x86", "x64"])
    parser.add_argument("--dll", required=True)
    parser.add_argument("--cc", required=True)
    args = parser.parse_args(sys.argv[1:split])
    runner = sys.argv[split + 1:]
    here = os.path.dirname(os.path.abspath(__file__))
    if not os.path.isfile(args.zip):
        print("FAULT: %s is missing (./build.sh makes it)" % args.zip)
        return 1
    faults = []
    with zipfile.ZipFile(args.zip) as archive, tempfile.TemporaryDirectory(dir=os.path.dirname(args.zip)) as work:
        names = archive.namelist()
        top = os.path.basename(args.zip)[:-len(".zip")]
        inside = sorted(n[len(top) + 1:] for n in names if n.startswith(top + "/"))
        pictures = [n for n in inside if n.startswith("docs/images/") and n.endswith(".png")]
        if len(inside) != len(names) or sorted(set(inside) - set(pictures)) != EXPECTED or not pictures:
            faults.append("the package holds %s, expected %s and the manual's pictures under %s/" % (
                sorted(names), EXPECTED, top))
        archive.extractall(work)
        package = os.path.join(work, top)
        dll = os.path.join(package, args.arch, "ko.dll")
        if os.path.isfile(dll):
            faults += check_release_dll(dll, dll + ".debug", args.dll, args.arch,
                                        archive.getinfo(top + "/" + args.arch + "/ko.dll").date_time)
        tool = os.path.join(os.path.dirname(os.path.abspath(args.dll)), "ko.exe")
        with tempfile.TemporaryDirectory() as again:
            if open(make_release.release_exe(tool, args.arch, again, pe_time_stamp(dll)), "rb").read() != \
                    archive.read(top + "/" + args.arch + "/ko.exe"):
                faults.append("%s/ko.exe is not the tested %s stripped" % (args.arch, tool))
        # No file names the folders the package was built in.
        for name in names:
            data = archive.read(name)
            for folder in {ROOT, os.path.dirname(os.path.abspath(args.dll))}:
                if folder.encode() in data:
                    faults.append("%s holds the build folder %s" % (name, folder))
        # The README names every DLL the DLL imports.
        readme = archive.read(top + "/README.txt").decode()
        listing = subprocess.run(["llvm-readobj", "--coff-imports", dll], capture_output=True, text=True).stdout
        imported = sorted(set(line.split(":", 1)[1].strip().lower() for line in listing.splitlines()
                              if line.strip().startswith("Name:") and line.strip().lower().endswith(".dll")))
        if not imported:
            faults.append("llvm-readobj lists no imports of %s" % dll)
        for name in imported:
            if name not in readme:
                faults.append("README.txt does not say that ko.dll needs %s" % name)
        table = os.path.join(os.path.dirname(os.path.dirname(here)), "exports", "export_table.tsv")
        exports = sum(1 for line in open(table) if line[:1].isdigit())
        faults += check_msvc_import_library(os.path.join(package, args.arch, "ko.lib"), exports)
        for library in ("libko.dll.a", "ko.lib"):
            run_dir = os.path.join(work, "run-" + library)
            os.makedirs(run_dir)
            shutil.copy(dll, run_dir)
            program = os.path.join(run_dir, "uses_package.exe")
            if library == "ko.lib":
                error = build_with_msvc_abi(args.arch, package, here, program)
            else:
                build = subprocess.run([args.cc, "-std=c99", "-Wall", "-Werror", "-I", os.path.join(package, "include"),
                                        os.path.join(here, "uses_package.c"), os.path.join(package, args.arch, library),
                                        "-lgdi32", "-o", program], capture_output=True, text=True)
                error = build.stderr[-1500:] if build.returncode != 0 else None
            if error:
                faults.append("building against %s/%s failed: %s" % (args.arch, library, error))
                continue
            ran = subprocess.run(runner + [program], capture_output=True, text=True, cwd=run_dir, timeout=300)
            if ran.returncode != 0:
                faults.append("the program linked with %s/%s failed (%d): %s" % (
                    args.arch, library, ran.returncode, (ran.stdout + ran.stderr)[-800:]))
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        print("release package: %d files; %s DLL as tested; both import libraries link (MinGW; MSVC ABI with lld-link) and run" % (
            len(EXPECTED), args.arch))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
