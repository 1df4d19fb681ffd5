#!/usr/bin/env python3
"""Writes the reference manual of ko.dll: one page, a section per export.

    make_manual.py KO_TOOL GALLERY_DIR OUT_DIR

Everything in it comes from the tables the library's other faces are made
from, so that it cannot drift from them: the prototypes, their comments and
the summaries of ko.h and bindings/generate.py (which also writes the VB and
C# declarations shown), the export table (ordinals), the ko tool's table of
parameters with their ranges (`ko list`), and the pictures with the calls
that made them from `ko gallery`.  Parameters the tool does not take (the
colour helpers', the device contexts, addresses) are described here, once;
a parameter described nowhere stops the script.
"""
import html
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "bindings"))
import generate  # noqa: E402

BLIT = {
    "hdcDest": ("the destination device context", "a device context"),
    "xDest": ("left of the destination rectangle", "any"),
    "yDest": ("top of the destination rectangle", "any"),
    "width": ("width of the destination rectangle; the source rectangle is stretched to it", "any"),
    "height": ("height of the destination rectangle", "any"),
    "hdcSrc": ("the source device context (it may be the destination's)", "a device context"),
    "xSrc": ("left of the source rectangle", "any"),
    "ySrc": ("top of the source rectangle", "any"),
    "srcWidth": ("width of the source rectangle", "any"),
    "srcHeight": ("height of the source rectangle", "any"),
    "reserved": ("never read: pass 0", "any"),
}

# Parameters the ko tool does not take: (meaning, range and what other values become).
OTHERS = {
    ("*", "hdc"): ("the device context drawn on", "a device context"),
    ("koRGB", "red"): ("red", "0..255; only the low byte is used"),
    ("koRGB", "green"): ("green", "0..255; only the low byte is used"),
    ("koRGB", "blue"): ("blue", "0..255; only the low byte is used"),
    ("koPaletteRGB", "red"): ("red", "0..255; only the low byte is used"),
    ("koPaletteRGB", "green"): ("green", "0..255; only the low byte is used"),
    ("koPaletteRGB", "blue"): ("blue", "0..255; only the low byte is used"),
    ("koPaletteIndex", "index"): ("index into the logical palette", "0..65535; only the low 16 bits are used"),
    ("koCMYK", "cyan"): ("cyan, bits 24-31 of the value", "0..255; only the low byte is used"),
    ("koCMYK", "magenta"): ("magenta, bits 16-23", "0..255; only the low byte is used"),
    ("koCMYK", "yellow"): ("yellow, bits 8-15", "0..255; only the low byte is used"),
    ("koCMYK", "black"): ("black, bits 0-7", "0..255; only the low byte is used"),
    ("koGetRed", "color"): ("a COLORREF (0x00BBGGRR)", "any; red is its low byte"),
    ("koGetGreen", "color"): ("a COLORREF (0x00BBGGRR)", "any; green is its second byte"),
    ("koGetBlue", "color"): ("a COLORREF (0x00BBGGRR)", "any; blue is its third byte"),
    ("koShadeColors", "value1"): ("the value weight 0 gives", "any; usually a channel 0..255"),
    ("koShadeColors", "value2"): ("the value weight 255 gives", "any; usually a channel 0..255"),
    ("koShadeColors", "weight"): ("the share of value2", "0..255; other weights enter the formula as given"),
    ("koRGBtoHSL", "color"): ("a COLORREF (0x00BBGGRR)", "any; its fourth byte is ignored"),
    ("koRGBtoHSL", "hue"): ("receives the hue, 0 to 1", "an address of a Double; NULL (0) skips it"),
    ("koRGBtoHSL", "saturation"): ("receives the saturation, 0 to 1", "an address of a Double; NULL (0) skips it"),
    ("koRGBtoHSL", "lightness"): ("receives the lightness, 0 to 1", "an address of a Double; NULL (0) skips it"),
    ("koHSLtoRGB", "hue"): ("hue: 0 red, 1/3 green, 2/3 blue", "0..1; a hue up to 1 outside wraps round the wheel"),
    ("koHSLtoRGB", "saturation"): ("saturation: 0 grey", "0..1; a channel outside 0..1 wraps (its low byte)"),
    ("koHSLtoRGB", "lightness"): ("lightness: 0 black, 1 white", "0..1; a channel outside 0..1 wraps (its low byte)"),
    ("koBitBlt", "rop"): ("the raster operation, as BitBlt's (SRCCOPY 0x00CC0020)", "passed on as given"),
    ("koStretchBlt", "rop"): ("the raster operation, as StretchBlt's", "passed on as given"),
    ("koScroll", "lpOffset"): ("address of a POINT: the offset of the copied rectangle",
                               "NULL (0): nothing is copied and the result is 0"),
    ("koScroll", "lpRect"): ("address of a RECT: where the copy goes, in hdc",
                             "NULL (0): nothing is copied and the result is 0"),
    ("koScroll", "xSrc"): ("x the offset is added to", "any"),
    ("koScroll", "ySrc"): ("y the offset is added to", "any"),
    ("koDrawText", "hFont"): ("the font; 0 for the device context's own", "a font handle or 0"),
    ("koDrawText", "text"): ("the text, a string of ANSI characters", "any; cut at the rectangle"),
    ("koText", "text"): ("the text, a string of ANSI characters", "any"),
    ("koText", "x"): ("x of the reference point", "any"),
    ("koText", "y"): ("y of the reference point", "any"),
}

