"""The page's local server (platform/web/page_server.py) as scripts/web.sh and the installed
map editor run it: a listen backlog that holds a browser's burst of connections, every request
of a burst answered, malformed requests answered with 400 and no traceback, the server going
on; only the folder's own files served, only to requests addressed to 127.0.0.1 or localhost
at its port, on 127.0.0.1 alone; with --end-when-closed it ends once the last page's event
stream has been closed for that long, and --open hands its address to xdg-open.

Usage: test_server.py PAGE_SERVER"""

import concurrent.futures
import http.client
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

SERVER = None


def start_server(folder, *options, env=None):
    """The server as a process, its log in a file, and its port."""
    log = tempfile.TemporaryFile()
    process = subprocess.Popen([sys.executable, SERVER, *options, folder], stdout=subprocess.PIPE,
                               stderr=log, text=True, env=env)
    line = process.stdout.readline()
    return process, log, int(line.rsplit(":", 1)[1].strip("/\n"))


def get(port, path, host=None):
    """Status, Content-Type and body of a GET, with the Host header given (default: the server's)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=30)
    try:
        connection.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
        connection.putheader("Host", "127.0.0.1:%d" % port if host is None else host)
        connection.endheaders()
        response = connection.getresponse()
        return response.status, response.getheader("Content-Type"), response.read()
    finally:
        connection.close()


def open_page_stream(port):
    """A held GET /.page-open, as an open page keeps it; closing the socket closes the page."""
    connection = socket.create_connection(("127.0.0.1", port), timeout=30)
    connection.sendall(b"GET /.page-open HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAccept: text/event-stream\r\n\r\n" % port)
    head = b""
    while b"\r\n\r\n" not in head:
        chunk = connection.recv(4096)
        if not chunk:
            raise AssertionError("the stream ended at once: %r" % head)
        head += chunk
    assert head.startswith(b"HTTP/1.0 200 ") and b"Content-Type: text/event-stream" in head, head
    return connection


def listening_addresses(port):
    """The local addresses of the sockets listening on port, from /proc/net/tcp and tcp6."""
    found = []
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as f:
            for row in f.readlines()[1:]:
                fields = row.split()
                address, hex_port = fields[1].split(":")
                if fields[3] == "0A" and int(hex_port, 16) == port:  # 0A: listening
                    found.append(address)
    return found


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # The served folder "page" and, beside it, files that must stay out of reach.
        cls.top = tempfile.mkdtemp(prefix="quarnby-web-server-")
        cls.folder = os.path.join(cls.top, "page")
        files = {"page/index.html": b"<!DOCTYPE html>", "page/Quarnby.wasm": b"\0asm\1\0\0\0",
                 "page/.secret": b"dot", "page/.hidden/a.js": b"hidden", "page/sub/a.js": b"sub",
                 "page/listed/index.html": b"listed", "secret.txt": b"outside", "outside/a.js": b"outside"}
        for name, data in files.items():
            os.makedirs(os.path.dirname(os.path.join(cls.top, name)), exist_ok=True)
            with open(os.path.join(cls.top, name), "wb") as f:
                f.write(data)
        for link, target in (("page/out.txt", "../secret.txt"), ("page/outdir", "../outside"),
                             ("page/abs.txt", os.path.join(cls.top, "secret.txt")),
                             ("page/to-hidden", ".hidden"), ("page/same.html", "index.html")):
            os.symlink(target, os.path.join(cls.top, link))
        os.mkfifo(os.path.join(cls.folder, "pipe"))
        cls.process, cls.log, cls.port = start_server(cls.folder)

    @classmethod
    def tearDownClass(cls):
        cls.process.terminate()
        cls.process.wait(10)
        cls.log.close()
        shutil.rmtree(cls.top, ignore_errors=True)

    def request(self, path):
        return get(self.port, path)

    def raw(self, request_bytes):
        """The server's whole answer to a request of these bytes."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as connection:
            connection.sendall(request_bytes)
            return connection.makefile("rb").read().decode("latin-1")

    def server_log(self):
        self.log.seek(0)
        return self.log.read().decode("utf-8", "replace")

    def test_listen_backlog_holds_a_burst(self):
        if shutil.which("ss") is None:
            self.skipTest("no ss to read the backlog")
        listening = subprocess.run(["ss", "-ltnH", "sport = :%d" % self.port], capture_output=True, text=True)
        if listening.returncode != 0 or not listening.stdout.strip():
            self.skipTest("no ss to read the backlog: %s" % listening.stderr.strip())
        # For a listening socket, ss shows the backlog as its send queue.
        backlog = int(listening.stdout.split()[2])
        with open("/proc/sys/net/core/somaxconn") as f:
            most = int(f.read())
        self.assertGreaterEqual(backlog, min(1024, most))

    def test_every_request_of_a_burst_is_answered(self):
        with concurrent.futures.ThreadPoolExecutor(50) as pool:
            answers = list(pool.map(lambda i: self.request("/index.html" if i % 2 else "/Quarnby.wasm")[:2], range(500)))
        self.assertEqual(answers.count((200, "text/html")), 250)
        self.assertEqual(answers.count((200, "application/wasm")), 250)

    def test_malformed_requests_get_400_and_no_traceback(self):
        for path, status in (("/%00", 400), ("/index.html%00", 400), ("/a%00/../index.html", 400),
                             ("/%ff%fe", 404), ("/../../../../etc/passwd", 404), ("/index.html", 200)):
            self.assertEqual(self.request(path)[0], status, path)
        # A request line the server cannot read: 400, as a status line or, for a line without
        # a version (HTTP/0.9), as the error page alone.
        for request_bytes in (b"GARBAGE\r\n\r\n", b"GET /index.html HTTP/1.x\r\n\r\n", b"GET / HTTP/1.1 x\r\n\r\n"):
            self.assertRegex(self.raw(request_bytes), r"^HTTP/1\.[01] 400 |Error code: 400", request_bytes)
        # A client that goes away mid-request is no fault either.
        with socket.create_connection(("127.0.0.1", self.port), timeout=30) as connection:
            connection.sendall(b"GET /index.html HTTP/1.1\r\nHost: x\r\n")
        self.assertEqual(self.request("/index.html")[0], 200)
        self.assertIsNone(self.process.poll())
        self.assertNotIn("Traceback", self.server_log())

    def test_only_the_folders_own_files_are_served(self):
        for path, status, body in (
                ("/", 200, b"<!DOCTYPE html>"), ("/index.html?v=1", 200, b"<!DOCTYPE html>"),
                ("/same.html", 200, b"<!DOCTYPE html>"), ("/sub/a.js", 200, b"sub"),
                ("/listed/", 200, b"listed"), ("//sub//a.js", 200, b"sub"),
                # A folder without index.html is never listed.
                ("/sub/", 404, None),
                # Out of the folder, by name or by a symbolic link.
                ("/../secret.txt", 404, None), ("/%2e%2e/secret.txt", 404, None),
                ("/sub/%2E%2E/%2e%2e/secret.txt", 404, None), ("/sub/..%2f..%2fsecret.txt", 404, None),
                ("/out.txt", 404, None), ("/abs.txt", 404, None), ("/outdir/a.js", 404, None),
                ("/outdir/", 404, None),
                # Names that begin with a dot, also behind a link.
                ("/.secret", 404, None), ("/.hidden/a.js", 404, None), ("/%2ehidden/a.js", 404, None),
                ("/to-hidden/a.js", 404, None), ("/./index.html", 404, None),
                # A named pipe would block an open; it is no regular file.
                ("/pipe", 404, None)):
            answer_status, _, answer_body = self.request(path)
            self.assertEqual(answer_status, status, path)
            if body is not None:
                self.assertEqual(answer_body, body, path)
        # A whole URL as the request's target names no file of the folder.
        self.assertEqual(self.request("http://127.0.0.1:%d/index.html" % self.port)[0], 400)
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        connection.request("GET", "/sub?x=1")
        response = connection.getresponse()
        self.assertEqual((response.status, response.getheader("Location")), (301, "/sub/"))
        connection.close()
        self.assertIsNone(self.process.poll())

    def test_only_requests_for_its_own_address_are_answered(self):
        port = self.port
        for host, status in (("127.0.0.1:%d" % port, 200), ("localhost:%d" % port, 200),
                             ("evil.example:%d" % port, 421), ("evil.example", 421), ("127.0.0.1", 421),
                             ("localhost:%d" % (port + 1), 421), ("127.0.0.1:%d.evil.example" % port, 421),
                             ("", 421)):
            self.assertEqual(get(port, "/index.html", host)[0], status, host)
        # No Host at all (HTTP/1.0 allows that), or two of them.
        self.assertRegex(self.raw(b"GET /index.html HTTP/1.0\r\n\r\n"), r"^HTTP/1\.0 421 ")
        two = b"GET /index.html HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nHost: evil.example\r\n\r\n" % port
        self.assertRegex(self.raw(two), r"^HTTP/1\.0 421 ")
        # The event stream is a file of the server's as much as any.
        self.assertEqual(get(port, "/.page-open", "evil.example:%d" % port)[0], 421)

    def test_listens_on_127_0_0_1_alone(self):
        self.assertEqual(listening_addresses(self.port), ["0100007F"])

    def test_page_open_stream_is_held_without_ending_a_server_not_told_to(self):
        stream = open_page_stream(self.port)
        stream.close()
        time.sleep(0.5)
        self.assertIsNone(self.process.poll())
        self.assertEqual(self.request("/index.html")[0], 200)


