#!/usr/bin/env python3
"""Fails when an include or an OS test crosses the layer boundaries.

One table says which folders each folder may include from; a folder always includes
from itself. A source belongs to the longest folder of the table that holds it, and so
does an included header. Besides the table: nothing below gui/ includes a Qt header, and
OS tests (__linux__, _WIN32, ...) appear only in platform/.

Usage: check_layers.py [src folder]
"""
import pathlib
import re
import sys

# Folder -> the folders it may include from. Layers from the bottom: the platform
# interfaces and their OS folders; core (its sub-folders use each other freely); the
# programs (cli, helper) and the window (gui). Inside gui, a folder includes only from
# folders below it: controls, then shell, then the pages, then app on top. "x/*" stands
# for every folder under x.
GUI_BASE = ["core", "platform"]
ALLOWED = {
    "platform": [],
    "platform/linux": ["platform"],
    "platform/windows": ["platform"],
    "core": ["platform"],
    "cli": ["core", "platform"],
    "helper": ["core", "platform"],
    "gui/controls": GUI_BASE,
    "gui/shell": GUI_BASE + ["gui/controls"],
    "gui/rules": GUI_BASE + ["gui/controls", "gui/shell"],
    "gui/logging": GUI_BASE + ["gui/controls", "gui/shell"],
    "gui/options": GUI_BASE + ["gui/controls", "gui/shell"],
    "gui/update": GUI_BASE + ["gui/controls", "gui/shell"],
    "gui/connections": GUI_BASE + ["gui/controls", "gui/shell", "gui/rules"],
    "gui/stats": GUI_BASE + ["gui/controls", "gui/shell", "gui/logging"],
    "gui/app": GUI_BASE + ["gui/*"],
    "gui": GUI_BASE + ["gui/controls"],
    "main.cpp": ["gui/app"],
}
# Folders whose files may include Qt headers.
QT_FOLDERS = ("gui", "main.cpp")

include = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
os_test = re.compile(r'\b(__linux__|_WIN32|_WIN64|__APPLE__)\b')
qt = re.compile(r'^(Q[A-Za-z]+|Qt[A-Za-z]*/.*)$')


def folder_of(rel):
    """The longest table folder holding rel; None when the table has none."""
    best = None
    for key in ALLOWED:
        if rel == key or rel.startswith(key + "/"):
            if best is None or len(key) > len(best):
                best = key
    return best


def allowed(source, target):
    if source == target:
        return True
    for key in ALLOWED[source]:
        if target == key or (key.endswith("/*") and target.startswith(key[:-1])):
            return True
    return False


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in {".h", ".hpp", ".cpp", ".cc"}:
            continue
        rel = path.relative_to(root).as_posix()
        source = folder_of(rel)
        if source is None:
            problems.append(f"{rel}: in no folder of the layer table")
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for no, line in enumerate(text.splitlines(), 1):
            m = include.match(line)
            if m:
                header = m.group(1)
                if qt.match(header) and not source.startswith(QT_FOLDERS):
                    problems.append(f"{rel}:{no}: Qt header {header} below the gui layer")
                if (root / header).exists():
                    target = folder_of(header)
                    if target is not None and not allowed(source, target):
                        problems.append(f"{rel}:{no}: {source} may not include {header}")
            if not source.startswith("platform") and os_test.search(line):
                problems.append(f"{rel}:{no}: OS test outside platform/")
    for p in problems:
        print(p)
    print(f"layer check: {len(problems)} problem(s)")
    return 1 if problems else 0


sys.exit(main())
