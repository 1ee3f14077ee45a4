#!/usr/bin/python3
"""A web update server for tests, on 127.0.0.1 only, over HTTP or HTTPS, with the misbehaviour
rules of ftp_server.py (so that the same update cases run over every transport).

Prints "PORT <n>" once it listens. Serves the files below --root with HTTP/1.1 keep-alive,
Content-Length and byte ranges ("Range: bytes=N-", answered 206). Rules for one path:
  --rule refuse:PATH[:COUNT]      answer 404
  --rule reply:PATH:CODE[:COUNT]  answer with the status CODE
  --rule stall:PATH[:COUNT]       send the headers, then nothing
  --rule short:PATH:BYTES[:COUNT] announce and send only BYTES of the file (a complete, wrong answer)
  --rule drop:PATH:BYTES[:COUNT]  announce the whole file, send BYTES, then close the connection
  --rule corrupt:PATH[:COUNT]     send the whole file with its last 8 bytes inverted
  --rule endless:PATH[:COUNT]     send bytes without end (chunked, no length)
  --rule huge:PATH[:COUNT]        announce Content-Length 10^12, then send bytes without end
  --rule drip:PATH:BYTES:MS[:COUNT]  send the headers, then BYTES every MS milliseconds, without end
  --rule silent:PATH[:COUNT]      accept the request and never answer
  --rule escape:PATH[:COUNT]      answer 403 with a reason phrase that holds a terminal's escape
                                  sequence (ESC [2J: clear the screen)
"Without end" is bounded all the same: ENDLESS_SECONDS at most, ENDLESS_BYTES at most.
COUNT is how many times the rule applies (forever without it). --log FILE records each GET
of a file it has, one per line, and each range asked for as "RANGE <offset>". --rate KB sends at most KB
kilobytes per second on each connection. --no-range (or --no-rest, as the FTP server calls it)
answers a range with the whole file (200).
--tls CERT KEY serves HTTPS. --want-proxy-login makes it a proxy that wants a login it is never
given: every request, and every tunnel (CONNECT), is answered 407.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time

from peer import end_with_parent

STALL_SECONDS = 60  # a stalled answer holds the connection this long at most
ENDLESS_SECONDS = 120  # an endless answer sends this long at most
ENDLESS_BYTES = 4 << 30  # and this much at most


def parse_rule(text):
    parts = text.split(":")
    mode, path = parts[0], parts[1]
    rest = parts[2:]
    value = None
    if mode in ("short", "drop", "reply"):
        value = int(rest.pop(0))
    if mode == "drip":
        value = (int(rest.pop(0)), int(rest.pop(0)))
    count = int(rest[0]) if rest else -1
    return {"mode": mode, "path": path, "value": value, "count": count}


def endless_pieces(piece, pause=0.0):
    """The same piece again and again, within ENDLESS_SECONDS and ENDLESS_BYTES."""
    start = time.monotonic()
    sent = 0
    while time.monotonic() - start < ENDLESS_SECONDS and sent < ENDLESS_BYTES:
        yield piece
        sent += len(piece)
        if pause:
            time.sleep(pause)


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    root = "."
    rules = []
    log = None
    rate = 0
    no_range = False
    want_proxy_login = False
    lock = threading.Lock()

    def log_message(self, format, *args):
        pass

    def take_rule(self, rel):
        with self.lock:
            for rule in self.rules:
                if rule["path"] == rel and rule["count"] != 0:
                    if rule["count"] > 0:
                        rule["count"] -= 1
                    return rule
        return None

    def record(self, line):
        if self.log:
            with self.lock, open(self.log, "a") as f:
                f.write(line + "\n")

    def send_bytes(self, data):
        if not self.rate:
            self.wfile.write(data)
            return
        step = 4096
        pace = step / (self.rate * 1024.0)
        for i in range(0, len(data), step):
            self.wfile.write(data[i:i + step])
            self.wfile.flush()
            time.sleep(pace)

    def answer(self, code, length=0, reason=None):
        self.send_response(code, reason)
        self.send_header("Content-Length", str(length))
        self.end_headers()

    def misbehave(self, rule):
        mode = rule["mode"]
        self.close_connection = True
        if mode == "silent":
            time.sleep(STALL_SECONDS)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if mode == "huge":
            self.send_header("Content-Length", str(10 ** 12))
        else:
            self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        piece, pause = os.urandom(65536), 0.0
        if mode == "drip":
            piece, pause = os.urandom(rule["value"][0]), rule["value"][1] / 1000.0
        try:
            for data in endless_pieces(piece, pause):
                if mode == "huge":
                    self.wfile.write(data)
                else:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                self.wfile.flush()
        except (ConnectionError, ssl.SSLError, TimeoutError):
            pass

    def do_HEAD(self):
        self.do_GET(head=True)

    def ask_for_proxy_login(self):
        self.send_response(407)
        self.send_header("Proxy-Authenticate", 'Basic realm="wyn test proxy"')
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_CONNECT(self):
        self.ask_for_proxy_login()

    def do_GET(self, head=False):
        if self.want_proxy_login:
            self.ask_for_proxy_login()
            return
        rel = self.path.split("?", 1)[0].lstrip("/")
        full = os.path.realpath(os.path.join(self.root, rel))
        exists = full.startswith(self.root + os.sep) and os.path.isfile(full)
        # Logged as the FTP server logs a RETR: files it has (an FTP client asks for a missing
        # file's size first, and never gets to RETR it).
        if not head and exists:
            self.record(rel)
        rule = None if head else self.take_rule(rel)
        if rule and rule["mode"] == "escape":
            self.answer(403, reason="Forbidden \x1b[2J\x1b[31mwiped")
            return
        if rule and rule["mode"] in ("refuse", "reply"):
            self.answer(404 if rule["mode"] == "refuse" else rule["value"])
            return
        if rule and rule["mode"] in ("endless", "huge", "drip", "silent"):
            self.misbehave(rule)
            return
        if not full.startswith(self.root + os.sep) or not os.path.isfile(full):
            self.answer(404)
            return
        with open(full, "rb") as f:
            data = f.read()
        start = 0
        wanted = self.headers.get("Range")
        if wanted and wanted.startswith("bytes=") and wanted.endswith("-"):
            self.record("RANGE " + wanted[6:-1])
            if not self.no_range:
                start = int(wanted[6:-1])
        if rule and rule["mode"] == "corrupt":
            data = bytearray(data)
            for i in range(max(0, len(data) - 8), len(data)):
                data[i] ^= 0xFF
            data = bytes(data)
        if rule and rule["mode"] == "short":
            data = data[:rule["value"]]
        # As nginx does: a range that starts at the end of the file, or past it, cannot be served.
        if start and start >= len(data):
            self.answer(416)
            return
        self.send_response(206 if start else 200)
        if start:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
        self.send_header("Content-Length", str(len(data) - start))
        self.send_header("Content-Type", "application/octet-stream")
        self.end_headers()
        if head:
            return
        body = data[start:]
        if rule and rule["mode"] == "stall":
            self.wfile.flush()
            time.sleep(STALL_SECONDS)
            self.close_connection = True
            return
        if rule and rule["mode"] == "drop":
            self.send_bytes(body[:rule["value"]])
            self.wfile.flush()
            self.close_connection = True
            return
        self.send_bytes(body)


class QuietServer(http.server.ThreadingHTTPServer):
    # A client that goes away mid-request (a launcher that was killed, or gave up on a
    # stalled transfer) is an everyday event, not an error worth a traceback.
    def handle_error(self, request, client_address):
        if not isinstance(sys.exc_info()[1], (ConnectionError, ssl.SSLError, TimeoutError)):
            super().handle_error(request, client_address)


def main():
    end_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--rule", action="append", default=[])
    parser.add_argument("--log")
    parser.add_argument("--rate", type=int, default=0)
    # As the FTP server's --no-rest: a range is answered with the whole file.
    parser.add_argument("--no-range", "--no-rest", dest="no_range", action="store_true")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"))
    # As the FTP server's: this server serves each connection on a thread of its own anyway.
    parser.add_argument("--threads", action="store_true")
    parser.add_argument("--want-proxy-login", action="store_true")
    args = parser.parse_args()
    Handler.root = os.path.realpath(args.root)
    Handler.rules = [parse_rule(r) for r in args.rule]
    Handler.log = args.log
    Handler.rate = args.rate
    Handler.no_range = args.no_range
    Handler.want_proxy_login = args.want_proxy_login
    server = QuietServer(("127.0.0.1", args.port), Handler)
    server.daemon_threads = True
    if args.tls:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.tls[0], args.tls[1])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
