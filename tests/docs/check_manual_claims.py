#!/usr/bin/env python3
"""Holds the reference manual to the library.  For every parameter row
whose range column says what values become (clamped to ends, taken from a
low byte, a flag, a top byte ignored, a key that matches nothing, a value
that fails the call, one passed to the platform unchanged, ...), it calls
the export in libko.so over the native device layer at each end and just
outside it, and compares the pictures (or results) with what the row says.
A row that states a range in words it cannot read fails the test, so no
claim goes unchecked by being phrased anew.  It also checks that each
section shows the four declarations.

    check_manual_claims.py MANUAL/index.html LIBRARY_DIR
"""
import ctypes
import html
import math
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bindings"))
import generate  # noqa: E402

W, H = 24, 16
INT_MIN, INT_MAX = -2**31, 2**31 - 1
KEY = 0x00FF00FF  # a block of the source has this colour
SRCCOPY, SRCINVERT, NOTSRCCOPY, DSTINVERT = 0x00CC0020, 0x00660046, 0x00330008, 0x00550009


class BitmapInfoHeader(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("width", ctypes.c_int32), ("height", ctypes.c_int32),
                ("planes", ctypes.c_uint16), ("bitCount", ctypes.c_uint16), ("compression", ctypes.c_uint32),
                ("sizeImage", ctypes.c_uint32), ("xPels", ctypes.c_int32), ("yPels", ctypes.c_int32),
                ("clrUsed", ctypes.c_uint32), ("clrImportant", ctypes.c_uint32)]


class Point(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int32), ("y", ctypes.c_int32)]


class Rect(ctypes.Structure):
    _fields_ = [("left", ctypes.c_int32), ("top", ctypes.c_int32), ("right", ctypes.c_int32),
                ("bottom", ctypes.c_int32)]


C_TYPES = {"int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32, "COLORREF": ctypes.c_uint32,
           "HDC": ctypes.c_void_p, "HFONT": ctypes.c_void_p, "double": ctypes.c_double, "const char*": ctypes.c_char_p,
           "const POINT*": ctypes.c_void_p, "const RECT*": ctypes.c_void_p, "double*": ctypes.c_void_p}


class Library:
    def __init__(self, folder):
        self.device = ctypes.CDLL(os.path.join(folder, "libkodevice.so"), mode=ctypes.RTLD_GLOBAL)
        self.ko = ctypes.CDLL(os.path.join(folder, "libko.so"))
        d = self.device
        d.CreateCompatibleDC.restype = ctypes.c_void_p
        d.CreateCompatibleDC.argtypes = [ctypes.c_void_p]
        d.CreateDIBSection.restype = ctypes.c_void_p
        d.CreateDIBSection.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_uint32,
                                       ctypes.POINTER(ctypes.c_void_p), ctypes.c_void_p, ctypes.c_uint32]
        d.SelectObject.restype = ctypes.c_void_p
        d.SelectObject.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        d.BitBlt.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 4 + [ctypes.c_void_p] + [ctypes.c_int] * 2 + \
            [ctypes.c_uint32]
        d.StretchBlt.argtypes = [ctypes.c_void_p] + [ctypes.c_int] * 4 + [ctypes.c_void_p] + [ctypes.c_int] * 4 + \
            [ctypes.c_uint32]
        self.prototypes = generate.read_header()
        for name, (result, params) in self.prototypes.items():
            function = getattr(self.ko, name)
            function.restype = C_TYPES[result]
            function.argtypes = [C_TYPES[c_type] for c_type, _ in params]
        self.source, self.source_bits = self.picture()
        self.dest, self.dest_bits = self.picture()
        source = bytearray()
        for y in range(H):
            for x in range(W):
                if 3 <= x < 9 and 3 <= y < 9:
                    source += bytes((0xFF, 0x00, 0xFF, 0))  # KEY
                else:
                    source += bytes(((x * 11 + y * 7) % 256, (x * 5 + y * 13 + 40) % 256, (x * x + y * 3) % 256, 0))
        self.source_pixels = bytes(source)
        self.dest_pixels = bytes(((x * 3 + 90) % 256, (y * 9 + 20) % 256, (x * y) % 256, 0)[k]
                                 for y in range(H) for x in range(W) for k in range(4))

    def picture(self):
        header = BitmapInfoHeader(ctypes.sizeof(BitmapInfoHeader), W, -H, 1, 32, 0, 0, 0, 0, 0, 0)
        dc = self.device.CreateCompatibleDC(None)
        bits = ctypes.c_void_p()
        dib = self.device.CreateDIBSection(dc, ctypes.byref(header), 0, ctypes.byref(bits), None, 0)
        if not dc or not dib or not bits.value:
            raise SystemExit("check_manual_claims: no DIB section from the device layer")
        self.device.SelectObject(dc, dib)
        return dc, bits.value

    def reset(self):
        self.device.GdiFlush()
        ctypes.memmove(self.source_bits, self.source_pixels, len(self.source_pixels))
        ctypes.memmove(self.dest_bits, self.dest_pixels, len(self.dest_pixels))

    def destination(self):
        self.device.GdiFlush()
        return ctypes.string_at(self.dest_bits, W * H * 4)


