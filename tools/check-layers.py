#!/usr/bin/env python3
"""The layers, checked from the text of the includes: a folder includes only the layers below it,
and the Qt-free folders include no Qt header at all. The build refuses the links already; this
makes the same rule readable and fails on a stray include before anything links it.
   tools/check-layers.py [root]"""
import pathlib
import re
import sys

# Each source folder and the folders its includes may name (itself included). Folders not
# listed here (tests, bench, tools) may include anything.
ALLOWED = {
    "common": {"common"},
    "link": {"common", "link"},
    "catalogue": {"common", "catalogue"},
    "record": {"common", "catalogue", "record"},
    "access": {"common", "catalogue", "record", "access"},
    "service": {"common", "link", "catalogue", "record", "service"},
    "resources": {"resources"},
    "host": {"common", "link", "catalogue", "record", "service", "host"},
    "page": {"common", "catalogue", "page"},
    "console": {"common", "link", "catalogue", "record", "service", "host", "resources", "page", "console"},
    "server": {"common", "link", "catalogue", "record", "access", "service", "host", "resources", "server"},
}
QT_FREE = {"common", "link", "catalogue", "record", "access", "service"}
QT_FOLDERS = {"host", "page", "console", "server"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# Qt's headers: <QString>, <QtCore/QObject>, <qglobal.h> and the like.
QT_HEADER = re.compile(r"^(Q[A-Za-z]+|Qt[A-Za-z]*/.*|q[a-z]+\.h)$")
SOURCES = {".cpp", ".h", ".c", ".in", ".inc"}


def problems(root):
    paths = (path for layer in ALLOWED for path in sorted((root / layer).rglob("*")))
    for path in paths:
        if path.suffix not in SOURCES or not path.is_file():
            continue
        relative = path.relative_to(root)
        layer = relative.parts[0]
        text = path.read_text(encoding="utf-8", errors="replace")
        for number, line in enumerate(text.splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            quote, name = match.groups()
            where = f"{relative}:{number}"
            if quote == "<":
                if layer in QT_FREE and QT_HEADER.match(name):
                    yield f"{where}: {layer}/ is Qt-free but includes the Qt header <{name}>"
                continue
            if name.endswith(".moc"):
                continue
            if "/" not in name:
                yield f'{where}: "{name}" names no layer; include it by its path from the top folder'
                continue
            target = name.split("/", 1)[0]
            if target in QT_FOLDERS and layer in QT_FREE:
                yield f'{where}: {layer}/ is Qt-free but includes "{name}" of the Qt folder {target}/'
            elif target not in ALLOWED[layer]:
                yield f'{where}: {layer}/ may not include "{name}" ({target}/ is not below it)'


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
    found = list(problems(root))
    for problem in found:
        print(problem, file=sys.stderr)
    if found:
        print(f"layers: {len(found)} include(s) cross the layers", file=sys.stderr)
        return 1
    print("layers: clean")
    return 0


if __name__ == "__main__":
    sys.exit(main())
