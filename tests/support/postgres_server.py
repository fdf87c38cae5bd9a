"""A PostgreSQL server of the test's own, for the Python tests.

The same as tests/support/postgres_server.h: Debian's server programs
(/usr/lib/postgresql/*/bin), a cluster made in a scratch folder, a loopback
port reserved for it, every local connection trusted (user "antichess").
Run as root (CI), the server's programs run as the `postgres` user, which
owns the folder (initdb refuses root).

    server = PostgresServer()
    url = server.start()    # postgresql://antichess@127.0.0.1:PORT/antichess
    other = server.create_database("shard_b")
    server.stop()           # the database is down (shards see it gone)
    server.start()          # back, same port, same data
    server.remove()         # stopped and deleted (also at exit)

Every wait is pg_ctl's own (-w) with a generous deadline.
"""
import atexit
import glob
import os
import pwd
import re
import shutil
import socket
import subprocess
import tempfile


def server_programs():
    """The folder of the newest server programs; raises saying what to
    install when there are none."""
    found = glob.glob("/usr/lib/postgresql/*/bin/initdb")
    if not found:
        raise RuntimeError(
            "PostgreSQL's server programs are not installed (no "
            "/usr/lib/postgresql/*/bin/initdb): apt-get install postgresql "
            "(scripts/install_deps.sh --test)")

    def version(path):
        match = re.search(r"/postgresql/(\d+)/", path)
        return int(match.group(1)) if match else 0

    return os.path.dirname(max(found, key=version))


class PostgresServer:
    def __init__(self, durable=False, settings=()):
        """durable: fsync on (off by default: tests need no power-cut
        safety); settings: more lines for postgresql.conf."""
        self.bin = server_programs()
        self.folder = tempfile.mkdtemp(prefix="antichess_pg_")
        self.data = os.path.join(self.folder, "data")
        self.as_postgres = os.geteuid() == 0
        # A port kept for the server: bound (SO_REUSEADDR) but never
        # listening, so that no one asking for a free port gets it, while
        # the server, which binds it with SO_REUSEADDR too, still can.
        self._reserved = socket.socket()
        self._reserved.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self._reserved.bind(("", 0))
        self.port = self._reserved.getsockname()[1]
        self.durable = durable
        self.settings = list(settings)
        self.running = False
        self._made = False
        self._guard = None
        atexit.register(self.remove)
        if self.as_postgres:
            try:
                user = pwd.getpwnam("postgres")
            except KeyError:
                raise RuntimeError(
                    "the tests run as root, and PostgreSQL's server must run "
                    "as the `postgres` user, which does not exist (Debian's "
                    "postgresql package makes it)")
            os.chown(self.folder, user.pw_uid, user.pw_gid)

    def _run(self, what, words):
        if self.as_postgres:
            words = ["runuser", "-u", "postgres", "--"] + words
        done = subprocess.run(words, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            log = os.path.join(self.folder, "server.log")
            server = ""
            if os.path.exists(log):
                with open(log) as f:
                    server = "\nserver log:\n" + f.read()
            raise RuntimeError("PostgreSQL's %s failed: %s%s"
                               % (what, done.stdout, server))

    def _make(self):
        # A guard that outlives the test: it waits for the end of a pipe
        # only this process holds (closed however the process ends, a kill
        # included), then stops the server and deletes the folder.
        stop = [os.path.join(self.bin, "pg_ctl"), "-D", self.data,
                "-m", "immediate", "stop"]
        if self.as_postgres:
            stop = ["runuser", "-u", "postgres", "--"] + stop
        self._guard = subprocess.Popen(
            ["sh", "-c", 'cat >/dev/null; "$@" >/dev/null 2>&1; rm -rf "$0"',
             self.folder] + stop, stdin=subprocess.PIPE)
        self._run("initdb", [
            os.path.join(self.bin, "initdb"), "-D", self.data,
            "-U", "antichess", "-A", "trust", "-E", "UTF8",
            "--locale=C.UTF-8", "--no-sync"])
        settings = [
            "port = %d" % self.port,
            "listen_addresses = '127.0.0.1'",
            "unix_socket_directories = '%s'" % self.folder,
            "max_connections = 100",
            "shared_buffers = 32MB",
        ]
        if not self.durable:
            settings += ["fsync = off", "synchronous_commit = off"]
        settings += self.settings
        with open(os.path.join(self.data, "postgresql.conf"), "a") as f:
            f.write("\n".join(settings) + "\n")
        self._made = True

    def start(self):
        """Starts the server (making it the first time, with its database
        "antichess"); answers that database's URL once it takes
        connections."""
        first = not self._made
        if first:
            self._make()
        if not self.running:
            self._run("pg_ctl start", [
                os.path.join(self.bin, "pg_ctl"), "-D", self.data,
                "-l", os.path.join(self.folder, "server.log"),
                "-w", "-t", "120", "start"])
            self.running = True
        if first:
            return self.create_database("antichess")
        return self.url("antichess")

    def stop(self):
        """Stops the server (its sessions ended at once); start() brings it
        back with its data on the same port."""
        if not self.running:
            return
        self.running = False
        self._run("pg_ctl stop", [
            os.path.join(self.bin, "pg_ctl"), "-D", self.data,
            "-m", "fast", "-w", "-t", "120", "stop"])

    def create_database(self, name):
        """A new empty database; answers its URL."""
        done = subprocess.run([
            os.path.join(self.bin, "createdb"), "-h", "127.0.0.1",
            "-p", str(self.port), "-U", "antichess", name],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if done.returncode != 0:
            raise RuntimeError("PostgreSQL's createdb failed: " + done.stdout)
        return self.url(name)

    def url(self, database="antichess"):
        return "postgresql://antichess@127.0.0.1:%d/%s" % (self.port, database)

    def remove(self):
        """Stops the server and deletes its folder."""
        try:
            self.stop()
        finally:
            if self.folder and os.path.isdir(self.folder):
                shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None
            self._reserved.close()
            if self._guard:
                self._guard.stdin.close()
                self._guard.wait()
                self._guard = None

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.remove()