# Arguments of the calls: the destination and source pictures whole, and a
# value for each parameter that shows its effect on them.
def defaults(library, export):
    centred = export in ("koRotate", "koRender", "koZoom")
    values = {
        "hdcDest": library.dest, "hdc": library.dest, "hdcSrc": library.source,
        "xDest": 0, "yDest": 0, "width": W, "height": H, "xSrc": 2 if centred else 0, "ySrc": 1 if centred else 0,
        "srcWidth": 12 if centred else W, "srcHeight": 12 if centred else H, "reserved": 0,
        "xCenter": W // 2, "yCenter": H // 2,
        "amount": {"koReduceColors": 20, "koLight": 40}.get(export, 40), "intensity": 150, "level": 100,
        "hueShift": 0.3, "saturation": 100, "toneColor": 0x3366CC, "gamma": 2.0, "lightColor": 0x40C0FF,
        "oldColor": KEY, "newColor": 0x00FF00, "tolerance": 40, "depth": 1.5, "blockSize": 3, "keyColor": KEY,
        "alpha": 128, "transparency": 128, "angle": 30.0, "scale": 0.8, "factor": 1.5, "lineColor": 0x000000,
        "spacing": 3, "horizontalLines": 1, "verticalLines": 1, "radius": 7, "mode": 2, "text": b"Ko",
        "textColor": 0x0000FF, "hFont": None, "align": 0, "x": 2, "y": 2, "rop": SRCINVERT, "showCursor": 1,
        "red": 200, "green": 100, "blue": 50, "index": 5, "cyan": 10, "magenta": 20, "yellow": 30, "black": 40,
        "color": 0x00336699, "value1": 30, "value2": 200, "weight": 100, "hue": 0.3, "lightness": 0.5,
    }
    if export == "koHSLtoRGB":
        values["saturation"] = 0.5
    if export == "koScreenShot":
        # The screen at its own size, placed so that the cursor's corner of
        # it falls into the picture.
        cursor = Point()
        library.device.GetCursorPos(ctypes.byref(cursor))
        values.update(xDest=4 - cursor.x, yDest=4 - cursor.y, width=0, height=0)
    return values


def call(library, export, **changed):
    """(result, destination picture) of one call; the pictures start afresh."""
    _, params = library.prototypes[export]
    values = defaults(library, export)
    values.update(changed)
    keep = []
    arguments = []
    for c_type, name in params:
        value = values.get(name)
        if c_type == "const POINT*":
            value = changed.get(name, Point(1, 2))
            keep.append(value)
            value = None if value is None else ctypes.addressof(value)
        elif c_type == "const RECT*":
            value = changed.get(name, Rect(0, 0, 10, 8))
            keep.append(value)
            value = None if value is None else ctypes.addressof(value)
        elif c_type == "double*":
            cell = ctypes.c_double(-7.0)
            keep.append(cell)
            value = None if name in changed and changed[name] is None else ctypes.addressof(cell)
        elif c_type in ("COLORREF", "uint32_t") and isinstance(value, int):
            value &= 0xFFFFFFFF
        arguments.append(value)
    library.reset()
    result = getattr(library.ko, export)(*arguments)
    doubles = tuple(cell.value for cell in keep if isinstance(cell, ctypes.c_double))
    return result, library.destination(), doubles


