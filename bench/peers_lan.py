#!/usr/bin/python3
"""A LAN of players behind one uplink (an internet cafe, a LAN party), in network namespaces this
benchmark makes and removes itself (as root): the mirror (nginx at RATE KiB/s a connection) in
one namespace, a router whose uplink to it is capped at UPLINK KiB/s, and PLAYERS real wyn-update
processes on the router's LAN, a namespace each. No tracker: the players find each other by local
service discovery alone. Prints the release copies that crossed the uplink and the slowest
player's time, for the players sharing and for the same players fetching from the mirror alone.

  peers_lan.py BUILD_DIR   (WYN_BENCH_SCALE: the release's size, 1 = 100 MB; WYN_BENCH_LAN_PLAYERS: 10;
                            WYN_BENCH_UPLINK_KB: 8192)
"""
import os
import pathlib
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import peers  # noqa: E402  (the release, and the tests' helpers through it)

swarm_test = peers.swarm_test
PLAYERS = int(os.environ.get("WYN_BENCH_LAN_PLAYERS", "10"))
UPLINK_KB = int(os.environ.get("WYN_BENCH_UPLINK_KB", "8192"))
PREFIX = f"wynlan{os.getpid() % 10000}"
NET, ROUTER = f"{PREFIX}n", f"{PREFIX}r"
MIRROR_IP, UPLINK_IP = "10.77.0.1", "10.77.0.2"
LAN = "192.168.77"