# What an export returns, where it is not the effects' 1 or 0.
RETURNS = {
    "koRGB": "the COLORREF 0x00BBGGRR",
    "koPaletteRGB": "the COLORREF 0x02BBGGRR",
    "koPaletteIndex": "the COLORREF 0x0100iiii",
    "koCMYK": "the CMYK value (an unsigned 32-bit number)",
    "koGetRed": "0..255",
    "koGetGreen": "0..255",
    "koGetBlue": "0..255",
    "koShadeColors": "((255 - weight) * value1 + weight * value2) >> 8, rounding down",
    "koRGBtoHSL": "1",
    "koHSLtoRGB": "the COLORREF",
    "koBitBlt": "what the platform's BitBlt returns",
    "koStretchBlt": "what the platform's StretchBlt returns",
    "koScroll": "1 when the rectangle was copied; 0 without an offset or a rectangle, or when the copy fails",
}
EFFECT_RESULT = "1 on success; 0 when a device operation fails (parameters are never rejected)"


def tool_parameters(tool):
    """{export: (summary, {parameter: (kind, range, help)})} from `ko list`."""
    listed = subprocess.run([tool, "list"], check=True, capture_output=True, text=True).stdout
    effects, current = {}, None
    for line in listed.splitlines():
        effect = re.match(r"^\S+ \((ko\w+)\): (.*?)(?: \[over the destination.*\])?$", line)
        parameter = re.match(r"^    --(\w+) (\w+) ?(\S*) \(default [^)]*\): (.*)$", line)
        if effect:
            current = effect.group(1)
            effects[current] = (effect.group(2), {})
        elif parameter and current:
            name, kind, span, text = parameter.groups()
            effects[current][1][name] = (kind, span, text)
        else:
            raise SystemExit("make_manual: cannot read this line of `ko list`: " + line)
    return effects


def header_notes():
    """{export: (section, its comment)} and [(section, its introduction)] from ko.h."""
    text = open(os.path.join(ROOT, "src", "core", "ko.h")).read()
    body = text[text.index('extern "C" {'):]
    notes, sections = {}, []
    pending = ""
    for block in re.finditer(r"/\*(.*?)\*/(\s*)|KO_EXPORT[^;]*?KO_API\s+(\w+)\s*\(", body, re.S):
        if block.group(3):
            notes[block.group(3)] = (sections[-1][0] if sections else "", pending)
            pending = ""
            continue
        comment = " ".join(block.group(1).split())
        if "\n\n" in block.group(2):  # a comment standing alone heads a section
            title = re.split(r"[.:]", comment, maxsplit=1)[0]
            sections.append((title, comment[len(title):].lstrip(".: ")))
            pending = ""
        else:
            pending = comment
    return notes, sections


