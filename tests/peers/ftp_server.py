#!/usr/bin/python3
"""An FTP update server for tests, on 127.0.0.1 only, with ready-made misbehaviour.

Prints "PORT <n>" once it listens. Rules make the server misbehave for one remote path:
  --rule refuse:PATH[:COUNT]      answer RETR with 550 although the file exists
  --rule stall:PATH[:COUNT]       announce the data (150) and then send nothing
  --rule short:PATH:BYTES[:COUNT] send only BYTES of the file and report success (226)
  --rule drop:PATH:BYTES[:COUNT]  send BYTES, then drop the data and control connections
  --rule busy:PATH[:COUNT]        answer RETR with 450 (the file cannot be opened now)
  --rule reply:PATH:CODE[:COUNT]  answer RETR with the negative reply CODE
  --rule silent:PATH[:COUNT]      never answer RETR
  --rule corrupt:PATH[:COUNT]     send the whole file with its last 8 bytes inverted (a gzip
                                  file then fails its check) and report success
  --rule endless:PATH[:COUNT]     send bytes without end
  --rule huge:PATH[:COUNT]        answer SIZE with 10^12, then send bytes without end
  --rule drip:PATH:BYTES:MS[:COUNT]  send BYTES every MS milliseconds, without end
  --rule bump:PATH[:COUNT]        send a gzip file whose one line names a new release each time
                                  ("bumped-1", "bumped-2", ...): a server published onto again and again
"Without end" is bounded all the same: ENDLESS_SECONDS at most, ENDLESS_BYTES at most.
COUNT is how many times the rule applies (forever without it). --log FILE records each
RETR path, one per line, and each REST as "REST <offset>". --rate KB sends at most KB kilobytes per second on each data
connection (a slow line, for the demo). --delay-ms MS answers each RETR that much later (a
distant server). --no-rest refuses to resume a transfer (REST). --threads serves each
connection on a thread of its own (for benchmarks with several connections at once).
--idle-timeout S closes control and data connections idle for S seconds (as servers do).
"""
import argparse
import gzip
import os
import sys
import time

from peer import end_with_parent
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler, FileProducer, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer, ThreadedFTPServer


ENDLESS_SECONDS = 120
ENDLESS_BYTES = 4 << 30


class EndlessProducer:
    """The same piece again and again (a pause after each), within the bounds above."""

    def __init__(self, piece, pause=0.0):
        self.piece = piece
        self.pause = pause
        self.start = time.monotonic()
        self.sent = 0

    def more(self):
        if time.monotonic() - self.start > ENDLESS_SECONDS or self.sent >= ENDLESS_BYTES:
            return b""
        if self.pause and self.sent:
            time.sleep(self.pause)
        self.sent += len(self.piece)
        return self.piece


class LimitedProducer(FileProducer):
    def __init__(self, file, type, limit, after):
        super().__init__(file, type)
        self.left = limit
        self.after = after

    def more(self):
        if self.left <= 0:
            if self.after:
                self.after()
                self.after = None
            return b""
        data = self.file.read(min(self.buffer_size, self.left))
        self.left -= len(data)
        return data


def make_steady_throttle(bytes_per_second):
    """A data channel that sends small pieces at an even pace, as a slow line delivers them
    (pyftpdlib's own throttle sends a second's worth at once, then pauses)."""
    class SteadyThrottle(ThrottledDTPHandler):
        write_limit = bytes_per_second
        ac_out_buffer_size = 4096
        auto_sized_buffers = False
        # A data connection that is closed while it is being set up (its client went away)
        # closes before pyftpdlib's throttle has its timer: there is none to cancel then.
        _throttler = None

        def _throttle_bandwidth(self, len_chunk, max_speed):
            now = time.monotonic()
            self._timenext = max(self._timenext, now) + len_chunk / max_speed
            pause = self._timenext - now
            if pause <= 0.002:
                return

            def unsleep():
                self.add_channel(events=self.ioloop.READ if self.receive else self.ioloop.WRITE)

            self.del_channel()
            self._cancel_throttler()
            self._throttler = self.ioloop.call_later(pause, unsleep, _errback=self.handle_error)

    return SteadyThrottle


def bumped(n):
    """The n-th release file of a server published onto again and again."""
    return gzip.compress(("bumped-%d\r\n" % n).encode(), mtime=0)


def parse_rule(text):
    parts = text.split(":")
    mode, path = parts[0], parts[1]
    rest = parts[2:]
    limit = None
    if mode in ("short", "drop", "reply"):
        limit = int(rest.pop(0))
    if mode == "drip":
        limit = (int(rest.pop(0)), int(rest.pop(0)))
    count = int(rest[0]) if rest else -1
    return {"mode": mode, "path": path, "bytes": limit, "count": count}


