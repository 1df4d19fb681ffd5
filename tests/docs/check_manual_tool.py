#!/usr/bin/env python3
"""The manual's section on the ko tool against the tool itself, as the man
page is checked: every option `ko --help` lists, every effect `ko list`
lists with each of its parameters, and each exit status the tool gives, so
that a manual made by another build, or a section that lost a part, fails.

    check_manual_tool.py MANUAL/index.html KO_TOOL
"""
import html
import re
import subprocess
import sys


def main():
    page_path, tool = sys.argv[1:3]
    with open(page_path) as f:
        page = f.read()
    start, end = page.find('<h2 id="the-ko-tool">'), page.find('<h2 id="named-constants">')
    if start < 0 or end < start:
        print("FAULT: the manual has no section on the ko tool")
        return 1
    section = html.unescape(re.sub(r"<[^>]+>", " ", page[start:end]))
    faults = []
    usage = subprocess.run([tool, "--help"], capture_output=True, text=True).stdout
    for option in sorted(set(re.findall(r"(?<![\w-])(--[a-z][a-z-]+|-[a-z0-9])\b", usage))):
        if option not in section:
            faults.append("the tool's section does not mention " + option)
    effects = subprocess.run([tool, "list"], capture_output=True, text=True).stdout
    names = re.findall(r"^(\S+) \((ko\w+)\)", effects, re.M)
    for name, export in names:
        if name not in section or export not in section:
            faults.append("the tool's section lacks the effect %s (%s)" % (name, export))
    for parameter in re.findall(r"^\s+(--\w+) ", effects, re.M):
        if parameter not in section:
            faults.append("the tool's section lacks the parameter " + parameter)
    none = subprocess.run([tool], capture_output=True, text=True).returncode
    failed = subprocess.run([tool, "apply", "invert", "/no/such/picture.png", "/tmp/never.png"],
                            capture_output=True, text=True).returncode
    for status, what in ((none, "no command"), (failed, "a failure")):
        if not re.search(r"\b%d when" % status, section):
            faults.append("the tool's section does not give the exit status %d of %s" % (status, what))
    if len(names) < 30:
        faults.append("ko list gives only %d effects" % len(names))
    for fault in faults:
        print("FAULT:", fault)
    if not faults:
        print("the manual's ko tool section holds every option, effect, parameter and exit status of ko")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
