#!/usr/bin/python3
"""Only the update run's driver settles a failure: fails, naming file and line, where another
file of update/ ends the process, shows a message or writes the run's failure detail."""
import re
import sys

from layers import check

DRIVER = "update/UpdateDriver.cpp"
# What settles a failure for the player: the process's end, a message box, the shared detail.
SETTLING = re.compile(r"\b(ExitProcess|Fatal|ShowMessage|exit|_exit|quick_exit|abort)\s*\(|\bfailureDetail\b")
COMMENT = re.compile(r"//.*$")


def problems(root):
    found = []
    for path in sorted((root / "update").glob("*")):
        if path.suffix not in (".cpp", ".h") or not path.is_file():
            continue
        rel = path.relative_to(root).as_posix()
        if rel == DRIVER:
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            match = SETTLING.search(COMMENT.sub("", line))
            if match:
                found.append(f"{rel}:{number}: {match.group(0).rstrip('(').strip()}: only {DRIVER} settles a failure")
    return found


def main():
    return check(problems, "place(s) of update/ settle a failure themselves; a phase hands back its Failure",
                 f"only {DRIVER} settles a failure")


if __name__ == "__main__":
    sys.exit(main())