class LifetimeTest(unittest.TestCase):
    """--end-when-closed and --open, with short times."""

    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="quarnby-web-server-")
        with open(os.path.join(self.folder, "index.html"), "wb") as f:
            f.write(b"<!DOCTYPE html>")
        self.processes = []

    def tearDown(self):
        for process, log in self.processes:
            if process.poll() is None:
                process.kill()
            process.wait()
            process.stdout.close()
            log.close()
        shutil.rmtree(self.folder, ignore_errors=True)

    def start(self, *options, env=None):
        process, log, port = start_server(self.folder, *options, env=env)
        self.processes.append((process, log))
        return process, port

    def assert_ends_cleanly(self, process):
        self.assertEqual(process.wait(30), 0)
        log = self.processes[-1][1]
        log.seek(0)
        self.assertNotIn(b"Traceback", log.read())

    def test_ends_once_the_last_page_has_been_closed_for_the_time_given(self):
        process, port = self.start("--end-when-closed", "0.5", "--first-page-wait", "0.5")
        first, second = open_page_stream(port), open_page_stream(port)
        # Held open well past both times: it stays.
        time.sleep(1.5)
        self.assertIsNone(process.poll())
        first.close()
        time.sleep(1.5)
        self.assertIsNone(process.poll(), "one page is still open")
        self.assertEqual(get(port, "/")[0], 200)
        second.close()
        self.assert_ends_cleanly(process)

    def test_a_reload_within_the_time_keeps_it(self):
        process, port = self.start("--end-when-closed", "3", "--first-page-wait", "0.5")
        stream = open_page_stream(port)
        for _ in range(3):
            stream.close()
            time.sleep(0.2)
            stream = open_page_stream(port)
        stream.close()
        self.assert_ends_cleanly(process)

    def test_ends_when_no_page_comes(self):
        process, _ = self.start("--end-when-closed", "0.2", "--first-page-wait", "0.5")
        self.assert_ends_cleanly(process)

    def test_open_hands_its_address_to_xdg_open(self):
        tools = os.path.join(self.folder, "tools")
        os.mkdir(tools)
        record = os.path.join(self.folder, "opened")
        with open(os.path.join(tools, "xdg-open"), "w") as f:
            f.write("#!/bin/sh\nprintf '%%s' \"$*\" > %s\n" % record)
        os.chmod(os.path.join(tools, "xdg-open"), 0o755)
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
        process, port = self.start("--open", "--end-when-closed", "0.2", "--first-page-wait", "0.5", env=env)
        self.assert_ends_cleanly(process)
        with open(record) as f:
            self.assertEqual(f.read(), "http://127.0.0.1:%d/" % port)


if __name__ == "__main__":
    SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