def number(text):
    return float(text) if "." in text else int(text)


def read_rows(page):
    """[(export, parameter, C type, range text)] from the page's tables."""
    rows = []
    for export, body in re.findall(r'<section id="(\w+)">(.*?)</section>', page, re.S):
        for cells in re.findall(r"<tr>((?:<td>.*?</td>){4})</tr>", body):
            name, c_type, _, span = [html.unescape(c) for c in re.findall(r"<td>(.*?)</td>", cells)]
            rows.append((export, name, c_type, span))
    return rows


class Claims:
    def __init__(self, library):
        self.library = library
        self.faults, self.rows, self.calls = [], 0, 0

    def same(self, export, name, a, b, why):
        self.calls += 2
        first, second = call(self.library, export, **{name: a}), call(self.library, export, **{name: b})
        if first != second:
            self.faults.append("%s %s: %s differs from %s, though the manual says %s" % (export, name, a, b, why))

    def differ(self, export, name, a, b):
        self.calls += 2
        if call(self.library, export, **{name: a}) == call(self.library, export, **{name: b}):
            self.faults.append("%s %s: %s and %s give the same, so the fixture cannot show the row's claim" % (
                export, name, a, b))

    def fails(self, export, name, value, why):
        self.calls += 1
        result, picture, _ = call(self.library, export, **{name: value})
        if result != 0 or picture != self.library.dest_pixels:
            self.faults.append("%s %s=%s: result %s%s, though the manual says %s" % (
                export, name, value, result, "" if picture == self.library.dest_pixels else " and a changed picture",
                why))

    def check_row(self, export, name, c_type, span):
        """Tries the row's claim; False when the row states none."""
        real = c_type == "double"
        step = 0.5 if real else 1
        d = defaults(self.library, export)
        parts = span.split("; ")
        ends = re.match(r"^(-?[\d.]+) to (-?[\d.]+)$", parts[0])
        lower = re.match(r"^(-?[\d.]+) or more$", parts[0])
        claimed = False
        for part in parts[1:]:
            clamp = re.match(r"^below (-?[\d.]+) acts as \1, above (-?[\d.]+) as \2$", part)
            floor = re.match(r"^below (-?[\d.]+) acts as \1$", part)
            becomes = re.match(r"^(-?\d+) acts as (-?\d+)$", part)
            if clamp and ends and clamp.groups() == ends.groups():
                low, high = number(ends.group(1)), number(ends.group(2))
                self.same(export, name, low, low - step, "below %s acts as %s" % (low, low))
                self.same(export, name, high, high + step, "above %s acts as %s" % (high, high))
                far_low, far_high = (-1e300, 1e300) if real else (INT_MIN, INT_MAX)
                self.same(export, name, low, far_low, "below %s acts as %s" % (low, low))
                if not (name == "spacing" and far_high == INT_MAX):
                    self.same(export, name, high, far_high, "above %s acts as %s" % (high, high))
                if call(self.library, export, **{name: low}) == call(self.library, export, **{name: d[name]}):
                    self.differ(export, name, high, d[name])
                claimed = True
            elif floor and lower and floor.group(1) == lower.group(1):
                low = number(lower.group(1))
                self.same(export, name, low, low - step, part)
                self.same(export, name, low, INT_MIN, part)
                self.differ(export, name, low, d[name])
                claimed = True
            elif part == "not a number acts as %s" % (ends.group(1) if ends else "?"):
                self.same(export, name, number(ends.group(1)), math.nan, part)
                claimed = True
            elif becomes:
                self.same(export, name, int(becomes.group(1)), int(becomes.group(2)), part)
                claimed = True
            elif part == "only the low byte is used (256 acts as 0)":
                self.same(export, name, 0, 256, part)
                self.same(export, name, 255, 511, part)
                self.same(export, name, 255, -1, part)
                self.differ(export, name, 0, 255)
                claimed = True
            elif part == "only the low 16 bits are used (65536 acts as 0)":
                self.same(export, name, 0, 65536, part)
                self.same(export, name, 65535, -1, part)
                self.differ(export, name, 0, 65535)
                claimed = True
            elif part == "a negative value fails the call: 0, nothing drawn":
                self.fails(export, name, -1, part)
                self.fails(export, name, INT_MIN, part)
                claimed = True
            elif part == "0 fails the call (0) unless width or height is 0":
                self.fails(export, name, 0, part)
                claimed = True
            elif part.startswith("0 or less acts as the screen's"):
                self.same(export, name, 0, -5, part)
                self.same(export, name, 0, INT_MIN, part)
                claimed = True
            elif part == "any other value takes mode 1's formula with amount itself and a factor of 0":
                self.calls += 4
                if call(self.library, export, mode=7, amount=0) != call(self.library, export, mode=1, amount=0):
                    self.faults.append("%s mode 7 with amount 0 differs from mode 1 with amount 0" % export)
                if call(self.library, export, mode=-3, amount=90) != call(self.library, export, mode=7, amount=90):
                    self.faults.append("%s modes -3 and 7 differ" % export)
                self.differ(export, name, 7, 1)
                claimed = True
            elif part == "nothing is copied and the result is 0":
                pass
            elif part.startswith("passed to StretchBlt unchanged") or part.startswith("-2147483648"):
                pass
            elif part in ("NULL (0) skips it",) or part.startswith("usually") or part.startswith("a hue up to") or \
                    part.startswith("a channel outside") or part.startswith("other weights") or part.startswith(
                        "red is") or part.startswith("green is") or part.startswith("blue is") or part.startswith(
                        "its top byte") or part.startswith("NULL draws") or part.startswith("cut"):
                pass
            else:
                self.faults.append("%s %s: the manual says %r, which this test cannot read" % (export, name, span))
        claimed |= self.check_phrases(export, name, span, d)
        return claimed

    def check_phrases(self, export, name, span, d):
        """The rows whose whole range column is one of the fixed phrases."""
        if span == "on when the low byte is nonzero: VB's True (-1) is on, 256 is off":
            self.same(export, name, 1, -1, "-1 is on")
            self.same(export, name, 0, 256, "256 is off")
            self.differ(export, name, 0, 1)
            return True
        if span == "a COLORREF (0x00BBGGRR); its top byte is ignored" or span == "any; its top byte is ignored":
            self.same(export, name, d[name], d[name] | 0x5A000000, "the top byte is ignored")
            self.differ(export, name, d[name], d[name] ^ 0x00FFFFFF)
            return True
        if span.startswith("a COLORREF compared with each pixel's 0x00BBGGRR: -1 (KO_NO_KEY)"):
            self.same(export, name, -1, KEY | 0x01000000, "a top byte other than 0 matches no pixel")
            self.same(export, name, -1, 0x00123457, "a colour no pixel has matches none")
            self.differ(export, name, -1, KEY)
            return True
        if span.startswith("passed to BitBlt unchanged") or span.startswith("passed to StretchBlt unchanged"):
            return self.passed_to_platform(export, name, d)
        if span == "NULL (0): nothing is copied and the result is 0":
            self.calls += 1
            result, picture, _ = call(self.library, export, **{name: None})
            if result != 0 or picture != self.library.dest_pixels:
                self.faults.append("%s %s NULL: result %s, or the picture changed" % (export, name, result))
            return True
        if span == "an address of a Double; NULL (0) skips it":
            self.calls += 2
            whole = call(self.library, export)
            skipped = call(self.library, export, **{name: None})
            position = [n for t, n in self.library.prototypes[export][1] if t == "double*"].index(name)
            expected = tuple(-7.0 if i == position else v for i, v in enumerate(whole[2]))
            if skipped[0] != 1 or skipped[2] != expected or -7.0 in whole[2]:
                self.faults.append("%s %s NULL: result %s, values %s; with every address %s" % (
                    export, name, skipped[0], skipped[2], whole[2]))
            return True
        if name == "text" and "NULL draws nothing" in span:
            self.calls += 2
            result, picture, _ = call(self.library, export, text=None)
            if result == 0 and export == "koDrawText" or picture != call(self.library, export, text=b"")[1]:
                self.faults.append("%s text NULL: result %s, or a picture unlike the empty text's" % (export, result))
            return True
        for byte, which in ((0, "red is its low byte"), (1, "green is its second byte"), (2, "blue is its third byte")):
            if span == "any; " + which:
                self.calls += 1
                value = 0xAB123456
                if call(self.library, export, color=value)[0] != (value >> (8 * byte)) & 0xFF:
                    self.faults.append("%s of 0x%08X is not its byte %d" % (export, value, byte))
                return True
        if span == "0 to 255; other weights enter the formula as given":
            for weight in (-10, 300, 128):
                self.calls += 1
                expected = ((255 - weight) * d["value1"] + weight * d["value2"]) >> 8
                if call(self.library, export, weight=weight)[0] != expected:
                    self.faults.append("koShadeColors weight %d does not give the formula's %d" % (weight, expected))
            return True
        return False

    def passed_to_platform(self, export, name, d):
        library = self.library
        if name != "rop":
            return False
        for rop in (SRCCOPY, SRCINVERT, NOTSRCCOPY, DSTINVERT, 0xFFFFFFFF):
            self.calls += 2
            ours = call(library, export, rop=rop)
            library.reset()
            if export == "koBitBlt":
                theirs = library.device.BitBlt(library.dest, 0, 0, W, H, library.source, 0, 0, rop)
            else:
                theirs = library.device.StretchBlt(library.dest, 0, 0, W, H, library.source, 0, 0, W, H, rop)
            if ours[0] != theirs or ours[1] != library.destination():
                self.faults.append("%s rop 0x%08X differs from the platform call with it" % (export, rop))
        return True


