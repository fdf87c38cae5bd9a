#!/usr/bin/env python3
"""Two shards behind the proxy of deploy/, sharing the lobby through Redis.

Starts its own redis-server and nginx on loopback (free ports, a scratch
folder), with deploy/nginx.conf's routing rendered with the test's ports
and deploy/antichess-locations.conf as it is, and checks that:
  - a game made through the proxy is listed in the lobby whichever shard
    serves the lobby;
  - a person joins it through the proxy and both play it to the end;
  - with one shard killed (SIGKILL) the other's games keep playing, and
    restarted it has its games back;
  - with Redis stopped every game keeps playing, and the lobby says its
    list may be incomplete;
  - HEAD probes among loads of the lobby are answered like GETs without
    a body, and no load of the lobby fails (502) for them;
  - methods other than GET, HEAD and POST are refused by the proxy (405
    with the methods served, or 501) and never reach a shard;
  - /metrics is refused under every path, with a slash or without;
  - with one shard full (ANTICHESS_MAX_GAMES), every new game is made on
    the other: the full shard's 503 is tried again there, and only for
    the requests that make a game.
  - Redis asks for a password (requirepass), which the shards send and
    never write in their error output or access logs.
  - the shards share one archive in PostgreSQL (started by the test): a
    game finished on one shard and let go is found in the list, replayed
    and exported through either shard, and through the proxy.
Every wait polls for its condition with a deadline; nothing sleeps to pass.

Usage: proxy_test.py BINARY SOURCE_DIR
"""
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "support"))
import postgres_server  # noqa: E402

DEADLINE_S = 20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(what, check, seconds=DEADLINE_S):
    """Polls check() until it answers something true; fails after seconds."""
    until = time.monotonic() + seconds
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > until:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.02)


def request(port, method, path, body=None, headers=None, jar=None):
    """One request; answers (status, headers dict, body text). jar, a dict
    of cookie name to value, is sent and takes what the answer sets."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    h = dict(headers or {})
    if jar:
        h["Cookie"] = "; ".join("%s=%s" % kv for kv in jar.items())
    try:
        conn.request(method, path, body=body, headers=h)
        r = conn.getresponse()
        text = r.read().decode("utf-8", "replace")
        if jar is not None:
            for line in r.headers.get_all("Set-Cookie") or []:
                name, _, rest = line.partition("=")
                value = rest.split(";", 1)[0]
                if value:
                    jar[name.strip()] = value
                else:
                    jar.pop(name.strip(), None)
        return r.status, r.headers, text
    except (ConnectionError, OSError, http.client.HTTPException):
        return 0, {}, ""
    finally:
        conn.close()


class Site:
    """Redis, two shards and nginx on loopback, in a scratch folder (the
    proxy benchmark uses it too). settings: more of the shards'
    environment."""

    def __init__(self, binary, source, **settings):
        self.binary = os.path.abspath(binary)
        self.source = os.path.abspath(source)
        self.settings = settings
        self.dir = tempfile.mkdtemp(prefix="antichess-proxy-")
        self.redis_port = free_port()
        self.redis_password = "pw-%s" % os.urandom(12).hex()
        self.proxy_port = free_port()
        self.shard_ports = [free_port(), free_port()]
        self.base = "http://127.0.0.1:%d/" % self.proxy_port
        self.shards = [None, None]
        self.redis = None
        self.nginx = None

    # -- the parts --

    def start_redis(self):
        folder = os.path.join(self.dir, "redis")
        os.makedirs(folder, exist_ok=True)
        self.redis = subprocess.Popen(
            ["redis-server", "--port", str(self.redis_port), "--bind",
             "127.0.0.1", "--save", "", "--appendonly", "no", "--dir", folder,
             "--requirepass", self.redis_password],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("redis", lambda: self.port_open(self.redis_port))

    def stop_redis(self):
        self.redis.terminate()
        self.redis.wait(10)

    def start_shard(self, i, **extra):
        folder = os.path.join(self.dir, "shard-%d" % i)
        if not os.path.isdir(folder):
            os.makedirs(folder)
            shutil.copy(os.path.join(self.source, "boards", "initial.brd"),
                        folder)
        env = dict(os.environ)
        env.update(ANTICHESS_SHARD="%d/2" % i,
                   ANTICHESS_REDIS="127.0.0.1:%d" % self.redis_port,
                   ANTICHESS_REDIS_PASSWORD=self.redis_password,
                   ANTICHESS_TRUSTED_PROXY="127.0.0.1",
                   ANTICHESS_BIND="127.0.0.1",
                   ANTICHESS_ACCESS_LOG=os.path.join(folder, "access.log"),
                   ANTICHESS_MAX_SEARCHES="1")
        env.update(self.settings)
        env.update(extra)
        err = open(os.path.join(folder, "server.err"), "ab")
        self.shards[i] = subprocess.Popen(
            [self.binary, str(self.shard_ports[i]), self.base], cwd=folder,
            env=env, stdout=err, stderr=err)
        wait_for("shard %d" % i,
                 lambda: request(self.shard_ports[i], "GET", "/healthz")[0] == 200)

    def kill_shard(self, i):
        self.shards[i].send_signal(signal.SIGKILL)
        self.shards[i].wait(10)

    def start_nginx(self):
        with open(os.path.join(self.source, "deploy", "nginx.conf")) as f:
            conf = f.read()
        start = conf.index("# ---- routing")
        end = conf.index("# ---- end of routing ----")
        routing = conf[start:end]
        routing = routing.replace("127.0.0.1:8081",
                                  "127.0.0.1:%d" % self.shard_ports[0])
        routing = routing.replace("127.0.0.1:8082",
                                  "127.0.0.1:%d" % self.shard_ports[1])
        assert "8081" not in routing and "8082" not in routing
        prefix = os.path.join(self.dir, "nginx")
        os.makedirs(os.path.join(prefix, "temp"), exist_ok=True)
        with open(os.path.join(prefix, "routing.conf"), "w") as f:
            f.write(routing)
        temp = os.path.join(prefix, "temp")
        main = """
