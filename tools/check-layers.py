#!/usr/bin/env python3
"""The layers, checked from the text of the includes: a folder includes only the layers below it,
and the Qt-free folders include no Qt header at all. The build refuses the links already; this
makes the same rule readable and fails on a stray include before anything links it.
   tools/check-layers.py [root]"""
import pathlib
import re
import sys

# Each layer and the layers its includes may name (itself included): the design's arrows,
# exactly (docs/design.md). A subfolder listed here is a layer apart from its parent folder.
# Folders not listed here (tests, bench, tools) may include anything.
ALLOWED = {
    "common": {"common"},
    "http": {"common", "http"},
    "link": {"common", "http", "link"},
    "catalogue": {"common", "catalogue"},
    "catalogue/csv": {"common", "catalogue", "catalogue/csv"},
    "audit": {"common", "catalogue", "service", "audit"},
    "access": {"common", "catalogue", "audit", "access"},
    "service": {"common", "link", "catalogue", "service"},
    "resources": {"resources"},
    "host": {"common", "catalogue", "catalogue/csv", "audit", "service", "host"},
    "webconsole": {"common", "http", "link", "catalogue", "audit", "access", "service", "host", "webconsole"},
    "page": {"catalogue", "page"},
    "console": {"common", "link", "catalogue", "audit", "service", "host", "resources", "page", "webconsole",
                "console"},
    "server": {"common", "link", "catalogue", "audit", "access", "service", "host", "resources", "webconsole",
               "server"},
}
QT_FREE = {"common", "http", "link", "catalogue", "catalogue/csv", "audit", "access", "service"}
QT_FOLDERS = {"host", "page", "webconsole", "console", "server"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
# Qt's headers: <QString>, <QtCore/QObject>, <qglobal.h> and the like.
QT_HEADER = re.compile(r"^(Q[A-Za-z]+|Qt[A-Za-z]*/.*|q[a-z]+\.h)$")
SOURCES = {".cpp", ".h", ".c", ".in", ".inc"}


def layer_of(path):
    """The layer a file (or an include's path) is in: the longest folder of ALLOWED it is under."""
    folders = pathlib.PurePosixPath(path).parts[:-1]
    for length in range(len(folders), 0, -1):
        folder = "/".join(folders[:length])
        if folder in ALLOWED:
            return folder
    return None


def problems(root):
    tops = sorted({layer.split("/")[0] for layer in ALLOWED})
    paths = (path for top in tops for path in sorted((root / top).rglob("*")))
    for path in paths:
        if path.suffix not in SOURCES or not path.is_file():
            continue
        relative = path.relative_to(root)
        layer = layer_of(relative.as_posix())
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
            target = layer_of(name)
            if target in QT_FOLDERS and layer in QT_FREE:
                yield f'{where}: {layer}/ is Qt-free but includes "{name}" of the Qt folder {target}/'
            elif target not in ALLOWED[layer]:
                yield f'{where}: {layer}/ may not include "{name}" (no arrow {layer} -> {target} in the design)'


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
