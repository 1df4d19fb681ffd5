#!/usr/bin/env python3
"""Opens the reference manual in headless Chromium and checks it as a reader
meets it: the page loads with no console message (it has no script of its
own, so any is an error: a missing picture, a bad URL), every picture
decodes (natural width above 0), and every export of the export table has
its section.

    check_manual.py MANUAL/index.html EXPORT_TABLE [CHROMIUM]

The page is loaded in a frame of a checking page, which reads the frame's
pictures and sections once they have loaded and writes what it found into
its own document; --dump-dom prints that."""
import html
import json
import os
import re
import subprocess
import sys
import tempfile

CHECKER = """<!doctype html><html><body>
<iframe id="manual" src="%s" width="1200" height="800"></iframe>
<script>
const frame = document.getElementById("manual");
// The frame's load event comes once its pictures have loaded or failed,
// and before the checking page's own, at which --dump-dom prints.
frame.onload = () => {
  let result;
  try {
    const page = frame.contentDocument;
    const images = [...page.images];
    result = {
      title: page.title,
      images: images.length,
      broken: images.filter(image => !(image.complete && image.naturalWidth > 0)).map(image => image.getAttribute("src")),
      sections: [...page.querySelectorAll("section[id]")].map(section => section.id),
      contents: [...page.querySelectorAll("nav a[href^='#']")].map(link => link.getAttribute("href").slice(1)),
      links: [...page.querySelectorAll("figure a[href]")].map(link => link.getAttribute("href")),
    };
  } catch (error) {
    result = {error: String(error)};
  }
  const out = document.createElement("pre");
  out.id = "result";
  out.textContent = JSON.stringify(result);
  document.body.appendChild(out);
};
</script></body></html>
"""


def declarations_faults(manual, root):
    """Faults of the sections' text, read from the page itself: each shows the
    C# declaration Ko.cs holds and a parameter row for each parameter ko.h
    gives, in ko.h's order."""
    sys.path.insert(0, os.path.join(root, "bindings"))
    import generate
    prototypes = generate.read_header()
    shipped = {line.strip() for line in open(os.path.join(root, "bindings", "dotnet", "Ko.cs"))}
    page = open(manual).read()
    faults = []
    for export, (_, params) in prototypes.items():
        section = re.search(r'<section id="%s">(.*?)</section>' % export, page, re.S)
        if not section:
            continue  # reported by the Chromium check
        body = section.group(1)
        cs = re.search(r'<pre class="decl"><span>C#</span>(.*?)</pre>', body, re.S)
        if not cs:
            faults.append("%s: no C# declaration" % export)
        elif html.unescape(cs.group(1)).strip() not in shipped:
            faults.append("%s: the C# declaration is not Ko.cs's: %s" % (export, html.unescape(cs.group(1))))
        rows = [html.unescape(name) for name in re.findall(r"<tr><td>(.*?)</td>", body)]
        if rows != [name for _, name in params]:
            faults.append("%s: parameter rows %s, ko.h has %s" % (export, rows, [name for _, name in params]))
    return faults


def load_in_chromium(page_path, chromium, what):
    """What the checking page found in the page (None when it could not be
    read, with the fault printed), and a fault for each console message."""
    faults = []
    with tempfile.TemporaryDirectory() as work:
        checker = os.path.join(work, "check.html")
        with open(checker, "w") as out:
            out.write(CHECKER % ("file://" + page_path))
        ran = subprocess.run([chromium, "--headless", "--no-sandbox", "--disable-gpu", "--allow-file-access-from-files",
                              "--enable-logging=stderr", "--v=0",
                              "--user-data-dir=" + os.path.join(work, "profile"), "--dump-dom", "file://" + checker],
                             capture_output=True, text=True, timeout=300)
    found = re.search(r'<pre id="result">(.*?)</pre>', ran.stdout, re.S)
    if not found:
        print("FAULT: %s did not load in Chromium (exit %d):\n%s" % (what, ran.returncode, ran.stderr[-2000:]))
        return None, []
    result = json.loads(html.unescape(found.group(1)))
    if "error" in result:
        print("FAULT: the checking page could not read %s: %s" % (what, result["error"]))
        return None, []
    for line in ran.stderr.splitlines():
        if ":CONSOLE" in line and "check.html" not in line:
            faults.append("console: " + line.split("] ", 1)[-1])
    return result, faults


def main():
    manual, table = os.path.abspath(sys.argv[1]), sys.argv[2]
    chromium = sys.argv[3] if len(sys.argv) > 3 else "chromium"
    exports = [line.split("\t")[1] for line in open(table) if line[:1].isdigit()]
    result, faults = load_in_chromium(manual, chromium, "the manual")
    if result is None:
        return 1
    if result["images"] == 0:
        faults.append("the manual shows no picture")
    for source in result["broken"]:
        faults.append("the picture %s does not decode" % source)
    for export in exports:
        if export not in result["sections"]:
            faults.append("no section for %s" % export)
        if export not in result["contents"]:
            faults.append("the contents do not list %s" % export)
    for section in result["sections"]:
        if section not in exports:
            faults.append("a section for %s, which is not an export" % section)
    faults += declarations_faults(manual, os.path.dirname(os.path.dirname(os.path.abspath(table))))
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        print("%s: loads cleanly in Chromium, %d pictures decoded, a section for each of the %d exports" % (
            result["title"], result["images"], len(exports)))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
