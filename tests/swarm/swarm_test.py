#!/usr/bin/python3
"""Players sharing a release, with the real programs on loopback: wyn-publish writes the
torrent, nginx serves the release (and is the swarm's web seed), opentracker introduces the
players, several wyn-update processes update installations side by side, and misbehaving
peers (tests/peers/bt_peer.py) lie, stall and flood.

  swarm_test.py BUILD_DIR [unittest arguments, e.g. a test's name]
"""
import json
import re
import os
import pathlib
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.parse
import urllib.request

BUILD = pathlib.Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else pathlib.Path("build").resolve()
HERE = pathlib.Path(__file__).resolve().parent
PEERS = HERE.parent / "peers"
PUBLISH = BUILD / "tools" / "wyn-publish"
UPDATE = BUILD / "wyn-update"
RATE_KB = 1000  # the mirror's rate a connection: a player alone takes a few seconds
# The mirror has an address of its own, as on the internet: the players' is 127.0.0.1.
MIRROR = "127.0.0.2"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_port(port, seconds=10, host="127.0.0.1"):
    end = time.time() + seconds
    while time.time() < end:
        with socket.socket() as s:
            if s.connect_ex((host, port)) == 0:
                return
        time.sleep(0.05)
    raise RuntimeError(f"nothing listens on {port}")


def tree(root, skip=()):
    """Each regular file below root (the launcher's own files left out) and its bytes."""
    own = {"Update.cfg", "Update.dat", "VerInfo.rec", "ver.rec", "ulog.txt", "ver", "VerComp.dat", "_TempData"}
    found = {}
    for path in pathlib.Path(root).rglob("*"):
        rel = path.relative_to(root).as_posix()
        if path.is_file() and rel not in own and not rel.startswith(".wyn") and rel not in skip:
            found[rel] = path.read_bytes()
    return found