def sh(*command, check=True):
    return subprocess.run(command, check=check, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def in_ns(ns, *command, check=True):
    return sh("ip", "netns", "exec", ns, *command, check=check)


class Network:
    """The namespaces and their links; removed whole by close()."""

    def __init__(self):
        self.names = [NET, ROUTER] + [f"{PREFIX}p{k}" for k in range(PLAYERS)]
        for ns in self.names:
            sh("ip", "netns", "add", ns)
            in_ns(ns, "ip", "link", "set", "lo", "up")
        # The uplink: the mirror's side and the router's, capped on the way into the LAN.
        sh("ip", "link", "add", f"{PREFIX}u0", "netns", NET, "type", "veth", "peer", "name", f"{PREFIX}u1", "netns", ROUTER)
        in_ns(NET, "ip", "addr", "add", f"{MIRROR_IP}/24", "dev", f"{PREFIX}u0")
        in_ns(NET, "ip", "link", "set", f"{PREFIX}u0", "up")
        in_ns(NET, "ip", "route", "add", f"{LAN}.0/24", "via", UPLINK_IP)
        in_ns(ROUTER, "ip", "addr", "add", f"{UPLINK_IP}/24", "dev", f"{PREFIX}u1")
        in_ns(ROUTER, "ip", "link", "set", f"{PREFIX}u1", "up")
        in_ns(NET, "tc", "qdisc", "add", "dev", f"{PREFIX}u0", "root", "tbf", "rate", f"{UPLINK_KB}kbps",
              "burst", "256kb", "latency", "100ms")
        in_ns(ROUTER, "sysctl", "-qw", "net.ipv4.ip_forward=1")
        # The LAN: a bridge in the router, a port of it for each player.
        in_ns(ROUTER, "ip", "link", "add", "lan", "type", "bridge")
        in_ns(ROUTER, "ip", "addr", "add", f"{LAN}.1/24", "dev", "lan")
        in_ns(ROUTER, "ip", "link", "set", "lan", "up")
        for k in range(PLAYERS):
            ns = f"{PREFIX}p{k}"
            sh("ip", "link", "add", "eth0", "netns", ns, "type", "veth", "peer", "name", f"{PREFIX}l{k}", "netns", ROUTER)
            in_ns(ROUTER, "ip", "link", "set", f"{PREFIX}l{k}", "master", "lan", "up")
            in_ns(ns, "ip", "addr", "add", f"{self.player_ip(k)}/24", "dev", "eth0")
            in_ns(ns, "ip", "link", "set", "eth0", "up")
            in_ns(ns, "ip", "route", "add", "default", "via", f"{LAN}.1")

    @staticmethod
    def player_ip(k):
        return f"{LAN}.{10 + k}"

    def uplink_bytes(self):
        """Bytes that came into the LAN across the uplink so far."""
        return int(in_ns(ROUTER, "cat", f"/sys/class/net/{PREFIX}u1/statistics/rx_bytes").stdout)

    def close(self):
        for ns in self.names:
            sh("ip", "netns", "pids", ns, check=False)
            for pid in sh("ip", "netns", "pids", ns, check=False).stdout.split():
                try:
                    os.kill(int(pid), signal.SIGKILL)
                except OSError:
                    pass
        for ns in self.names:
            sh("ip", "netns", "del", ns, check=False)


def run_case(name, settings):
    work = tempfile.mkdtemp(prefix="wyn-peers-lan-")
    os.chmod(work, 0o755)
    network = Network()
    release = peers.BenchRelease(work)
    try:
        # The fixture's loopback mirror and tracker go; the mirror serves the same folder from
        # its namespace, where only the LAN reaches it.
        release.stop()
        release.processes = []
        conf = release.work / "nginx" / "nginx.conf"
        conf.write_text(conf.read_text().replace(f"listen {swarm_test.MIRROR}:{release.http_port}", f"listen {MIRROR_IP}:80"))
        release.access_log.unlink(missing_ok=True)
        nginx = subprocess.Popen(["ip", "netns", "exec", NET, "/usr/sbin/nginx", "-c", str(conf), "-p",
                                  str(release.work / "nginx")], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        release.processes.append(nginx)
        time.sleep(0.5)
        packed = release.packed_bytes()
        before = network.uplink_bytes()
        players, started, done = [], {}, {}
        for k in range(PLAYERS):
            player = swarm_test.Player(release, f"p{k}", server_ip=f"http://{MIRROR_IP}/", peer_address=network.player_ip(k),
                                       peer_port="6881", peers_lsd="1", **settings)
            player.output = open(player.dir.parent / f"{player.dir.name}.out", "w")
            player.process = subprocess.Popen(["ip", "netns", "exec", f"{PREFIX}p{k}", str(swarm_test.UPDATE),
                                               "--accept-agreement", "--json", "--seed"], cwd=player.dir,
                                              stdout=player.output, stderr=subprocess.STDOUT)
            release.processes.append(player.process)
            started[player] = time.time()
            players.append(player)
        deadline = time.time() + 900
        while len(done) < len(players) and time.time() < deadline:
            for player in players:
                if player not in done and (player.process.poll() is not None or
                                           any(e.get("event") == "seeding" for e in player.events())):
                    done[player] = time.time()
            time.sleep(0.05)
        times = [done.get(player, time.time()) - started[player] for player in players]
        crossed = network.uplink_bytes() - before
        exact = all(swarm_test.tree(player.dir) == swarm_test.tree(release.source) for player in players)
        peer_bytes = sum(player.figure("peer_bytes") for player in players)
        return {"name": name, "copies": crossed / packed, "slowest": max(times), "exact": exact,
                "from_peers": peer_bytes / packed, "served": release.mirror_sent() / packed}
    finally:
        release.stop()
        network.close()
        if os.environ.get("WYN_KEEP"):
            print(f"kept {work}", flush=True)
        else:
            subprocess.run(["rm", "-rf", work])


def main():
    print(f"release {peers.SCALE * 100:.0f} MB, a LAN of {PLAYERS} players behind an uplink of {UPLINK_KB} KiB/s, "
          f"mirror {peers.RATE_KB} KiB/s a connection", flush=True)
    alone = run_case("LAN, mirror alone", {"peers": "0"})
    shared = run_case("LAN, local discovery, uploads uncapped", {})
    print(f"{alone['name']:52s} {alone['copies']:5.2f} copies across the uplink, slowest {alone['slowest']:6.1f} s"
          f"{'' if alone['exact'] else '  TREES DIFFER'}")
    print(f"{shared['name']:52s} {shared['copies']:5.2f} copies across the uplink (at most 2), slowest "
          f"{shared['slowest']:6.1f} s = {shared['slowest'] / alone['slowest']:4.2f} of the mirror alone; "
          f"{shared['from_peers']:4.1f} copies from other players{'' if shared['exact'] else '  TREES DIFFER'}")
    print(f"(across the uplink: every byte of the packets; the mirror's own count of what it served: "
          f"{alone['served']:5.2f} and {shared['served']:5.2f} copies)")


if __name__ == "__main__":
    main()
