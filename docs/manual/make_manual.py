#!/usr/bin/env python3
"""Writes the reference manual of ko.dll: one page, a section per export.

    make_manual.py KO_TOOL GALLERY_DIR OUT_DIR

The declarations come from the tables the library's other faces are made
from, so that they cannot drift: the prototypes of ko.h and the summaries
and constants of bindings/generate.py (which also writes the VB and C#
declarations shown), the export table (ordinals), and the pictures with the
calls that made them from `ko gallery`.  What the DLL does with each
parameter is written once in manual_text.py; a parameter described nowhere
stops the script, and so does a range that disagrees with the ko tool's
(`ko list`), whose ends the tests hold to the library's.
"""
import html
import os
import re
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "bindings"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402
import manual_text  # noqa: E402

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
    for part in re.split(r'<section id="', page)[1:]:
        title = part[:part.index('"')]
        for figure in re.finditer(r'<figure><a href="([^"]+)"><img [^>]*></a><figcaption>(.*?)</figcaption></figure>',
                                  part, re.S):
            source, caption = figure.groups()
            vb = re.search(r'<pre class="vb"[^>]*>(.*?)</pre>', caption, re.S)
            c = re.search(r'<pre class="c"[^>]*>(.*?)</pre>', caption, re.S)
            text = re.sub(r"<(details|pre).*", "", caption, flags=re.S)
            key = title if title.startswith("ko") else ("colour" if "colour" in source else "pictures")
            figures.setdefault(key, []).append(
                (source, html.unescape(text), html.unescape(vb.group(1)) if vb else "",
                 html.unescape(c.group(1)) if c else ""))
    return figures


def parameter_row(export, c_type, name, listed):
    """(meaning, range and what other values become) of one parameter; the
    range must agree with the ko tool's where the tool takes the parameter."""
    row = None
    for key in ((export, name), ("*", name)):
        if key in manual_text.PARAMETERS:
            row = manual_text.PARAMETERS[key]
            break
    if row is None and export in ("koRotate", "koRender", "koZoom"):
        row = manual_text.SQUARE_SOURCE.get(name)
    if row is None:
        row = manual_text.BLIT.get(name)
    if row is None:
        raise SystemExit("make_manual: nothing says what %s's %s %s is" % (export, c_type, name))
    if name in listed:
        _, span, _ = listed[name]
        ends = re.match(r"(-?[\d.]+)\.\.(-?[\d.]+|INT_MAX)$", span)
        if ends and "unchanged" not in row[1]:
            low, high = ends.groups()
            expected = ("%s or more" % low) if high == "INT_MAX" else ("%s to %s" % (low, high))
            if not row[1].startswith(expected):
                raise SystemExit("make_manual: %s's %s is %r here, the ko tool takes %s" % (export, name, row[1], span))
    return row


def anchor(title):
    return re.sub(r"\W+", "-", title.lower()).strip("-")


def parts(texts):
    """Paragraphs and ("code", text) blocks as HTML lines."""
    return ['<pre class="call">%s</pre>' % html.escape(part[1]) if isinstance(part, tuple)
            else "<p>%s</p>" % html.escape(part) for part in texts]


def getting_started():
    lines = ['<h2 id="getting-started">Getting started</h2>',
             "<p>Where ko.dll goes, how to get a device context and the first call, in each language; "
             "the samples are in the zip's samples folder.</p>"]
    for language, texts in manual_text.GETTING_STARTED:
        lines.append('<h3 id="start-%s">%s</h3>' % (anchor(language), html.escape(language)))
        lines += parts(texts)
    return lines