class Release:
    """A client tree published with a torrent into a server folder, served by nginx, with
    opentracker introducing the players."""

    def __init__(self, work, signed=False, tracker=True):
        self.work = pathlib.Path(work)
        self.source = self.work / "client"
        self.dest = self.work / "server"
        (self.source / "data").mkdir(parents=True)
        for k in range(3):
            (self.source / "data" / f"pak{k}.bin").write_bytes(os.urandom(2 * 1024 * 1024))
        (self.source / "readme.txt").write_text("a client\n" * 5000)
        (self.source / "bin").mkdir()
        (self.source / "bin" / "game").write_bytes(b"\x7fELF" + b"code" * 20000)
        self.processes = []
        self.whitelist = self.work / "whitelist"
        self.whitelist.write_text("")
        self.key = None
        if signed:
            self.key = self.work / "publisher"
            subprocess.run(["minisign", "-G", "-W", "-p", f"{self.key}.pub", "-s", f"{self.key}.key"], check=True,
                           stdout=subprocess.DEVNULL)
        # A free port may be taken by another test's server before the tracker binds it: the
        # tracker then ends at once, and the release is published again naming another port.
        for _ in range(5):
            self.tracker_port = free_port()
            self.tracker_url = f"http://127.0.0.1:{self.tracker_port}/announce"
            self.publish("r1")
            if not tracker:
                break
            conf = self.work / "opentracker.conf"
            conf.write_text(f"listen.tcp_udp 127.0.0.1:{self.tracker_port}\naccess.whitelist {self.whitelist}\n")
            opentracker = self.start(["opentracker", "-f", str(conf)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for_port(self.tracker_port)
            time.sleep(0.2)
            if opentracker.poll() is None:
                break
        self.http_port = free_port()
        self.access_log = self.work / "access.log"
        (self.work / "nginx").mkdir()
        nginx_conf = self.work / "nginx" / "nginx.conf"
        nginx_conf.write_text(f"""
user root;
worker_processes 1;
daemon off;
pid {self.work}/nginx/nginx.pid;
error_log {self.work}/nginx/error.log;
events {{ worker_connections 256; }}
http {{
  access_log {self.access_log};
  client_body_temp_path {self.work}/nginx;
  proxy_temp_path {self.work}/nginx;
  fastcgi_temp_path {self.work}/nginx;
  uwsgi_temp_path {self.work}/nginx;
  scgi_temp_path {self.work}/nginx;
  default_type application/octet-stream;
  limit_rate {RATE_KB}k;
  server {{ listen {MIRROR}:{self.http_port}; root {self.dest}; }}
}}
""")
        nginx = self.start(["/usr/sbin/nginx", "-c", str(nginx_conf), "-p", str(self.work / "nginx")],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for_port(self.http_port, host=MIRROR)
        time.sleep(0.2)
        if nginx.poll() is not None:
            raise RuntimeError(f"nginx could not listen on {self.http_port}: "
                               + (self.work / "nginx" / "error.log").read_text(errors="replace"))

    def publish(self, release):
        command = [str(PUBLISH), str(self.source), str(self.dest), "--release", release, "--tracker", self.tracker_url,
                   "--tracker-whitelist", str(self.whitelist)]
        if self.key:
            command += ["--sign", f"{self.key}.key"]
        subprocess.run(command, check=True, stdout=subprocess.DEVNULL)

    def wait_for_seeders(self, count, seconds=20):
        """Until the tracker knows count peers that have the whole release."""
        import libtorrent as lt
        info = lt.torrent_info(str(self.dest / "run_dest" / "release.torrent"))
        query = urllib.parse.urlencode({"info_hash": bytes(info.info_hashes().get_best().to_bytes())})
        end = time.time() + seconds
        answer = b""
        while time.time() < end:
            try:
                answer = urllib.request.urlopen(self.tracker_url.replace("announce", "scrape") + "?" + query, timeout=5).read()
                found = re.search(rb"8:completei(\d+)e", answer)
                if found and int(found.group(1)) >= count:
                    return
            except OSError:
                pass
            time.sleep(0.2)
        raise AssertionError(f"the tracker does not know {count} seeders: {answer!r}")

    def packed_bytes(self):
        run_dest = self.dest / "run_dest"
        return sum(p.stat().st_size for p in run_dest.rglob("*") if p.is_file() and p.name != "release.torrent")

    def mirror_sent(self, path_part="/run_dest/"):
        """Bytes nginx sent of the release's files so far."""
        sent = 0
        if self.access_log.exists():
            for line in self.access_log.read_text().splitlines():
                fields = line.split('"')
                if len(fields) > 2 and path_part in fields[1]:
                    sent += int(fields[2].split()[1])
        return sent

    def requested(self, name):
        return self.access_log.exists() and name in self.access_log.read_text()

    def start(self, command, **kwargs):
        process = subprocess.Popen(command, **kwargs)
        self.processes.append(process)
        return process

    def stop(self):
        # SIGTERM first: nginx's master then ends its workers too.
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
        for process in reversed(self.processes):
            try:
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


class Player:
    """An installation with its Update.cfg; runs the real wyn-update in it."""

    def __init__(self, release, name, **settings):
        self.release = release
        self.dir = release.work / name
        self.dir.mkdir()
        self.port = free_port()
        config = {"server_ip": f"http://{MIRROR}:{release.http_port}/", "run": "true", "peer_address": "127.0.0.1",
                  "peer_port": str(self.port), "peers_lsd": "0", "upload_rate": "0"}
        if release.key:
            config["release_key"] = (release.work / "publisher.pub").read_text().splitlines()[-1]
        config.update(settings)
        (self.dir / "Update.cfg").write_text("".join(f"{k}={v}\n" for k, v in config.items() if v is not None))
        self.process = None

    def start(self, *extra):
        self.output = open(self.dir.parent / f"{self.dir.name}.out", "w")
        self.process = self.release.start([str(UPDATE), "--accept-agreement", "--json", *extra], cwd=self.dir,
                                          stdout=self.output, stderr=subprocess.STDOUT)
        return self

    def wait(self, seconds=120):
        code = self.process.wait(timeout=seconds)
        self.output.close()
        return code

    def run(self, *extra, seconds=120):
        return self.start(*extra).wait(seconds)

    def events(self):
        found = []
        for line in (self.dir.parent / f"{self.dir.name}.out").read_text().splitlines():
            try:
                found.append(json.loads(line))
            except ValueError:
                pass
        return found

    def figure(self, name):
        return max([e.get(name, 0) for e in self.events() if e.get("event") == "progress"] or [0])

    def wait_for_event(self, kind, seconds=60):
        end = time.time() + seconds
        while time.time() < end:
            if any(e.get("event") == kind for e in self.events()):
                return
            if self.process.poll() is not None:
                raise AssertionError(f"{self.dir.name} ended before {kind}: {self.log()}")
            time.sleep(0.1)
        raise AssertionError(f"no {kind} from {self.dir.name}")

    def log(self):
        path = self.dir / "ulog.txt"
        return path.read_text(errors="replace") if path.exists() else ""

    def kept_bytes(self):
        folder = self.dir / ".wyn" / "swarm"
        return sum(p.stat().st_size for p in folder.rglob("*") if p.is_file()) if folder.exists() else 0


class SwarmTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="wyn-swarm-")
        os.chmod(self.work, 0o755)  # opentracker reads its whitelist as another user
        self.release = None

    def tearDown(self):
        if self.release:
            self.release.stop()
        if not os.environ.get("WYN_KEEP"):
            shutil.rmtree(self.work, ignore_errors=True)

    def serve(self, **kwargs):
        self.release = Release(self.work, **kwargs)
        return self.release

    def assertInstalled(self, player):
        self.assertEqual(tree(player.dir), tree(self.release.source), player.log())

    def test_players_share_what_they_have_and_end_with_identical_trees(self):
        release = self.serve()
        seeder = Player(release, "seeder").start("--seed")
        seeder.wait_for_event("seeding")
        self.assertInstalled(seeder)
        before = release.mirror_sent()
        players = [Player(release, f"player{k}").start() for k in range(2)]
        for player in players:
            self.assertEqual(player.wait(), 0, player.log())
            self.assertInstalled(player)
            self.assertGreater(player.figure("peer_bytes"), 0, player.log())
        # The two fetched less than one copy from the mirror between them: the rest came from peers.
        self.assertLess(release.mirror_sent() - before, release.packed_bytes(), "mirror sent too much")
        for player in players:
            self.assertIn("from other players", player.events()[-1].get("line", "") + player.log())

    def test_peers_that_lie_stall_flood_or_refuse_slow_nobody_down_and_put_nothing_in_place(self):
        release = self.serve()
        torrent = release.dest / "run_dest" / "release.torrent"
        liars = []
        for mode in ("lie", "lie", "stall", "flood", "refuse"):
            peer = release.start([sys.executable, str(PEERS / "bt_peer.py"), str(torrent), mode, "--tracker",
                                  release.tracker_url, "--seconds", "90"], stdout=subprocess.PIPE, text=True)
            self.assertTrue(peer.stdout.readline().startswith("PORT"))
            liars.append(peer)
        release.wait_for_seeders(4)  # the refusing one's port cannot be reached, but is announced too
        player = Player(release, "player")
        started = time.time()
        self.assertEqual(player.run(), 0, player.log())
        # At the mirror's rate alone the release takes packed / rate; the liars cost at most a little more.
        alone = release.packed_bytes() / (RATE_KB * 1024)
        self.assertLess(time.time() - started, alone + 30, player.log())
        self.assertInstalled(player)
        self.assertIn("failed its hash", player.log())

    def test_no_peer_reachable_the_mirror_brings_everything_at_once(self):
        for case in ("no tracker", "ftp"):
            with self.subTest(case):
                self.tearDown()
                self.setUp()
                release = self.serve(tracker=False)
                settings = {}
                if case == "ftp":
                    ftp = release.start([sys.executable, str(PEERS / "ftp_server.py"), "--root", str(release.dest)],
                                        stdout=subprocess.PIPE, text=True)
                    port = int(ftp.stdout.readline().split()[1])
                    settings = {"server_ip": f"127.0.0.1:{port}"}
                player = Player(release, "player", **settings)
                started = time.time()
                self.assertEqual(player.run(), 0, player.log())
                self.assertInstalled(player)
                self.assertEqual(player.figure("peer_bytes"), 0)
                # Nothing waited for the swarm's stall time.
                self.assertLess(time.time() - started, release.packed_bytes() / (RATE_KB * 1024) + 8)

    def test_peers_off_asks_for_no_torrent_and_keeps_nothing(self):
        # Off in Update.cfg, or by the player's choice in the window (which holds over Update.cfg).
        for case, settings, choice, why in (("Update.cfg", {"peers": "0"}, None, "No peers: peers=0"),
                                            ("the window", {"peers": "1"}, "peers=0\n",
                                             "No peers: sharing with other players is off in the launcher's window")):
            with self.subTest(case):
                self.tearDown()
                self.setUp()
                release = self.serve()
                player = Player(release, "player", **settings)
                kept = player.dir / ".wyn" / "swarm" / "run_dest" / "old.dat"
                kept.parent.mkdir(parents=True)
                kept.write_bytes(b"kept by a run that shared")
                if choice:
                    (player.dir / ".wyn" / "sharing").write_text(choice)
                self.assertEqual(player.run(), 0, player.log())
                self.assertInstalled(player)
                self.assertFalse(release.requested("release.torrent"))
                self.assertFalse((player.dir / ".wyn" / "swarm").exists())
                self.assertIn(why, player.log())

    def test_a_signed_release_takes_only_the_torrent_signed_for_it(self):
        release = self.serve(signed=True)
        run_dest = release.dest / "run_dest"
        good = Player(release, "good")
        self.assertEqual(good.run(), 0, good.log())
        self.assertInstalled(good)
        self.assertIn("Sharing with other players", good.log())
        # The torrent's signature of the release before, served with the next release.
        old_signature = (run_dest / "release.torrent.sig").read_bytes()
        (release.source / "readme.txt").write_text("changed\n")
        release.publish("r2")
        (run_dest / "release.torrent.sig").write_bytes(old_signature)
        for name, spoil in (("old", None), ("other", b"d8:announce3:abce")):
            with self.subTest(name):
                if spoil:
                    (run_dest / "release.torrent").write_bytes(spoil)
                player = Player(release, name)
                self.assertEqual(player.run(), 0, player.log())
                self.assertInstalled(player)
                self.assertIn("the torrent is refused", player.log())
                self.assertNotIn("Sharing with other players", player.log())
                self.assertEqual(player.kept_bytes(), 0)

    def test_a_kill_in_the_middle_of_the_swarm_resumes_where_it_was(self):
        release = self.serve()
        player = Player(release, "player").start()
        end = time.time() + 60
        while player.kept_bytes() < 2 * 1024 * 1024 and time.time() < end and player.process.poll() is None:
            time.sleep(0.05)
        self.assertIsNone(player.process.poll(), "the run ended before it could be killed")
        player.process.send_signal(signal.SIGKILL)
        player.wait()
        self.assertEqual(player.run(), 0, player.log())
        self.assertInstalled(player)
        # What the swarm kept was not fetched again.
        self.assertLess(release.mirror_sent(), release.packed_bytes() + 1024 * 1024)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[2:])
