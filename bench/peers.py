#!/usr/bin/python3
"""Players sharing a release on a release day, against the same players fetching from the mirror
alone, in the same run (loopback only): nginx as the mirror at RATE KiB/s a connection,
opentracker, N real wyn-update processes, each sharing once updated (--seed, as a window left open
does). Prints, for each case, the release copies the mirror
sent and the players' times (slowest, and against the slowest from the mirror alone).

  peers.py BUILD_DIR   (WYN_BENCH_SCALE: the release's size, 1 = 100 MB; WYN_BENCH_PLAYERS: 20)
"""
import os
import signal
import pathlib
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent.parent / "tests" / "swarm"))
import swarm_test  # noqa: E402  (the tests' mirror, tracker and players)

SCALE = float(os.environ.get("WYN_BENCH_SCALE", "0.2"))
PLAYERS = int(os.environ.get("WYN_BENCH_PLAYERS", "20"))
RATE_KB = 2048
swarm_test.RATE_KB = RATE_KB
swarm_test.BUILD = pathlib.Path(sys.argv[1]).resolve()
swarm_test.PUBLISH = swarm_test.BUILD / "tools" / "wyn-publish"
swarm_test.UPDATE = swarm_test.BUILD / "wyn-update"


class BenchRelease(swarm_test.Release):
    """A release of about SCALE * 100 MB: 320 files, most of them packed archives that do not
    compress, as a game's client is."""

    def __init__(self, work):
        super().__init__(work)

    def publish(self, release):
        if not (self.source / "bench-made").exists():
            total = int(SCALE * 100 * 1024 * 1024)
            for path in list(self.source.rglob("*")):
                if path.is_file():
                    path.unlink()
            for k in range(320):
                folder = self.source / f"pack{k % 8}"
                folder.mkdir(exist_ok=True)
                size = total * 3 // (320 * 2) if k % 3 else 2048
                data = os.urandom(size) if k % 3 else (b"text of the client %d\n" % k) * (size // 20)
                (folder / f"file{k}.dat").write_bytes(data)
            (self.source / "bench-made").write_text("")
        super().publish(release)


def run_case(name, players_settings, stagger=0.0, liars=0):
    work = tempfile.mkdtemp(prefix="wyn-peers-bench-")
    os.chmod(work, 0o755)
    release = BenchRelease(work)
    try:
        packed = release.packed_bytes()
        liar_processes = []
        torrent = release.dest / "run_dest" / "release.torrent"
        for _ in range(liars):
            liar = release.start([sys.executable, str(swarm_test.PEERS / "bt_peer.py"), str(torrent), "lie", "--tracker",
                                  release.tracker_url, "--seconds", "600"], stdout=subprocess.PIPE, text=True)
            liar.stdout.readline()
            liar_processes.append(liar)
        if liars:
            time.sleep(1)
        # Players keep sharing once updated (--seed), as a window left open does; a player is done
        # when its update is (its first "seeding" line, or its end without peers).
        players = []
        started, done = {}, {}

        def look():
            for player in players:
                if player in done:
                    continue
                if player.process.poll() is not None or any(e.get("event") == "seeding" for e in player.events()):
                    done[player] = time.time()

        for k in range(PLAYERS):
            player = swarm_test.Player(release, f"p{k}", **players_settings)
            started[player] = time.time()
            players.append(player.start("--seed"))
            until = time.time() + stagger
            while time.time() < until:
                look()
                time.sleep(0.05)
        deadline = time.time() + 900
        while len(done) < len(players) and time.time() < deadline:
            look()
            time.sleep(0.05)
        times = [done.get(player, time.time()) - started[player] for player in players]
        ok = all(swarm_test.tree(player.dir) == swarm_test.tree(release.source) for player in players)
        for player in players:
            player.process.send_signal(signal.SIGTERM)
            player.wait(60)
        copies = release.mirror_sent() / packed
        return {"name": name, "copies": copies, "slowest": max(times), "times": times, "exact": ok}
    finally:
        release.stop()
        if os.environ.get("WYN_KEEP"):
            print(f"kept {work}", flush=True)
        else:
            subprocess.run(["rm", "-rf", work])


def main():
    print(f"release {SCALE * 100:.0f} MB, {PLAYERS} players, mirror {RATE_KB} KiB/s a connection", flush=True)
    alone = run_case("mirror alone, all at once", {"peers": "0"})
    half = str(RATE_KB * 1024 // 2 // 1000)
    cases = [
        (run_case("swarm, uploads uncapped, all at once", {"upload_rate": "0"}), 4),
        # Loopback is a local network, where uploads are not capped unless the player says so.
        (run_case("swarm, uploads at half the mirror's rate", {"upload_rate": half, "upload_rate_lan": "1"}), 7),
        (run_case("swarm, one player every 3 s, uploads at half", {"upload_rate": half, "upload_rate_lan": "1"},
                  stagger=3.0), 6),
        (run_case("swarm, four lying peers among them, uncapped", {"upload_rate": "0"}, liars=4), None),
    ]
    print(f"{alone['name']:52s} mirror sent {alone['copies']:5.2f} copies, slowest {alone['slowest']:6.1f} s"
          f"{'' if alone['exact'] else '  TREES DIFFER'}")
    for case, most in cases:
        ratio = case["slowest"] / alone["slowest"]
        bound = f" (at most {most})" if most else ""
        print(f"{case['name']:52s} mirror sent {case['copies']:5.2f} copies{bound}, slowest {case['slowest']:6.1f} s"
              f" = {ratio:4.2f} of the mirror alone{'' if case['exact'] else '  TREES DIFFER'}")


if __name__ == "__main__":
    main()