def gallery_figures(gallery):
    """{export: [(picture, caption, VB, C)]} from the gallery's page, and the
    colour helpers' picture."""
    page = open(os.path.join(gallery, "index.html")).read()
    figures = {}
    for part in re.split(r"<h2>", page)[1:]:
        title = part[:part.index("</h2>")]
        for figure in re.finditer(r'<figure><img src="([^"]+)" alt="[^"]*"><figcaption>(.*?)</figcaption></figure>',
                                  part, re.S):
            source, caption = figure.groups()
            vb = re.search(r'<pre class="vb"[^>]*>(.*?)</pre>', caption, re.S)
            c = re.search(r'<pre class="c"[^>]*>(.*?)</pre>', caption, re.S)
            text = re.sub(r"<pre.*", "", caption, flags=re.S)
            key = title if title.startswith("ko") else ("colour" if "colour" in source else "pictures")
            if key:
                figures.setdefault(key, []).append(
                    (source, html.unescape(text), html.unescape(vb.group(1)) if vb else "",
                     html.unescape(c.group(1)) if c else ""))
    return figures


def parameter_row(export, c_type, name, listed):
    """(meaning, range and what other values become) of one parameter."""
    if name in listed:
        kind, span, text = listed[name]
        if kind == "colour":
            return text, "a COLORREF (0x00BBGGRR)"
        if kind == "flag":
            return text, "low byte 0: off; anything else: on"
        if kind == "text":
            return text, "any"
        if span.startswith("INT_MIN..INT_MAX"):
            return text, "any"
        return text, "%s; a value outside is clamped to the nearer end" % span.replace("..", " to ")
    for key in ((export, name), ("*", name)):
        if key in OTHERS:
            return OTHERS[key]
    if name in BLIT:
        return BLIT[name]
    raise SystemExit("make_manual: nothing says what %s's %s %s is" % (export, c_type, name))


def cell(text):
    return "<td>%s</td>" % html.escape(text)


def export_section(export, ordinal, prototype, summary, note, listed, figures, images):
    result, params = prototype
    c_params = ", ".join("%s %s" % (t.replace("*", " *").replace("  ", " "), n) for t, n in params)
    vb = 'Declare Function %s Lib "ko.dll" (%s) As Long' % (export, generate.declared(params, generate.vb_types(False), "VB"))
    vba64 = 'Declare PtrSafe Function %s Lib "ko.dll" (%s) As Long' % (
        export, generate.declared(params, generate.vb_types(True), "VB"))
    cs = "public static extern %s %s(%s);" % (generate.CS_RESULTS[result], export,
                                             generate.declared(params, generate.CS_TYPES, "C#"))
    lines = [
        '<section id="%s">' % export,
        "<h3>%s <small>ordinal %d</small></h3>" % (export, ordinal),
        "<p>%s</p>" % html.escape(summary),
    ]
    if note:
        lines.append('<p class="note">%s</p>' % html.escape(note))
    lines += [
        '<pre class="decl"><span>C</span>%s</pre>' % html.escape("%s %s(%s);" % (result, export, c_params)),
        '<pre class="decl"><span>VB6, VBA before 2010</span>%s</pre>' % html.escape(vb),
        '<pre class="decl"><span>VBA7 (Office 2010 on, 32 and 64 bits)</span>%s</pre>' % html.escape(vba64),
        '<pre class="decl"><span>C#</span>%s</pre>' % html.escape(cs),
        "<table><tr><th>parameter</th><th>type</th><th>meaning</th><th>range; other values</th></tr>",
    ]
    for c_type, name in params:
        meaning, span = parameter_row(export, c_type, name, listed)
        lines.append("<tr>%s%s%s%s</tr>" % (cell(name), cell(c_type), cell(meaning), cell(span)))
    lines.append("</table>")
    lines.append("<p><b>Returns</b> %s.</p>" % html.escape(RETURNS.get(export, EFFECT_RESULT)))
    for source, caption, vb_call, c_call in figures:
        images.add(source)
        lines.append('<figure><img src="images/%s" alt="%s" width="320" height="200"><figcaption>%s' % (
            html.escape(source), html.escape(caption), html.escape(caption)))
        if vb_call:
            lines.append('<pre class="call">%s</pre>' % html.escape(vb_call))
        if c_call:
            lines.append('<pre class="call">%s</pre>' % html.escape(c_call))
        lines.append("</figcaption></figure>")
    lines.append("</section>")
    return "\n".join(lines)