def tool_section(tool):
    """The ko tool, made from its own help and effect list: the commands and
    options as `ko --help` gives them, every effect with its parameters as
    `ko list` gives them, then what the help does not hold."""
    usage = subprocess.run([tool, "--help"], capture_output=True, text=True, check=True).stdout
    effects = subprocess.run([tool, "list"], capture_output=True, text=True, check=True).stdout
    lines = ['<h2 id="the-ko-tool">The ko tool</h2>',
             "<p>The <code>ko</code> command runs any effect over picture files, one or a whole folder at a time, "
             "through the library's own exports: <code>ko</code> on Linux (in the .deb and the tarball), "
             "<code>ko.exe</code> beside each DLL in the zip, which calls that ko.dll through the real GDI and "
             "reads and writes pictures through the Windows Imaging Component. Its manual page, "
             "<code>man ko</code> (ko.1 in the zip), says the same at more length.</p>",
             '<h3 id="tool-usage">Commands and options</h3>',
             '<pre class="call">%s</pre>' % html.escape(usage.rstrip()),
             '<h3 id="tool-effects">Effects</h3>',
             "<p>Each effect is an export; its parameters are the export's, by the names of this manual, with "
             "the ranges they are clamped to. <code>ko apply EFFECT --help</code> lists one.</p>",
             "<table><tr><th>Effect</th><th>Parameters</th></tr>"]
    effect, rows, params = None, [], []
    for line in effects.splitlines():
        found = re.match(r"(\S+) \((ko\w+)\): (.*)", line)
        if found:
            if effect:
                rows.append((effect, params))
            effect, params = found.groups(), []
        elif line.strip():
            params.append(line.strip())
    if effect:
        rows.append((effect, params))
    for (name, export, summary), listed in rows:
        lines.append('<tr><td><code>%s</code><br><a href="#%s">%s</a>: %s</td><td>%s</td></tr>' % (
            html.escape(name), export, export, html.escape(summary),
            "<br>".join("<code>%s</code>" % html.escape(p) for p in listed) or "none"))
    lines.append("</table>")
    for title, text in manual_text.TOOL_NOTES:
        lines.append('<h3 id="tool-%s">%s</h3>' % (anchor(title), html.escape(title)))
        lines += parts(text)
    return lines


def named_constants():
    """The constants of ko.bas and Ko.cs (KO_LIGHT_* also in ko.h)."""
    lines = ['<h2 id="named-constants">Named constants</h2>',
             "<p>ko.bas and Ko.cs (class Ko) declare these; ko.h defines the light modes, and windows.h has "
             "the others without the KO_ prefix.</p>",
             "<table><tr><th>name</th><th>value</th><th>meaning</th></tr>"]
    for group, name, value, comment in generate.CONSTANTS:
        if group:
            lines.append('<tr><th colspan="3">%s</th></tr>' % html.escape(group))
        shown = "0x%08X" % value if name in generate.RASTER_OPERATIONS else str(value)
        lines.append("<tr>%s%s%s</tr>" % (cell(name), cell(shown), cell(comment)))
    lines.append("</table>")
    return lines


def cell(text):
    return "<td>%s</td>" % html.escape(text)


def export_section(export, ordinal, prototype, summary, listed, figures, images):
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
    if export in manual_text.DETAILS:
        lines.append('<p class="note">%s</p>' % html.escape(manual_text.DETAILS[export]))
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
            body.append(export_section(export, ordinal, prototypes[export], summary,
                                       listed.get(export, ("", {}))[1], figures.get(export, []), images))
    contents = ["<nav><h2>Contents</h2>", '<h4><a href="#getting-started">Getting started</a></h4><ol>']
    contents += ['<li><a href="#start-%s">%s</a></li>' % (anchor(language), html.escape(language))
                 for language, _ in manual_text.GETTING_STARTED]
    contents.append('</ol><h4><a href="#the-ko-tool">The ko tool</a></h4><ol>')
    contents += ['<li><a href="#tool-%s">%s</a></li>' % (a, t) for a, t in
                 [("usage", "Commands and options"), ("effects", "Effects")] +
                 [(anchor(title), html.escape(title)) for title, _ in manual_text.TOOL_NOTES]]
    contents.append('</ol><h4><a href="#named-constants">Named constants</a></h4>')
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
        "addresses. Effects return 1 on success and 0 when a device operation fails. Every parameter row "
        "says what the export does with each value: most are clamped into their ranges, some are passed to "
        "the platform unchanged, and a negative destination size fails the call. Under each picture, the VB and the C call that made it: "
        "<code>picDest</code> and <code>hdcDest</code> hold the background (or the picture itself), "
        "<code>picSrc</code> and <code>hdcSrc</code> the picture.</p>" % len(table),
    ] + ["\n".join('<figure><img src="images/%s" alt="%s"><figcaption>%s</figcaption></figure>' % (
        html.escape(s), html.escape(c), html.escape(c)) for s, c, _, _ in figures.get("pictures", []))]
      + contents + getting_started() + tool_section(tool) + named_constants() + body + ["</body></html>", ""])
    images.update(s for s, _, _, _ in figures.get("pictures", []))
    os.makedirs(os.path.join(out, "images"), exist_ok=True)
    for source in sorted(images):
        shutil.copy(os.path.join(gallery, source), os.path.join(out, "images", source))
    with open(os.path.join(out, "index.html"), "w") as page_file:
        page_file.write(page)
    print("The reference manual: " + os.path.join(out, "index.html"))


if __name__ == "__main__":
    main()
