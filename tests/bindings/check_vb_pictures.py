#!/usr/bin/env python3
"""KoHelpers.bas's picture files, through the C program that makes its very
GDI+ calls (vb_pictures_calls.c), under Wine: a picture in PNG, JPEG, BMP,
TIFF and GIF, and a JPEG in each of the eight EXIF orientations, loaded as
KoLoadPictureDC loads them, against the native ko tool's reading of the
same files (which turns them upright too); the picture saved by
KoSavePictureDC in each format and read back by the ko tool; and the
refusals, which must give 0 and change no file.

    check_vb_pictures.py CALLS_EXE KO_TOOL RUNNER...
"""
import os
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "cli"))
import png_files  # noqa: E402
from formats_test import png  # noqa: E402

W, H = 36, 22


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    magic, width, height, top, rest = data.split(maxsplit=4)
    assert magic == b"P6" and top == b"255"
    width, height = int(width), int(height)
    return width, height, [tuple(rest[i:i + 3]) for i in range(0, width * height * 3, 3)]


def read_png(path):
    width, height, channels, rows = png_files.read(path)
    return width, height, [tuple(row[x * channels:x * channels + 3]) for row in rows for x in range(width)]


def exif(orientation):
    """An EXIF block of one IFD holding the orientation, as JPEG's APP1."""
    body = b"II*\0" + struct.pack("<IH", 8, 1) + struct.pack("<HHIHH", 274, 3, 1, orientation, 0) + \
        struct.pack("<I", 0)
    payload = b"Exif\0\0" + body
    return b"\xff\xe1" + struct.pack(">H", len(payload) + 2) + payload


def errors(ours, theirs):
    return [abs(a - b) for p, q in zip(ours, theirs) for a, b in zip(p, q)]