worker_processes 1;
daemon off;
pid %(p)s/nginx.pid;
error_log %(p)s/error.log warn;
events { worker_connections 512; }
http {
    access_log off;
    client_body_temp_path %(t)s/body;
    proxy_temp_path %(t)s/proxy;
    fastcgi_temp_path %(t)s/fastcgi;
    uwsgi_temp_path %(t)s/uwsgi;
    scgi_temp_path %(t)s/scgi;
    include %(p)s/routing.conf;
    server {
        listen 127.0.0.1:%(port)d;
        include %(loc)s;
    }
}
""" % {"p": prefix, "t": temp, "port": self.proxy_port,
       "loc": os.path.join(self.source, "deploy", "antichess-locations.conf")}
        with open(os.path.join(prefix, "nginx.conf"), "w") as f:
            f.write(main)
        self.nginx = subprocess.Popen(
            ["nginx", "-p", prefix, "-c", os.path.join(prefix, "nginx.conf")],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for("nginx", lambda: self.get("/healthz")[0] == 200)

    def stop_all(self):
        for p in [self.nginx, self.redis] + self.shards:
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    # -- requests through the proxy --

    def port_open(self, port):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return True
        except OSError:
            return False

    def get(self, path, jar=None):
        return request(self.proxy_port, "GET", path, jar=jar)

    def new_person_game(self, jar, name, status_wanted=303):
        status, headers, body = request(
            self.proxy_port, "POST", "/play/new",
            body="name=%s&opponent=person&side=white&minutes=5" % name,
            headers={"Origin": self.base.rstrip("/"),
                     "Content-Type": "application/x-www-form-urlencoded"},
            jar=jar)
        assert status == status_wanted, (status, body)
        number = re.search(r"/play/([0-9]+)$", headers["Location"]).group(1)
        return number

    def api(self, number, action, fields, jar):
        return request(self.proxy_port, "POST",
                       "/%s/api/%s" % (number, action),
                       body=json.dumps(fields),
                       headers={"Content-Type": "application/json"}, jar=jar)

    def state(self, number, jar=None):
        status, _, body = self.get("/%s/api/state" % number, jar=jar)
        return status, (json.loads(body) if status == 200 else None)


def play_moves(site, number, jars, count):
    """Plays count moves (or to the end) in game number, each side with its
    own browser's keys; answers the state after."""
    state = None
    for _ in range(count):
        status, state = site.state(number)
        assert status == 200, (number, status)
        if state["result"] is not None:
            return state
        jar = jars[0 if state["to_move"] == "white" else 1]
        _, mine = site.state(number, jar=jar)
        move = mine["legal"][0]
        status, _, body = site.api(number, "move", {"move": move}, jar)
        assert status == 200, (number, move, status, body)
    return site.state(number)[1]


def lobby_lists(port, number):
    """Whether the lobby at port lists game number, with its time control
    (5+0), whichever shard it is on."""
    status, _, body = request(port, "GET", "/play")
    return status == 200 and re.search(
        r'/play/%s">[^<]*</a> <span class="control">5\+0</span>' % number,
        body) is not None


