#!/usr/bin/env python3
"""Renders `ko gallery` and opens its page in headless Chromium as a reader
meets it: no console message, every thumbnail decodes, the contents list
every effect under its group and lead to its section, and every thumbnail
links to its full-size picture, which has the picture's size.

    check_gallery.py KO_BINARY [CHROMIUM]"""
import os
import re
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
import png_files  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_manual import load_in_chromium  # noqa: E402


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def picture_faults(folder, links):
    """What is wrong with the pictures themselves: the built-in picture's sky
    must be blue, and a thumbnail must be its picture's box average."""
    faults = []
    width, height, channels, rows = png_files.read(os.path.join(folder, "source.png"))

    def rgb(rows, channels, x, y):
        return tuple(rows[y][x * channels:x * channels + 3])
    # Clear of the title, the colour wheel and the checkerboard.
    for y in range(height // 10, height * 45 // 100, 7):
        r, g, b = rgb(rows, channels, width // 2, y)
        if not (b >= 200 and b > g > r):
            faults.append("the picture's sky at (%d, %d) is (%d, %d, %d), not blue" % (width // 2, y, r, g, b))
            break
    for link in sorted(links)[:6] + ["source.png", "background.png", "colour-functions.png"]:
        thumb = os.path.join(folder, "thumbs", link)
        if not os.path.exists(thumb):
            continue
        w, h, tc, small = png_files.read(thumb)
        W, H, c, big = png_files.read(os.path.join(folder, link))
        worst = 0
        for y in range(h):
            top, bottom = y * H // h, max(y * H // h + 1, (y + 1) * H // h)
            for x in range(w):
                left, right = x * W // w, max(x * W // w + 1, (x + 1) * W // w)
                n = (bottom - top) * (right - left)
                for k in range(3):
                    mean = sum(big[v][u * c + k] for v in range(top, bottom) for u in range(left, right)) / n
                    worst = max(worst, abs(small[y][x * tc + k] - mean))
        if worst > 0.5:
            faults.append("thumbs/%s differs from the box average of %s by %.1f" % (link, link, worst))
    return faults


def main():
    tool = sys.argv[1]
    chromium = sys.argv[2] if len(sys.argv) > 2 else "chromium"
    effects = re.findall(r"^\w+ \((ko\w+)\)", subprocess.run([tool, "list"], capture_output=True, text=True).stdout,
                         re.M)
    faults = []
    with tempfile.TemporaryDirectory() as work:
        folder = os.path.join(work, "gallery")
        made = subprocess.run([tool, "gallery", folder], capture_output=True, text=True, timeout=600)
        if made.returncode != 0:
            print("FAULT: ko gallery failed: " + made.stderr)
            return 1
        page_path = os.path.join(folder, "index.html")
        result, faults = load_in_chromium(page_path, chromium, "the gallery")
        if result is None:
            return 1
        page = open(page_path).read()
        if result["images"] < 100:
            faults.append("the gallery shows %d pictures" % result["images"])
        for source in result["broken"]:
            faults.append("the thumbnail %s does not decode" % source)
        for export in effects:
            if export not in result["sections"]:
                faults.append("no section for %s" % export)
            if export not in result["contents"]:
                faults.append("the contents do not list %s" % export)
        for target in result["contents"]:
            if target not in result["sections"]:
                faults.append("the contents lead to #%s, which is no section" % target)
        # Every effect's link sits in a group's list, not loose.
        grouped = re.findall(r'<li>[^<]+<ul>(.*?)</ul></li>', page, re.S)
        listed = re.findall(r'href="#(ko\w+)"', "".join(grouped))
        if sorted(listed) != sorted(effects):
            faults.append("the groups list %s, the tool has %s" % (sorted(listed), sorted(effects)))
        if len(grouped) < 4:
            faults.append("the contents have %d groups" % len(grouped))
        full = png_size(os.path.join(folder, "source.png"))
        if len(result["links"]) != result["images"]:
            faults.append("%d thumbnails but %d links" % (result["images"], len(result["links"])))
        for link in result["links"]:
            size = png_size(os.path.join(folder, link)) if os.path.exists(os.path.join(folder, link)) else None
            if size is None:
                faults.append("a thumbnail links to %s, which is no picture" % link)
            elif size != full:
                faults.append("%s is %s, the picture %s" % (link, size, full))
        faults += picture_faults(folder, result["links"])
        thumbs = re.findall(r'<img src="([^"]+)"', page)
        if any(not thumb.startswith("thumbs/") for thumb in thumbs):
            faults.append("not every picture is shown by a thumbnail")
        for section in re.findall(r'<section id="ko\w+">(.*?)</section>', page, re.S):
            figures = section.count("<figure>")
            if section.count('<pre class="vb"') != figures or section.count('<pre class="c"') != figures:
                faults.append("a figure without its VB and C call: " + section[:80])
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        print("the gallery loads cleanly in Chromium: %d thumbnails decoded, linked to their pictures, %d effects "
              "in the contents" % (result["images"], len(effects)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
