#!/usr/bin/env python3
"""The server as an operator installs it.

    deploy_test.py install  BUILD SOURCE   # cmake --install into a DESTDIR,
                                           # run from elsewhere, source hidden
    deploy_test.py package  BUILD SOURCE   # cpack's .deb, lintian
    deploy_test.py unit     BUILD SOURCE   # systemd-analyze verify and
                                           # security; the sandbox's system
                                           # calls under a real load
    deploy_test.py metrics  BUILD SOURCE   # /metrics through promtool, the
                                           # alert rules' names in it

Each reuses the build's binary (nothing is compiled). A check that needs a
tool this machine lacks (systemd-analyze, strace, unshare) exits 77, which
CTest reports as skipped; the tools `make test` installs are required.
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

SKIPPED = 77
DEADLINE_S = 30


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def request(port, method, path, body=None, headers=None):
    """One request; (status, headers, body bytes)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=DEADLINE_S)
    try:
        conn.request(method, path, body=body, headers=dict(headers or {}))
        r = conn.getresponse()
        return r.status, r.headers, r.read()
    finally:
        conn.close()


def run(args, **kwargs):
    """Runs args; its output, or a failure that shows it."""
    done = subprocess.run(args, stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, **kwargs)
    if done.returncode != 0:
        raise AssertionError("%s failed (%d):\n%s" %
                             (" ".join(args), done.returncode, done.stdout))
    return done.stdout


class Notices:
    """A notify socket such as systemd gives a Type=notify service: the
    datagrams the server sends to it, waited for with a deadline."""

    def __init__(self, folder):
        self.path = os.path.join(folder, "notify")
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.sock.bind(self.path)

    def wait(self, word, process):
        until = time.monotonic() + DEADLINE_S
        while time.monotonic() < until:
            if process.poll() is not None:
                raise AssertionError("the server ended (%d) before %s" %
                                     (process.returncode, word))
            self.sock.settimeout(0.2)
            try:
                text = self.sock.recv(4096).decode()
            except socket.timeout:
                continue
            if word in text.split("\n"):
                return text
        raise AssertionError("no %s from the server" % word)

    def close(self):
        self.sock.close()


class Server:
    """The server started as a service manager would start it."""

    def __init__(self, command, env, cwd, log_path):
        self.port = free_port()
        self.log_path = log_path
        self.log = open(log_path, "ab")
        self.process = subprocess.Popen(
            command + [str(self.port), "http://localhost:%d/" % self.port],
            env=env, cwd=cwd, stdout=self.log, stderr=self.log)

    def wait_listening(self):
        until = time.monotonic() + DEADLINE_S
        while time.monotonic() < until:
            if self.process.poll() is not None:
                raise AssertionError("the server ended: " + self.output())
            try:
                socket.create_connection(("127.0.0.1", self.port), 1).close()
                return
            except OSError:
                time.sleep(0.02)
        raise AssertionError("the server did not listen")

    def get(self, path, **kwargs):
        return request(self.port, "GET", path, **kwargs)

    def server_pid(self):
        """The server's process id: the one started, or under a tracer or
        a namespace's shell the program it runs."""
        pid = self.process.pid
        until = time.monotonic() + DEADLINE_S
        while True:
            with open("/proc/%d/comm" % pid) as f:
                if f.read().strip() == "antichess":
                    return pid
            try:
                with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                    children = f.read().split()
            except OSError:
                children = []
            if children:
                pid = int(children[0])
            elif time.monotonic() > until:
                raise AssertionError("no server process under %d" % pid)
            else:
                time.sleep(0.02)

    def stop(self):
        if self.process.poll() is None:
            os.kill(self.server_pid(), signal.SIGTERM)
        code = self.process.wait(DEADLINE_S)
        self.log.close()
        return code

    def kill(self):
        """Ends whatever is left: the server too when a tracer or a shell
        started it (a failed check leaves nothing running)."""
        if self.process.poll() is None:
            try:
                pid = self.server_pid()
                if pid != self.process.pid:
                    os.kill(pid, signal.SIGKILL)
            except (OSError, AssertionError):
                pass
            self.process.kill()
        self.process.wait()

    def output(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")


def base_env(**more):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("ANTICHESS_") and k != "NOTIFY_SOCKET"}
    env.update(more)
    return env


