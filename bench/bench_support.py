"""What the benchmark scripts share: plain HTTP/1.0 requests, a free port,
a data folder for a server, the server's memory, and percentiles."""

import json
import os
import re
import selectors
import shutil
import socket
import subprocess
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def fetch(port, path, timeout=120, jar=None):
    """One HTTP/1.0 GET; answers (status, body text), status 0 when the
    answer is not HTTP. jar, a dict, sends its cookies and takes the ones
    the answer sets (the seats' keys)."""
    cookie = ""
    if jar:
        cookie = "Cookie: %s\r\n" % "; ".join("%s=%s" % kv for kv in jar.items())
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(("GET %s HTTP/1.0\r\n%s\r\n" % (path, cookie)).encode())
        chunks = []
        while True:
            b = s.recv(65536)
            if not b:
                break
            chunks.append(b)
    data = b"".join(chunks).decode("latin-1")
    parts = re.split(r"\n\r?\n", data, maxsplit=1)
    head, body = parts[0], parts[1] if len(parts) > 1 else ""
    if not head.startswith("HTTP/"):
        return 0, data
    if jar is not None:
        for m in re.finditer(r"(?im)^Set-Cookie:\s*([^=;\s]+)=([^;\r\n]*)", head):
            jar[m.group(1)] = m.group(2)
    return int(head.split()[1]), body


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def data_folder(prefix):
    """A fresh scratch folder holding the starting board file."""
    folder = tempfile.mkdtemp(prefix=prefix)
    shutil.copy(os.path.join(ROOT, "boards", "initial.brd"), folder)
    return folder


def start_server(binary, prefix, folder=None, **settings):
    """Starts the server binary in a fresh data folder (see data_folder),
    or in folder when given, on a free port, with the environment's settings plus those given (e.g.
    ANTICHESS_JOURNAL="0"), and waits until it answers; answers the process,
    its port and its folder. The descriptor limit is raised to the hard
    limit first, for benchmarks that hold many connections."""
    import resource
    _, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if folder is None:
        folder = data_folder(prefix)
    port = free_port()
    env = dict(os.environ, **settings)
    proc = subprocess.Popen([os.path.abspath(binary), str(port),
                             "http://127.0.0.1:%d/" % port],
                            cwd=folder, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    deadline = time.time() + 30
    while True:
        try:
            if fetch(port, "/welcome", timeout=5)[0] == 200:
                return proc, port, folder
        except OSError:
            pass
        if time.time() > deadline or proc.poll() is not None:
            stop_server(proc, folder)
            raise SystemExit("the server did not start")
        time.sleep(0.05)


def stop_server(proc, folder=None):
    """Kills a server started by a benchmark, reaps it, and removes its
    scratch folder when given."""
    proc.kill()
    proc.wait()
    if folder is not None:
        shutil.rmtree(folder, ignore_errors=True)


def rss_kib(pid, field="VmRSS"):
    """A memory figure of /proc/PID/status in KiB (VmRSS now, VmHWM the
    peak); -1 when the process is gone."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def run_for(seconds, work, count):
    """Runs work(i, stop) in count threads for seconds, then sets stop and
    waits for them."""
    stop = threading.Event()
    threads = [threading.Thread(target=work, args=(i, stop))
               for i in range(count)]
    for t in threads:
        t.start()
    time.sleep(seconds)
    stop.set()
    for t in threads:
        t.join()


def pct(values, p):
    """The p-th percentile of values (nearest rank); nan for none."""
    if not values:
        return float("nan")
    v = sorted(values)
    return v[min(len(v) - 1, int(round(p / 100.0 * (len(v) - 1))))]


class StateWatchers:
    """Holds waiting state requests (GET /NUMBER/api/state?since=V) open and
    asks again as each is answered, with the version it showed; counts the
    answers and their bytes."""

    def __init__(self, port):
        self.port = port
        self.sel = selectors.DefaultSelector()
        self.answers = 0
        self.bytes = 0

    def ask(self, number, version):
        s = socket.create_connection(("127.0.0.1", self.port))
        s.setblocking(False)
        s.sendall(("GET /%s/api/state?since=%d HTTP/1.0\r\n\r\n"
                   % (number, version)).encode())
        self.sel.register(s, selectors.EVENT_READ, [number, b""])

    def serve(self, stopped):
        """Reads the answers and asks again until stopped() says so."""
        while not stopped():
            for key, _ in self.sel.select(timeout=0.2):
                s = key.fileobj
                try:
                    b = s.recv(65536)
                except OSError:
                    b = b""
                if b:
                    key.data[1] += b
                    continue
                self.sel.unregister(s)
                s.close()
                body = key.data[1].partition(b"\n\r\n")[2]
                try:
                    v = json.loads(body)["version"]
                    self.answers += 1
                    self.bytes += len(body)
                except ValueError:
                    v = 0
                if not stopped():
                    self.ask(key.data[0], v)
