#!/usr/bin/python3
"""A misbehaving BitTorrent peer for tests, on 127.0.0.1 only.

  bt_peer.py TORRENT MODE --tracker URL [--seconds S]

It claims every piece of the torrent, announces itself to the tracker (a loopback URL) and
answers every peer that connects, as MODE says:
  lie     sends random bytes for every block asked (pieces then fail their hash)
  stall   accepts, says it has everything, unchokes, and never sends a block
  flood   sends blocks nobody asked for, and blocks far larger than asked
  refuse  announces a port where nothing listens (every connection is refused)
Prints "PORT <n>" once it listens. Ends after S seconds (60 by default) or when killed.
"""
import argparse
import os
import socket
import struct
import sys
import threading
import time
import urllib.parse
import urllib.request

import libtorrent as lt

BLOCK = 16 * 1024


def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        chunk = sock.recv(n - len(data))
        if not chunk:
            raise ConnectionError("closed")
        data += chunk
    return data


def message(kind, payload=b""):
    return struct.pack(">IB", 1 + len(payload), kind) + payload


def serve(conn, info_hash, pieces, mode):
    try:
        conn.settimeout(30)
        theirs = recv_exact(conn, 68)
        if theirs[28:48] != info_hash:
            return
        conn.sendall(b"\x13BitTorrent protocol" + bytes(8) + info_hash + os.urandom(20))
        bits = bytearray((pieces + 7) // 8)
        for k in range(pieces):
            bits[k // 8] |= 0x80 >> (k % 8)
        conn.sendall(message(5, bytes(bits)) + message(1))  # bitfield, unchoke
        sent_unasked = 0
        while True:
            length = struct.unpack(">I", recv_exact(conn, 4))[0]
            if length == 0:
                continue
            body = recv_exact(conn, length)
            kind = body[0]
            if kind == 2:  # interested
                conn.sendall(message(1))
            elif kind == 6 and mode == "lie":
                index, begin, size = struct.unpack(">III", body[1:13])
                conn.sendall(message(7, struct.pack(">II", index, begin) + os.urandom(size)))
            elif kind == 6 and mode == "flood":
                index, begin, size = struct.unpack(">III", body[1:13])
                # Far more than asked, then blocks of pieces nobody asked for.
                conn.sendall(message(7, struct.pack(">II", index, begin) + os.urandom(size * 8)))
                while sent_unasked < 64:
                    sent_unasked += 1
                    conn.sendall(message(7, struct.pack(">II", sent_unasked % pieces, 0) + os.urandom(BLOCK)))
    except (OSError, ConnectionError):
        pass
    finally:
        conn.close()


def announce(tracker, info_hash, port, seconds):
    query = urllib.parse.urlencode({"info_hash": info_hash, "peer_id": b"-XX0001-" + os.urandom(6).hex().encode()[:12],
                                    "port": port, "uploaded": 0, "downloaded": 0, "left": 0, "compact": 1,
                                    "event": "started", "ip": "127.0.0.1"})
    end = time.time() + seconds
    while time.time() < end:
        try:
            urllib.request.urlopen(tracker + "?" + query, timeout=5).read()
        except OSError:
            pass
        time.sleep(5)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("torrent")
    parser.add_argument("mode", choices=["lie", "stall", "flood", "refuse"])
    parser.add_argument("--tracker", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    args = parser.parse_args()
    host = urllib.parse.urlparse(args.tracker).hostname
    if host not in ("127.0.0.1", "localhost"):
        sys.exit("the tracker must be on loopback")
    info = lt.torrent_info(args.torrent)
    info_hash = bytes(info.info_hashes().get_best().to_bytes())
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    port = server.getsockname()[1]
    if args.mode == "refuse":
        server.close()  # the port announced, and nothing behind it
        print("PORT", port, flush=True)
        announce(args.tracker, info_hash, port, args.seconds)
        return
    print("PORT", port, flush=True)
    threading.Thread(target=announce, args=(args.tracker, info_hash, port, args.seconds), daemon=True).start()
    server.settimeout(0.5)
    end = time.time() + args.seconds
    while time.time() < end:
        try:
            conn, _ = server.accept()
        except socket.timeout:
            continue
        threading.Thread(target=serve, args=(conn, info_hash, info.num_pieces(), args.mode), daemon=True).start()


if __name__ == "__main__":
    main()