def check_methods_and_probes(site):
    """HEAD probes among loads of the lobby; other methods refused by the
    proxy; /metrics refused under every path."""
    _, get_headers, page = site.get("/play")
    loads = []
    for i in range(60):
        if i % 3 == 0:
            for path in ("/play", "/", "/healthz"):
                status, headers, body = request(site.proxy_port, "HEAD", path)
                assert status == 200 and body == "", (path, status, body)
                if path == "/play":
                    assert (headers["Content-Type"] ==
                            get_headers["Content-Type"]), headers
        loads.append(site.get("/play")[0])
    assert loads == [200] * len(loads), loads
    print("60 lobby loads among 60 HEAD probes: all 200")

    logs = [os.path.join(site.dir, "shard-%d" % i, "access.log")
            for i in (0, 1)]
    for method in ("PUT", "DELETE", "OPTIONS", "PATCH"):
        status, headers, _ = request(site.proxy_port, method, "/play")
        assert status == 405, (method, status)
        assert headers["Allow"] == "GET, HEAD, POST", (method, headers)
    for method in ("BREW", "SEARCHX"):
        status, _, _ = request(site.proxy_port, method, "/play")
        assert status == 501, (method, status)
    # Refused by the proxy: no shard saw them (its access log is written
    # before its next wait, so a GET after them has flushed theirs).
    for port in site.shard_ports:
        request(port, "GET", "/healthz")
    for path in logs:
        with open(path) as f:
            text = f.read()
        for method in ("PUT", "DELETE", "OPTIONS", "PATCH", "BREW"):
            assert '"%s ' % method not in text, (path, method)
        assert '"HEAD /play HTTP/1.0" 200 ' in open(logs[0]).read() + \
            open(logs[1]).read()

    for path in ("/metrics", "/metrics/", "/metrics/x", "/metrics?x=1",
                 "/%6detrics/", "//metrics/"):
        for method in ("GET", "HEAD"):
            status, _, body = request(site.proxy_port, method, path)
            assert status == 404 and "antichess_" not in body, (path, status)


def check_new_games_avoid_a_full_shard(site):
    """Shard 0 restarted with room for one game (it has more): every new
    game through the proxy is made on shard 1, whichever shard the proxy
    asks first, and shard 0's refusals are in its log."""
    site.kill_shard(0)
    site.start_shard(0, ANTICHESS_MAX_GAMES="1")
    jar = {}
    made = []
    for _ in range(4):
        made.append(site.new_person_game(jar, "Dan"))
        status, _, body = site.get(
            "/new_game?name=Eve&opponent=Computer&side=white", jar=jar)
        assert status == 200, (status, body)
        made.append(re.search(re.escape(site.base) + r"([0-9]+)/",
                              body).group(1))
        status, _, body = site.get(
            "/ref_new_game?name=R&side=white&wtime=60&btime=60")
        assert status == 200, (status, body)
        made.append(body.split("\n", 1)[0])
    assert all(int(n) % 2 == 1 for n in made), made
    request(site.shard_ports[0], "GET", "/healthz")  # its log is written
    with open(os.path.join(site.dir, "shard-0", "access.log")) as f:
        refused = [line for line in f if '" 503 ' in line]
    assert any('"POST /play/new ' in line for line in refused), refused
    assert any('"GET /new_game?' in line for line in refused), refused
    print("%d new games with shard 0 full, all on shard 1 (%d refusals "
          "tried again)" % (len(made), len(refused)))


def check_shared_archive(site, number, final):
    """The game numbered number, finished (its last state final) on its
    shard and let go a second later, is in the shared archive: each
    shard lists it on Ann's page, answers its number from the archive
    (the one that did not play it too), and exports it."""
    for port in [site.proxy_port] + site.shard_ports:
        wait_for("game %s on Ann's page through port %d" % (number, port),
                 lambda: "/play/%s" % number in
                 request(port, "GET", "/games?player=ann")[2])

    def archived(port):
        status, _, body = request(port, "GET", "/%s/api/state" % number)
        return status == 200 and json.loads(body).get("archived")
    for port in [site.proxy_port] + site.shard_ports:
        wait_for("game %s answered from the archive on port %d"
                 % (number, port), lambda: archived(port))
        status, _, body = request(port, "GET", "/%s/api/state" % number)
        state = json.loads(body)
        assert (state["ply"], state["result"]) == \
            (final["ply"], final["result"]), (port, state)
        status, _, page = request(port, "GET", "/play/%s" % number)
        assert status == 200, (port, status)
        status, headers, pgn = request(port, "GET", "/games.pgn?player=BOB")
        assert status == 200 and "attachment" in \
            headers.get("Content-Disposition", ""), (port, status, headers)
        assert pgn.count("[Event ") >= 1 and '[Black "Bob"]' in pgn, pgn[:300]
    print("game %s found, replayed and exported through both shards and "
          "the proxy" % number)


