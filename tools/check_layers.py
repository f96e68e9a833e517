#!/usr/bin/env python3
"""Fails when an include or an OS test crosses the layer boundaries.

core/ and platform/ never include Qt; core/ never includes gui/; platform/ never
includes core/ or gui/; OS tests (__linux__, _WIN32) appear only in platform/.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
os_test = re.compile(r'\b(__linux__|_WIN32|_WIN64|__APPLE__)\b')
qt = re.compile(r'^(Q[A-Za-z]+|Qt[A-Za-z]*/.*)$')
problems = []

for path in sorted(root.rglob("*")):
    if path.suffix not in {".h", ".hpp", ".cpp", ".cc"}:
        continue
    rel = path.relative_to(root).as_posix()
    layer = rel.split("/", 1)[0]
    for no, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
        m = include.match(line)
        if m:
            target = m.group(1)
            if layer in ("core", "platform", "cli") and qt.match(target):
                problems.append(f"{rel}:{no}: Qt header {target} below the gui layer")
            if layer in ("core", "platform", "cli") and target.startswith("gui/"):
                problems.append(f"{rel}:{no}: {target} included outside gui")
            if layer == "platform" and target.startswith("core/"):
                problems.append(f"{rel}:{no}: platform includes core header {target}")
        if layer != "platform" and os_test.search(line):
            problems.append(f"{rel}:{no}: OS test outside platform/")

for p in problems:
    print(p)
print(f"layer check: {len(problems)} problem(s)")
sys.exit(1 if problems else 0)