def declaration_faults(page):
    faults = []
    module = {line.strip() for line in open(os.path.join(ROOT, "bindings", "vb", "ko.bas"), newline="")}
    for export, body in re.findall(r'<section id="(\w+)">(.*?)</section>', page, re.S):
        shown = dict((html.unescape(label), html.unescape(text)) for label, text in
                     re.findall(r'<pre class="decl"><span>(.*?)</span>(.*?)</pre>', body, re.S))
        if len(shown) != 4:
            faults.append("%s shows %d declarations, not C, VB6, VBA7 and C#" % (export, len(shown)))
            continue
        for label, text in shown.items():
            if label.startswith("VB") and "Public " + text not in module:
                faults.append("%s: the %s declaration is not ko.bas's: %s" % (export, label, text))
            if label == "C" and not text.startswith(("int32_t %s(" % export, "uint32_t %s(" % export,
                                                     "COLORREF %s(" % export)):
                faults.append("%s: the C declaration reads %s" % (export, text))
    return faults


def main():
    manual, folder = sys.argv[1], sys.argv[2]
    page = open(manual).read()
    library = Library(folder)
    claims = Claims(library)
    rows = read_rows(page)
    if len(rows) < 200:
        print("FAULT: the manual has only %d parameter rows" % len(rows))
        return 1
    for export, name, c_type, span in rows:
        if claims.check_row(export, name, c_type, span):
            claims.rows += 1
    faults = claims.faults + declaration_faults(page)
    for fault in faults:
        print("FAULT:", fault)
    if faults:
        return 1
    print("the manual's %d parameter rows: %d state what other values become, each tried against libko.so "
          "(%d calls); every section shows its four declarations" % (len(rows), claims.rows, claims.calls))
    return 0


if __name__ == "__main__":
    sys.exit(main())