STYLE = """body{font-family:system-ui,sans-serif;max-width:1100px;margin:auto;padding:0 16px;color:#222}
h3{border-top:1px solid #ccc;padding-top:12px}h3 small{color:#777;font-weight:normal}
pre{background:#f4f4f4;padding:6px;white-space:pre-wrap;font-size:13px}
pre.decl span{display:inline-block;min-width:90px;color:#777}
table{border-collapse:collapse;font-size:14px}td,th{border:1px solid #ccc;padding:3px 6px;text-align:left;vertical-align:top}
figure{display:inline-block;margin:6px;max-width:330px;vertical-align:top}figcaption{font-size:12px}
pre.call{font-size:11px}.note{color:#444}nav ol{columns:3}"""


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    tool, gallery, out = sys.argv[1:]
    listed = tool_parameters(tool)
    notes, sections = header_notes()
    figures = gallery_figures(gallery)
    prototypes = generate.read_header()
    table = generate.read_table()
    order = [title for title, _ in sections]
    by_section = {title: [] for title in order}
    for ordinal, export, _ in table:
        section, _ = notes[export]
        by_section[section].append((ordinal, export))
    images = set()
    body = []
    for title, intro in sections:
        body.append('<h2 id="%s">%s</h2>' % (re.sub(r"\W+", "-", title.lower()), html.escape(title)))
        if intro:
            body.append("<p>%s</p>" % html.escape(intro))
        if title == order[0] and "colour" in figures:
            body.append("\n".join(
                '<figure><img src="images/%s" alt="%s"><figcaption>%s</figcaption></figure>' % (
                    html.escape(s), html.escape(c), html.escape(c)) for s, c, _, _ in figures["colour"]))
            images.update(s for s, _, _, _ in figures["colour"])
        for ordinal, export in sorted(by_section[title], key=lambda row: row[1]):
            summary = generate.SUMMARIES[export]
            body.append(export_section(export, ordinal, prototypes[export], summary, notes[export][1],
                                       listed.get(export, ("", {}))[1], figures.get(export, []), images))
    contents = ["<nav><h2>Contents</h2>"]
    for title in order:
        contents.append('<h4><a href="#%s">%s</a></h4><ol>' % (re.sub(r"\W+", "-", title.lower()), html.escape(title)))
        contents += ['<li><a href="#%s">%s</a></li>' % (e, e) for _, e in sorted(by_section[title], key=lambda r: r[1])]
        contents.append("</ol>")
    contents.append("</nav>")
    version = re.search(r"project\(ko VERSION ([0-9.]+)", open(os.path.join(ROOT, "CMakeLists.txt")).read()).group(1)
    page = "\n".join([
        "<!doctype html>",
        '<html lang="en"><head><meta charset="utf-8"><title>ko.dll %s reference</title>' % version,
        "<style>%s</style></head><body>" % STYLE,
        "<h1>ko.dll %s reference</h1>" % version,
        "<p>Raster effects on GDI device contexts: %d exports, each stdcall on 32-bit Windows, exported by its "
        "plain name and a fixed ordinal, taking 32-bit integers, doubles, COLORREFs (0x00BBGGRR), handles and "
        "addresses. Effects return 1 on success and 0 when a device operation fails; parameters are never "
        "rejected, only clamped into their ranges. Under each picture, the VB and the C call that made it: "
        "<code>picDest</code> and <code>hdcDest</code> hold the background (or the picture itself), "
        "<code>picSrc</code> and <code>hdcSrc</code> the picture.</p>" % len(table),
    ] + ["\n".join('<figure><img src="images/%s" alt="%s"><figcaption>%s</figcaption></figure>' % (
        html.escape(s), html.escape(c), html.escape(c)) for s, c, _, _ in figures.get("pictures", []))]
      + contents + body + ["</body></html>", ""])
    images.update(s for s, _, _, _ in figures.get("pictures", []))
    os.makedirs(os.path.join(out, "images"), exist_ok=True)
    for source in sorted(images):
        shutil.copy(os.path.join(gallery, source), os.path.join(out, "images", source))
    with open(os.path.join(out, "index.html"), "w") as page_file:
        page_file.write(page)
    print("The reference manual: " + os.path.join(out, "index.html"))


if __name__ == "__main__":
    main()