def make_handler(root, rules, log, delay_ms=0, no_rest=False):
    class Handler(FTPHandler):
        banner = "wyn test server"
        use_sendfile = False  # the limited producer must see every byte

        def take_rule(self, rel):
            for rule in rules:
                if rule["path"] == rel and rule["count"] != 0:
                    if rule["count"] > 0:
                        rule["count"] -= 1
                    return rule
            return None

        def ftp_SIZE(self, path):
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            if any(r["path"] == rel and r["mode"] == "huge" and r["count"] != 0 for r in rules):
                self.respond("213 %d" % 10 ** 12)
                return
            bump = next((r for r in rules if r["path"] == rel and r["mode"] == "bump" and r["count"] != 0), None)
            if bump is not None:
                self.respond("213 %d" % len(bumped(bump.get("bumps", 0) + 1)))
                return
            return super().ftp_SIZE(path)

        def ftp_REST(self, line):
            if log:
                with open(log, "a") as f:
                    f.write("REST %s\n" % line)
            if no_rest:
                self.respond("502 Resuming is not offered by this test server.")
                return
            return super().ftp_REST(line)

        def ftp_RETR(self, file):
            if delay_ms:
                time.sleep(delay_ms / 1000.0)
            rel = os.path.relpath(file, root).replace(os.sep, "/")
            if log:
                with open(log, "a") as f:
                    f.write(rel + "\n")
            rule = self.take_rule(rel)
            if rule is None:
                return super().ftp_RETR(file)
            if rule["mode"] == "refuse":
                self.respond("550 Refused by the test rule.")
                return
            if rule["mode"] == "busy":
                self.respond("450 Busy by the test rule.")
                return
            if rule["mode"] == "reply":
                self.respond("%d Negative reply by the test rule." % rule["bytes"])
                return
            if rule["mode"] == "silent":
                return
            if rule["mode"] == "stall":
                self.respond("150 File status okay. About to open data connection.")
                return
            if rule["mode"] in ("endless", "huge", "drip"):
                piece, pause = os.urandom(65536), 0.0
                if rule["mode"] == "drip":
                    piece, pause = os.urandom(rule["bytes"][0]), rule["bytes"][1] / 1000.0
                self.push_dtp_data(EndlessProducer(piece, pause), isproducer=True, cmd="RETR")
                return file
            if rule["mode"] == "bump":
                rule["bumps"] = rule.get("bumps", 0) + 1
                self.push_dtp_data(bumped(rule["bumps"]), isproducer=False, cmd="RETR")
                return file
            if rule["mode"] == "corrupt":
                with open(file, "rb") as f:
                    data = bytearray(f.read())
                for i in range(max(0, len(data) - 8), len(data)):
                    data[i] ^= 0xFF
                self.push_dtp_data(bytes(data), isproducer=False, cmd="RETR")
                return file
            fd = open(file, "rb")
            after = None
            if rule["mode"] == "drop":
                def after():
                    self.close()
            producer = LimitedProducer(fd, self._current_type, rule["bytes"], after)
            self.push_dtp_data(producer, isproducer=True, file=fd, cmd="RETR")
            return file

    return Handler


def main():
    end_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--user", default="zan")
    parser.add_argument("--password", default="qim_tel")
    parser.add_argument("--rule", action="append", default=[])
    parser.add_argument("--log")
    parser.add_argument("--rate", type=int, default=0)
    parser.add_argument("--delay-ms", type=int, default=0)
    parser.add_argument("--no-rest", action="store_true")
    parser.add_argument("--threads", action="store_true")
    parser.add_argument("--idle-timeout", type=int, default=0)
    args = parser.parse_args()

    root = os.path.realpath(args.root)
    authorizer = DummyAuthorizer()
    authorizer.add_user(args.user, args.password, root, perm="elr")
    handler = make_handler(root, [parse_rule(r) for r in args.rule], args.log, args.delay_ms, args.no_rest)
    handler.authorizer = authorizer
    if args.rate > 0:
        handler.dtp_handler = make_steady_throttle(args.rate * 1024)
    if args.idle_timeout:
        handler.timeout = args.idle_timeout
        handler.dtp_handler.timeout = args.idle_timeout
    handler.passive_ports = None
    handler.masquerade_address = None
    server_class = ThreadedFTPServer if args.threads else FTPServer
    server = server_class(("127.0.0.1", args.port), handler)
    server.max_cons = 64
    print("PORT %d" % server.address[1], flush=True)
    import logging
    logging.basicConfig(level=logging.WARNING, stream=sys.stderr)
    server.serve_forever(handle_exit=True)


if __name__ == "__main__":
    main()