def main(binary, source):
    for program in ("redis-server", "nginx"):
        if shutil.which(program) is None:
            print("%s is not installed: scripts/install_deps.sh --test "
                  "installs it" % program, file=sys.stderr)
            return 1
    archive = postgres_server.PostgresServer()
    site = Site(binary, source, ANTICHESS_DATABASE=archive.start(),
                ANTICHESS_RETIRE_DECIDED="1")
    started = time.monotonic()
    try:
        site.start_redis()
        site.start_shard(0)
        site.start_shard(1)
        site.start_nginx()

        # Games made through the proxy land on either shard; one of each.
        ann = {}
        games = {}
        while len(games) < 2:
            n = site.new_person_game(ann, "Ann")
            games.setdefault(int(n) % 2, n)
            assert len(ann) <= 2 * 6, "too many games to find both shards"
        print("games:", games)
        check_methods_and_probes(site)
        # Each is listed by both shards' lobbies, and so through the proxy
        # whichever shard serves it.
        for n in games.values():
            for port in site.shard_ports:
                wait_for("game %s in the lobby on port %d" % (n, port),
                         lambda: lobby_lists(port, n))
            for _ in range(4):
                assert lobby_lists(site.proxy_port, n), n

        # Bob joins each through the proxy; both play.
        bobs = {}
        for shard, n in games.items():
            bob = {}
            status, _, body = site.api(n, "join", {"name": "Bob"}, bob)
            assert status == 200 and json.loads(body)["seat"] == "black", body
            bobs[shard] = bob
            # Ann's browser keeps white's key only.
            ann.pop("seat_%s_1" % n, None)
            play_moves(site, n, [ann, bob], 4)
        # Taken, the games leave every lobby.
        for n in games.values():
            for port in site.shard_ports:
                wait_for("game %s off the lobby" % n,
                         lambda: not lobby_lists(port, n))

        # Shard 0 is killed: shard 1's game plays on, shard 0's is out of
        # reach; started again, shard 0 has its game back.
        site.kill_shard(0)
        before = site.state(games[1])[1]["ply"]
        after = play_moves(site, games[1], [ann, bobs[1]], 2)
        assert after["ply"] == before + 2, (before, after["ply"])
        assert site.state(games[0])[0] != 200
        site.start_shard(0)
        status, state = site.state(games[0])
        assert status == 200 and state["ply"] == 4, (status, state)
        play_moves(site, games[0], [ann, bobs[0]], 2)

        # Redis stops: every game plays on; lobbies say they may miss games.
        site.stop_redis()
        for shard, n in games.items():
            before = site.state(n)[1]["ply"]
            after = play_moves(site, n, [ann, bobs[shard]], 2)
            assert after["ply"] == before + 2, (n, before, after["ply"])
        for port in site.shard_ports:
            wait_for("the lobby's notice on port %d" % port,
                     lambda: "may be incomplete" in request(port, "GET", "/play")[2])
        # A game made meanwhile is listed by its own shard.
        carol = {}
        n = site.new_person_game(carol, "Carol")
        assert lobby_lists(site.shard_ports[int(n) % 2], n)

        # One game is played to its end.
        final = play_moves(site, games[1], [ann, bobs[1]], 400)
        if final["result"] is None:
            status, _, body = site.api(games[1], "resign", {},
                                       ann if final["to_move"] == "white"
                                       else bobs[1])
            assert status == 200, body
            final = site.state(games[1])[1]
        assert final["result"] is not None, final
        print("game %s ended at ply %d: %s" % (games[1], final["ply"],
                                               final["result"]))
        # The password is in no file the shards wrote.
        for i in range(2):
            for name in ("server.err", "access.log"):
                path = os.path.join(site.dir, "shard-%d" % i, name)
                with open(path, "rb") as f:
                    assert site.redis_password.encode() not in f.read(), path

        check_shared_archive(site, games[1], final)

        # A full shard's refusal of a new game is tried on the other.
        check_new_games_avoid_a_full_shard(site)
        # A game's own requests stay on its shard: shard 0's game still
        # answers there (it is not full for moves), and with shard 0 gone
        # it is not answered by shard 1.
        assert site.state(games[0])[0] == 200
        site.kill_shard(0)
        assert site.state(games[0])[0] == 502
        print("proxy test passed in %.1f s" % (time.monotonic() - started))
        return 0
    finally:
        site.stop_all()
        archive.remove()
        shutil.rmtree(site.dir, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    sys.exit(main(sys.argv[1], sys.argv[2]))
