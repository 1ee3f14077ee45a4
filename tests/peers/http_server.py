#!/usr/bin/python3
"""A web server for the launcher's pages in tests and the demo, on 127.0.0.1 only.

Serves the files below --root; .php and .htm files are pages (text/html), as the publisher's
server would send them. Prints "PORT <n>" once it listens; --log FILE records each path asked
for, one per line.
"""
import argparse
import functools
import http.server
import os
import sys

from peer import end_with_parent


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = dict(http.server.SimpleHTTPRequestHandler.extensions_map,
                          **{".php": "text/html; charset=utf-8", ".htm": "text/html; charset=utf-8",
                             ".html": "text/html; charset=utf-8"})
    log_file = None

    def do_GET(self):
        if self.log_file:
            with open(self.log_file, "a") as f:
                f.write(self.path + "\n")
        super().do_GET()

    def log_message(self, format, *args):
        pass


def main():
    end_with_parent()
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--log")
    args = parser.parse_args()
    Handler.log_file = args.log
    handler = functools.partial(Handler, directory=args.root)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), handler)
    print("PORT %d" % server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    sys.exit(0)


if __name__ == "__main__":
    main()