def hide_command(source):
    """A command prefix that runs a program with the source tree (and the
    build folder inside it) replaced by an empty folder, or None where
    mount namespaces cannot be had."""
    if shutil.which("unshare") is None:
        return None
    probe = subprocess.run(["unshare", "--mount", "true"],
                           stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        return None
    script = 'mount -t tmpfs none "$0" && exec "$@"'
    return ["unshare", "--mount", "sh", "-c", script, source]


# ---- install ----

def test_install(build, source):
    scratch = tempfile.mkdtemp(prefix="antichess-install-")
    try:
        root = os.path.join(scratch, "root")
        run(["cmake", "--install", build, "--prefix", "/usr"],
            env=dict(os.environ, DESTDIR=root))
        installed = {
            "usr/bin/antichess", "usr/share/antichess/assets/play.css",
            "usr/share/antichess/boards/initial.brd",
            "usr/share/antichess/nginx/nginx.conf",
            "usr/share/antichess/nginx/antichess-locations.conf",
            "usr/share/antichess/prometheus/antichess-alerts.yml",
            "lib/systemd/system/antichess@.service",
            "etc/antichess/common.env.example",
            "etc/antichess/shard-0.env.example", "etc/logrotate.d/antichess",
            "usr/share/doc/antichess/copyright",
            "usr/share/man/man1/antichess.1.gz"}
        for path in sorted(installed):
            assert os.path.isfile(os.path.join(root, path)), path
        binary = os.path.join(root, "usr/bin/antichess")
        assets = os.path.join(root, "usr/share/antichess/assets")
        # The installed copy is marked: what is served must be it.
        with open(os.path.join(assets, "play.css"), "ab") as f:
            f.write(b"\n/* the installed copy */\n")
        data = os.path.join(scratch, "data")
        elsewhere = os.path.join(scratch, "elsewhere")
        os.makedirs(data)
        os.makedirs(elsewhere)
        shutil.copy(os.path.join(root, "usr/share/antichess/boards/initial.brd"),
                    data)

        hide = hide_command(source)
        if hide is None:
            print("no mount namespace here: the source tree stays in reach, "
                  "and the marked copy shows where assets come from")
        prefix = hide or []

        # A missing folder stops the start with the setting's name.
        for name, value in (("ANTICHESS_ASSET_DIR", "/nonexistent/assets"),
                            ("ANTICHESS_DATA_DIR", "/nonexistent/data")):
            env = base_env(ANTICHESS_DATA_DIR=data)
            env[name] = value
            done = subprocess.run(prefix + [binary, "8080",
                                            "http://localhost:8080/"],
                                  env=env, cwd=elsewhere,
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True,
                                  timeout=DEADLINE_S)
            assert done.returncode == 1, (name, done.returncode, done.stderr)
            assert value in done.stderr and name in done.stderr, done.stderr

        notices = Notices(scratch)
        env = base_env(ANTICHESS_DATA_DIR=data, NOTIFY_SOCKET=notices.path,
                       ANTICHESS_MAX_SEARCHES="1")
        log = os.path.join(scratch, "server.log")
        server = Server(prefix + [binary], env, elsewhere, log)
        try:
            ready = notices.wait("READY=1", server.process)
            assert "STATUS=Serving on port %d, 0 games" % server.port in ready, \
                ready
            output = server.output()
            assert "/assets/ served from %s (the installed assets)" % assets \
                in output, output
            assert "data folder %s (ANTICHESS_DATA_DIR)" % data in output, \
                output
            # Every asset, byte for byte as installed.
            names = sorted(os.listdir(assets))
            assert len(names) > 20, names
            for name in names:
                status, _, body = server.get("/assets/" + name)
                with open(os.path.join(assets, name), "rb") as f:
                    assert status == 200 and body == f.read(), name
            # The pages that use them.
            status, _, page = server.get("/play")
            assert status == 200, status
            for used in (b"/assets/play.css", b"/assets/lobby.js"):
                assert used in page, used
            status, _, page = server.get("/welcome")
            assert status == 200 and b"/assets/" in page, status
            # A game from the data folder's initial.brd, kept in its journal.
            status, _, body = server.get(
                "/ref_new_game?name=ref&side=W&wtime=60&btime=60")
            number = body.decode().split("\n")[0]
            assert status == 200 and number.isdigit(), body
            os.kill(server.server_pid(), signal.SIGTERM)
            notices.wait("STOPPING=1", server.process)
            assert server.stop() == 0, server.output()
        finally:
            server.kill()
        assert os.path.isfile(os.path.join(data, "games",
                                           number + ".journal"))
        # Ready means recovered: the game is served at once.
        server = Server(prefix + [binary], env, elsewhere, log)
        try:
            ready = notices.wait("READY=1", server.process)
            assert ", 1 games" in ready, ready
            status, _, page = server.get("/%s/game.pgn" % number)
            assert status == 200, status
            assert server.stop() == 0
        finally:
            server.kill()
        notices.close()
        print("installed into a DESTDIR; served %d assets from %s%s" %
              (len(names), assets,
               ", the source tree hidden" if hide else ""))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# ---- package ----

def test_package(build, source):
    for tool in ("cpack", "dpkg-deb", "lintian"):
        assert shutil.which(tool), tool + " is missing: make test installs it"
    scratch = tempfile.mkdtemp(prefix="antichess-package-")
    try:
        run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"),
             "-G", "DEB", "-B", scratch])
        debs = [n for n in os.listdir(scratch) if n.endswith(".deb")]
        assert len(debs) == 1, debs
        deb = os.path.join(scratch, debs[0])
        contents = run(["dpkg-deb", "-c", deb])
        for path in ("./usr/bin/antichess",
                     "./usr/share/antichess/assets/board.js",
                     "./usr/share/antichess/boards/initial.brd",
                     "./lib/systemd/system/antichess@.service",
                     "./etc/antichess/common.env.example",
                     "./usr/share/doc/antichess/changelog.gz"):
            assert re.search(r" %s$" % re.escape(path), contents, re.M), path
        # The data folder is the maintainer scripts' to make, not a file of
        # the package (its removal would take it).
        assert "./var/" not in contents, contents
        depends = run(["dpkg-deb", "-f", deb, "Depends"])
        for needed in ("adduser", "libgc1"):
            assert needed in depends, depends
        control = os.path.join(scratch, "control")
        run(["dpkg-deb", "-e", deb, control])

        def script(name):
            with open(os.path.join(control, name)) as f:
                return f.read()
        with open(os.path.join(control, "conffiles")) as f:
            conffiles = f.read().split()
        etc = re.findall(r" \./(etc/\S+)$", contents, re.M)
        assert sorted("/" + p for p in etc if not p.endswith("/")) == \
            sorted(conffiles), (etc, conffiles)
        postinst = script("postinst")
        assert "adduser --quiet --system" in postinst, postinst
        assert "/var/lib/antichess" in postinst, postinst
        # Nothing is enabled or started by surprise; the games stay.
        for name in ("postinst", "prerm", "postrm"):
            text = "\n".join(l for l in script(name).splitlines()
                             if not l.lstrip().startswith("#"))
            for word in ("enable", "systemctl start", "restart", "rm -r",
                         "deluser"):
                assert word not in text, (name, word)
        assert "systemctl stop" not in postinst
        # lintian: no error (its warnings are shown).
        done = subprocess.run(["lintian", "--allow-root", deb],
                              stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        lines = [l for l in done.stdout.splitlines() if l[:2] in ("E:", "W:")]
        for line in lines:
            print("lintian: " + line)
        errors = [l for l in lines if l.startswith("E:")]
        assert not errors, errors
        print("%s: lintian reports no error, %d warnings" %
              (debs[0], len(lines) - len(errors)))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


# ---- unit ----

def syscall_names(group, cache):
    """The system calls of a systemd set (@name), its sets expanded."""
    if group in cache:
        return cache[group]
    names = set()
    cache[group] = names
    text = run(["systemd-analyze", "syscall-filter", group])
    for line in text.splitlines()[1:]:
        word = line.strip()
        if not word or word.startswith("#"):
            continue
        if word.startswith("@"):
            names |= syscall_names(word, cache)
        else:
            names.add(word)
    return names


def unit_setting(unit, name):
    values = re.findall(r"^%s=(.*)$" % re.escape(name), unit, re.M)
    return values


def test_unit(build, source):
    if shutil.which("systemd-analyze") is None:
        print("systemd-analyze is not here: the unit is not checked")
        return SKIPPED
    scratch = tempfile.mkdtemp(prefix="antichess-unit-")
    try:
        # Installed under a prefix of its own, the unit names that binary.
        prefix = os.path.join(scratch, "usr")
        run(["cmake", "--install", build, "--prefix", prefix])
        with open(os.path.join(prefix, "lib/systemd/system/antichess@.service")) as f:
            unit = f.read()
        assert "ExecStart=%s/bin/antichess " % prefix in unit, unit
        path = os.path.join(scratch, "antichess@0.service")
        with open(path, "w") as f:
            f.write(unit)
        out = run(["systemd-analyze", "verify", path])
        assert out.strip() == "", out
        out = run(["systemd-analyze", "security", "--offline=true", path])
        m = re.search(r"Overall exposure level for antichess@0\.service: "
                      r"([0-9.]+)", out)
        assert m, out
        score = float(m.group(1))
        print("systemd-analyze security: exposure %.1f" % score)
        assert score <= 2.5, out
        assert unit_setting(unit, "Type") == ["notify"], unit
        check_sandbox_calls(build, source, unit, scratch)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return 0


def check_sandbox_calls(build, source, unit, scratch):
    """The system calls the server and its workers make while they play,
    think and collect, against the unit's filter, address families and
    write-or-execute rule: what the sandbox would refuse."""
    if shutil.which("strace") is None:
        print("strace is not here: the system calls are not checked")
        return
    allowed = set()
    cache = {}
    denied = set()
    for value in unit_setting(unit, "SystemCallFilter"):
        if value.startswith("~"):
            for word in value[1:].split():
                denied |= syscall_names(word, cache) if word.startswith("@") \
                    else {word}
        else:
            for word in value.split():
                allowed |= syscall_names(word, cache) if word.startswith("@") \
                    else {word}
    allowed -= denied
    families = set(unit_setting(unit, "RestrictAddressFamilies")[0].split())
    data = os.path.join(scratch, "data")
    os.makedirs(data)
    shutil.copy(os.path.join(source, "boards/initial.brd"), data)
    trace = os.path.join(scratch, "trace")
    binary = os.path.join(build, "antichess")
    probe = subprocess.run(["strace", "-f", "-o", os.devnull, "true"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if probe.returncode != 0:
        print("strace may not trace here: the system calls are not checked")
        return
    # GC_PRINT_STATS: the collector says when it collects.
    env = base_env(GC_PRINT_STATS="1", ANTICHESS_MAX_SEARCHES="2",
                   ANTICHESS_ACCESS_LOG=os.path.join(scratch, "access.log"))
    server = Server(["strace", "-f", "-qq", "-o", trace, binary], env, data,
                    os.path.join(scratch, "server.log"))
    try:
        server.wait_listening()
        origin = "http://localhost:%d" % server.port
        form = {"Origin": origin,
                "Content-Type": "application/x-www-form-urlencoded"}
        numbers = []
        for level in (1, 3):
            status, headers, _ = request(
                server.port, "POST", "/play/new",
                body="name=Ann&opponent=computer&side=black&minutes=1&level=%d"
                % level, headers=form)
            assert status == 303, status
            numbers.append(re.search(r"/play/([0-9]+)$",
                                     headers["Location"]).group(1))
        # The computer (white) moves first: each game waits for its search.
        for number in numbers:
            until = time.monotonic() + DEADLINE_S
            while True:
                _, _, body = server.get("/%s/api/state" % number)
                if json.loads(body)["ply"] >= 1:
                    break
                assert time.monotonic() < until, "the computer never moved"
                _, _, body = server.get("/%s/api/state?since=%d" %
                                        (number, json.loads(body)["version"]))
        # Pages enough for the collector to run.
        for _ in range(300):
            assert server.get("/play")[0] == 200
        _, _, metrics = server.get("/metrics")
        assert b"antichess_search_workers_started_total 0" not in metrics
        assert server.stop() == 0, server.output()
    finally:
        server.kill()
    output = server.output()
    assert "Collection" in output or "collection" in output, \
        "the collector never ran"
    used = set()
    wx = []
    other_families = set()
    pids = set()
    with open(trace) as f:
        for line in f:
            m = re.match(r"(\d+) +([a-z0-9_]+)\(", line)
            if not m:
                continue
            pids.add(m.group(1))
            call = m.group(2)
            used.add(call)
            if call in ("mmap", "mprotect", "pkey_mprotect") and \
                    "PROT_WRITE" in line and "PROT_EXEC" in line:
                wx.append(line.strip())
            if call in ("socket", "socketpair"):
                fam = re.match(r"\d+ +\w+\((AF_\w+)", line)
                if fam and fam.group(1) not in families:
                    other_families.add(fam.group(1))
    # What runs before the server's own code (strace's exec) is not the
    # server's.
    used.discard("execve")
    # SQLite run as root hands the archive's -wal and -shm files it makes
    # to the database file's owner (fchown); the unit's server never runs
    # as root and never makes the call (which would fail with EPERM, and
    # SQLite goes on without it).
    if os.geteuid() == 0:
        used.discard("fchown")
    refused = sorted(used - allowed)
    assert not refused, "the filter would refuse: %s" % refused
    assert not wx, wx
    assert not other_families, other_families
    print("%d system calls in %d processes, all within the unit's filter"
          % (len(used), len(pids)))


# ---- metrics ----

def test_metrics(build, source):
    assert shutil.which("promtool"), "promtool is missing: make test installs it"
    scratch = tempfile.mkdtemp(prefix="antichess-metrics-")
    try:
        shutil.copy(os.path.join(source, "boards/initial.brd"), scratch)
        log = os.path.join(scratch, "access.log")
        env = base_env(ANTICHESS_ACCESS_LOG=log,
                       ANTICHESS_ACCESS_LOG_FORMAT="timed",
                       ANTICHESS_SHARD="1/2", ANTICHESS_MAX_GAMES="1")
        server = Server([os.path.join(build, "antichess")], env, scratch,
                        os.path.join(scratch, "server.log"))
        try:
            server.wait_listening()
            origin = "http://localhost:%d" % server.port
            form = {"Origin": origin,
                    "Content-Type": "application/x-www-form-urlencoded"}
            status, headers, _ = request(
                server.port, "POST", "/play/new",
                body="name=Ann&opponent=person&side=white&minutes=5",
                headers=form)
            assert status == 303, status
            number = re.search(r"/play/([0-9]+)$",
                               headers["Location"]).group(1)
            # The second game is refused: the server is full.
            status, _, _ = request(
                server.port, "POST", "/play/new",
                body="name=Bob&opponent=person&side=white&minutes=5",
                headers=form)
            assert status == 503, status
            assert server.get("/%s/api/state" % number)[0] == 200
            assert server.get("/%s/api/state?since=0" % number)[0] == 200
            status, _, _ = request(server.port, "POST",
                                   "/%s/api/resign" % number, body="{}",
                                   headers={"Content-Type":
                                            "application/json"})
            assert status == 403, status  # no seat's key
            status, headers, text = server.get("/metrics")
            assert status == 200, status
            text = text.decode()
            check = subprocess.run(["promtool", "check", "metrics"],
                                   input=text, stdout=subprocess.PIPE,
                                   stderr=subprocess.STDOUT, text=True)
            assert check.returncode == 0, check.stdout
            server.stop()
        finally:
            server.kill()

        def value(series):
            m = re.search(r"^%s ([0-9.e+-]+)$" % re.escape(series), text, re.M)
            assert m, series + " is not in /metrics"
            return float(m.group(1))
        kinds = 'antichess_request_duration_seconds_count{kind="%s"}'
        assert value(kinds % "page") >= 2  # the two forms
        assert value(kinds % "state") == 1  # the poll with since is not
        assert value(kinds % "action") == 1
        assert value("antichess_games_made_total") == 1
        assert value('antichess_refusals_total{reason="full"}') == 1
        assert value("antichess_journal_round_seconds_count") >= 1
        assert value("process_open_fds") <= value("process_max_fds")
        assert value("process_start_time_seconds") > 1e9
        assert value("antichess_healthy") == 1
        assert re.search(r'^antichess_build_info\{version="[^"]+",'
                         r'revision="[^"]*",shard="1/2"\} 1$', text, re.M)
        # Every name the alert rules read is one the server writes.
        with open(os.path.join(source, "deploy/antichess-alerts.yml")) as f:
            rules = f.read()
        exprs = " ".join(re.findall(r"expr: (.*)", rules))
        names = set(re.findall(r"\b((?:antichess|process)_[a-z_]+)", exprs))
        written = set(re.findall(r"^# TYPE (\S+)", text, re.M))
        for name in names:
            base = re.sub(r"_(bucket|sum|count)$", "", name)
            assert name in written or base in written, name
        # The timed access log: the combined format, then the duration.
        with open(log) as f:
            lines = f.read().splitlines()
        assert lines, "nothing logged"
        for line in lines:
            assert re.search(r'" [0-9]+ ([0-9]+|-) "[^"]*" "[^"]*" '
                             r'[0-9]+\.[0-9]{6}$', line), line
        print("/metrics passes promtool check metrics; %d rule names read "
              "from it" % len(names))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    what, build, source = sys.argv[1], os.path.abspath(sys.argv[2]), \
        os.path.abspath(sys.argv[3])
    tests = {"install": test_install, "package": test_package,
             "unit": test_unit, "metrics": test_metrics}
    return tests[what](build, source) or 0


if __name__ == "__main__":
    sys.exit(main())
