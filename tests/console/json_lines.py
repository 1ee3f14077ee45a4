#!/usr/bin/python3
"""Reads wyn-update --json output on standard input and prints what a program would take from
it, one line per object ("phase check", "file a.txt installed", "result 0 updated", ...), after
checking that every line is one JSON object of the schema in wyn-update(1). Exits 1, saying
why, on the first line that is not."""
import json
import sys

FIELDS = {
    "phase": {"phase": str},
    "status": {"text": str},
    "agreement": {"url": str, "files": int, "bytes": int, "download_bytes": int, "accepted": bool},
    "progress": {"files_done": int, "files_total": int},
    "file": {"file": str, "result": str},
    "warning": {"text": str},
    "message": {"caption": str, "text": str, "cause": str},
    "result": {"exit_code": int, "outcome": str, "line": str},
}


def fail(number, line, why):
    print(f"line {number}: {why}: {line!r}")
    sys.exit(1)


def main():
    lines = sys.stdin.read().split("\n")
    if lines[-1] != "":
        fail(len(lines), lines[-1], "the output does not end with a line end")
    lines.pop()
    last_progress = None
    progress_count = 0
    for number, line in enumerate(lines, 1):
        try:
            obj = json.loads(line)
        except ValueError as error:
            fail(number, line, f"not JSON ({error})")
        if not isinstance(obj, dict) or not isinstance(obj.get("event"), str):
            fail(number, line, "not an object with an event")
        event = obj["event"]
        if event not in FIELDS:
            fail(number, line, "an event the schema does not name")
        for key, kind in FIELDS[event].items():
            if not isinstance(obj.get(key), kind) or (kind is int and isinstance(obj.get(key), bool)):
                fail(number, line, f"{key} is not a {kind.__name__}")
        if event == "result" and number != len(lines):
            fail(number, line, "the result is not the last line")
        if event == "progress":
            progress_count += 1
            if obj["files_done"] > obj["files_total"]:
                fail(number, line, "more files done than there are")
            if "bytes_done" in obj:
                if not 0 <= obj["bytes_done"] <= obj["bytes_total"] or obj["wire_rate"] < 0:
                    fail(number, line, "bytes out of their range")
            if last_progress is not None and obj["files_done"] < last_progress["files_done"]:
                fail(number, line, "the file count went back")
            last_progress = obj
            continue
        if event == "phase":
            print("phase", obj["phase"])
        elif event == "agreement":
            print("agreement", obj["files"], "files", "accepted" if obj["accepted"] else "declined")
        elif event == "file":
            print("file", obj["file"], obj["result"])
        elif event == "result":
            print("result", obj["exit_code"], obj["outcome"], "cause" if "cause" in obj else "")
        elif event in ("warning", "message"):
            print(event)
    if last_progress is not None:
        print("progress", last_progress["files_done"], "of", last_progress["files_total"])
    if not lines or json.loads(lines[-1])["event"] != "result":
        print("no result")


if __name__ == "__main__":
    main()