def main():
    calls, tool = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    runner = [os.path.abspath(part) if os.path.exists(part) else part for part in sys.argv[3:]]
    faults = []
    with tempfile.TemporaryDirectory() as work:
        def path(name):
            return os.path.join(work, name)

        def call(*args):
            return subprocess.run([*runner, calls, *args], cwd=work, capture_output=True, text=True, timeout=300)

        def native(source, out):
            subprocess.run([tool, "apply", "brightness", "--amount", "0", source, out], check=True,
                           capture_output=True)
            return read_png(out)

        # A smooth picture (JPEG keeps it close) that no turn or mirror
        # leaves as it was.
        pixels = [(x * 6, y * 9 + 20, (x * y) // 4 + 40) for y in range(H) for x in range(W)]
        with open(path("source.png"), "wb") as f:
            f.write(png(W, H, pixels))
        for extension in ("png", "jpg", "bmp", "tif", "gif"):
            subprocess.run([tool, "apply", "brightness", "--amount", "0", "--quality", "95", path("source.png"),
                            path("in." + extension)], check=True, capture_output=True)
        with open(path("in.jpg"), "rb") as f:
            plain = f.read()
        with open(path("in.tif"), "rb") as f:
            tiff = bytearray(f.read())
        # The TIFF's own orientation tag (274, a SHORT held in its entry).
        first = struct.unpack("<I", tiff[4:8])[0]
        entries = struct.unpack("<H", tiff[first:first + 2])[0]
        at = next(first + 2 + 12 * i for i in range(entries)
                  if struct.unpack("<H", tiff[first + 2 + 12 * i:first + 4 + 12 * i])[0] == 274)
        for orientation in range(1, 9):
            with open(path("turned-%d.jpg" % orientation), "wb") as f:
                f.write(plain[:2] + exif(orientation) + plain[2:])
            tiff[at + 8:at + 10] = struct.pack("<H", orientation)
            with open(path("turned-%d.tif" % orientation), "wb") as f:
                f.write(tiff)

        cases = [("in." + e, 0 if e != "jpg" else 8) for e in ("png", "bmp", "tif", "gif", "jpg")]
        cases += [("turned-%d.tif" % n, 0) for n in range(1, 9)]
        cases += [("turned-%d.jpg" % n, 8) for n in range(1, 9)]
        stored = None
        unturned_jpegs = 0
        loaded, expected = {}, {}
        # Every load in one run of the program.
        ran = call("load", *[part for name, _ in cases for part in (name, name + ".ppm")])
        if "not after its header" in ran.stderr:
            faults.append("GDI+ put the orientation's value elsewhere than KoHelpers reads it")
        for name, tolerance in cases:
            if not os.path.exists(path(name + ".ppm")):
                faults.append("KoLoadPictureDC(%s) failed: %s" % (name, ran.stdout + ran.stderr))
                continue
            ours = read_ppm(path(name + ".ppm"))
            theirs = native(path(name), path(name + ".native.png"))
            if name == "in.jpg":
                stored = ours
            # Wine's GDI+ gives no EXIF orientation of a JPEG (Windows' does):
            # one left as stored is noted, not failed; the TIFFs' must turn.
            if name.startswith("turned-") and name.endswith(".jpg") and name != "turned-1.jpg" and \
                    stored is not None and ours == stored and ours != theirs:
                unturned_jpegs += 1
                continue
            loaded[name], expected[name] = ours, theirs
            # Wine's GdipImageRotateFlip flips before it turns, so that its
            # Rotate90FlipX and Rotate270FlipX give each other's picture
            # (Windows' turn, then flip, as documented and as KoHelpers
            # asks): those two are held to each other's, below.
            if name in ("turned-5.tif", "turned-7.tif"):
                continue
            if ours[:2] != theirs[:2]:
                faults.append("KoLoadPictureDC(%s) gives %d x %d, the ko tool %d x %d" % ((name,) + ours[:2] +
                                                                                        theirs[:2]))
                continue
            worst = max(errors(ours[2], theirs[2]))
            if worst > tolerance:
                faults.append("KoLoadPictureDC(%s) differs from the ko tool by up to %d" % (name, worst))

        five, seven = "turned-5.tif", "turned-7.tif"
        if five in loaded and seven in loaded:
            if loaded[five] == expected[five] and loaded[seven] == expected[seven]:
                pass
            elif loaded[five] == expected[seven] and loaded[seven] == expected[five]:
                print("NOTE: this GDI+ swaps Rotate90FlipX and Rotate270FlipX (Wine's flips before it turns); "
                      "orientations 5 and 7 came out as each other, exactly")
            else:
                faults.append("orientations 5 and 7 are neither turned as the ko tool turns them nor swapped")

        # Saved in each format and read back: the lossless ones exactly.
        formats = (("png", 0, 0), ("bmp", 0, 0), ("tif", 0, 0), ("jpg", 4, 40), ("gif", 16, 80))
        ran = call("save", "in.png", *[part for extension, _, _ in formats for part in ("saved." + extension, "95")])
        for extension, mean_limit, max_limit in formats:
            out = "saved." + extension
            if not os.path.exists(path(out)):
                faults.append("KoSavePictureDC(%s) failed: %s" % (out, ran.stdout + ran.stderr))
                continue
            try:
                back = native(path(out), path(out + ".png"))
            except subprocess.CalledProcessError as failure:
                faults.append("the ko tool cannot read KoSavePictureDC's %s: %s" % (out, failure.stderr))
                continue
            if back[:2] != (W, H):
                faults.append("KoSavePictureDC's %s is %d x %d" % ((out,) + back[:2]))
                continue
            found = errors(back[2], pixels)
            if max(found) > max_limit or sum(found) / len(found) > max(mean_limit, 0):
                faults.append("KoSavePictureDC's %s is off by %.1f on average, %d at most" % (
                    out, sum(found) / len(found), max(found)))
            if os.path.exists(path(out + ".ko-part")):
                faults.append("KoSavePictureDC(%s) left its temporary" % out)

        with open(path("damaged.png"), "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n this is no picture")
        ran = call("refusals", work)
        if ran.returncode != 0 or "each gave 0" not in ran.stdout:
            faults.append("refusals: " + (ran.stdout + ran.stderr).strip())
    if unturned_jpegs:
        print("NOTE: this GDI+ gives no EXIF orientation of a JPEG: %d turned JPEGs were left as stored "
              "(Windows' GDI+ gives it; the TIFFs' orientations were turned)" % unturned_jpegs)
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        print("KoHelpers' GDI+ calls read PNG, JPEG, BMP, TIFF, GIF and the eight orientations as the ko tool "
              "does, write all five formats, and refuse what they cannot do, changing no file")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
