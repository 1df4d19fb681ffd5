#!/usr/bin/env python3
"""Builds both DLLs and their import libraries again in a folder of their
own, packs them, and checks that the zip is byte for byte the one ./build.sh
made: nothing in the package may depend on the build folder or the time.

Usage: check_reproducible.py ROOT ZIP"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile


def differing_members(first, second):
    with zipfile.ZipFile(first) as a, zipfile.ZipFile(second) as b:
        names = sorted(set(a.namelist()) | set(b.namelist()))
        differ = []
        for name in names:
            if name not in a.namelist() or name not in b.namelist():
                differ.append(name + " (in one only)")
                continue
            left, right = a.getinfo(name), b.getinfo(name)
            if a.read(name) != b.read(name):
                differ.append(name)
            elif (left.date_time, left.external_attr) != (right.date_time, right.external_attr):
                differ.append(name + " (its entry)")
        return differ


SET_EPOCH = 1700000000  # 2023-11-14 22:13:20 UTC


def pe_time_stamp(data):
    """The COFF header's time stamp of a PE file."""
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    return struct.unpack_from("<I", data, pe + 8)[0]


def stamped_with(root, work, epoch):
    """Faults of a package packed from the builds in `work` with
    SOURCE_DATE_EPOCH=epoch: an entry or a DLL of another time."""
    out = os.path.join(work, "dist-epoch")
    subprocess.run([sys.executable, os.path.join(root, "scripts", "make_release.py"), root, "--builds", work,
                    "--out", out], check=True, capture_output=True, env=dict(os.environ, SOURCE_DATE_EPOCH=str(epoch)))
    faults = []
    wanted = time.gmtime(epoch)[:6]
    (name,) = os.listdir(out)
    with zipfile.ZipFile(os.path.join(out, name)) as archive:
        for info in archive.infolist():
            if info.date_time != wanted:
                faults.append("with SOURCE_DATE_EPOCH=%d, %s is dated %s" % (epoch, info.filename, info.date_time))
            if info.filename.endswith(("ko.dll", "ko.exe")) and pe_time_stamp(archive.read(info)) != epoch:
                faults.append("with SOURCE_DATE_EPOCH=%d, %s is stamped %d" % (epoch, info.filename,
                                                                              pe_time_stamp(archive.read(info))))
    return faults


def main():
    root, package = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    if not os.path.isfile(package):
        print("FAULT: %s is missing (./build.sh makes it)" % package)
        return 1
    work = tempfile.mkdtemp(prefix="ko-again-")
    try:
        for preset in ("win32", "win64"):
            folder = os.path.join(work, preset)
            for command in (["cmake", "--preset", preset, "-S", root, "-B", folder],
                            ["cmake", "--build", folder, "--target", "ko", "ko_import_libraries", "ko_tool"]):
                done = subprocess.run(command, capture_output=True, text=True)
                if done.returncode != 0:
                    print("FAULT: %s failed:\n%s" % (" ".join(command), (done.stdout + done.stderr)[-2000:]))
                    return 1
        # The type library, the manual page and the manual come from the native build.
        builds = os.path.dirname(os.path.dirname(package))
        os.makedirs(os.path.join(work, "native"))
        for name in ("ko.tlb", "ko.1"):
            shutil.copy(os.path.join(builds, "native", name), os.path.join(work, "native", name))
        shutil.copytree(os.path.join(builds, "manual"), os.path.join(work, "manual"))
        subprocess.run([sys.executable, os.path.join(root, "scripts", "make_release.py"), root, "--builds", work,
                        "--out", os.path.join(work, "dist")], check=True, capture_output=True)
        again = os.path.join(work, "dist", os.path.basename(package))
        if open(again, "rb").read() != open(package, "rb").read():
            print("FAULT: built again in another folder, the package differs: %s" %
                  ", ".join(differing_members(package, again)))
            return 1
        # Packed with SOURCE_DATE_EPOCH set, every stamp is that time.
        faults = stamped_with(root, work, SET_EPOCH)
        for fault in faults:
            print("FAULT:", fault)
        if not faults:
            print("the package built again in %s is byte for byte the same, and SOURCE_DATE_EPOCH sets its stamps"
                  % work)
        return 1 if faults else 0
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
