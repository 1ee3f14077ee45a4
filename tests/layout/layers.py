#!/usr/bin/python3
"""Which folder may include which: fails, naming file, line and include, on any include that
runs against the layers the README's layout section draws, and on Qt in the engine."""
import pathlib
import re
import sys

# Each folder and the folders of ours it may include. A file named here on its own (wyn's
# main) has its own row.
ALLOWED = {
    "app/main.cpp": {"app", "ui", "state", "platform"},
    "console": {"app", "update", "tools", "manifest", "state", "platform"},
    "ui": {"update", "login", "manifest", "state", "resources", "platform"},
    "app": {"login", "state", "platform"},
    "tools": {"delta", "swarm", "trust", "manifest", "state", "platform"},
    "update": {"delta", "swarm", "transfer", "trust", "manifest", "state", "platform"},
    "swarm": {"platform"},
    "delta": {"transfer", "manifest", "platform"},
    "transfer": {"state", "platform"},
    "login": {"state", "platform"},
    "manifest": {"platform"},
    "state": {"platform"},
    "trust": {"platform"},
    "resources": set(),
    "platform": set(),
}
# The folders whose files make the engine: no Qt.
ENGINE = {"app", "update", "swarm", "delta", "transfer", "login", "manifest", "state", "trust", "platform"}

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')


def problems(root):
    found = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        rel = path.relative_to(root).as_posix()
        folder = rel.split("/")[0]
        rule = rel if rel in ALLOWED else folder
        if rule not in ALLOWED:
            continue  # tests, benchmarks, the build
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            kind, name = match.groups()
            target = name.split("/")[0]
            if kind == '"' and target != folder and target in ALLOWED and target not in ALLOWED[rule]:
                found.append(f"{rel}:{number}: includes {name}: {rule} may not include {target}/")
            if kind == "<" and folder in ENGINE and rel != "app/main.cpp" and name.startswith("Q"):
                found.append(f"{rel}:{number}: includes <{name}>: the engine holds no Qt")
    return found


def check(find, failed, passed):
    """Runs find on the tree given on the command line (or this folder) and prints what it found:
    each problem, then failed (with their count) or passed. The exit code: 1 on any problem."""
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".")
    found = find(root)
    for line in found:
        print(line)
    if found:
        print(f"{len(found)} {failed}")
        return 1
    print(passed)
    return 0


def main():
    return check(problems, "include(s) against the layout; see the README's layout section",
                 "every include follows the layout")


if __name__ == "__main__":
    sys.exit(main())
