"""The page's local server (platform/web/page_server.py) as scripts/web.sh runs it: a listen
backlog that holds a browser's burst of connections, every request of a burst answered, and
malformed requests answered with 400 and no traceback, the server going on.

Usage: test_server.py PAGE_SERVER"""

import concurrent.futures
import http.client
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import unittest

SERVER = None


class ServerTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="quarnby-web-server-")
        for name, data in (("index.html", b"<!DOCTYPE html>"), ("Quarnby.wasm", b"\0asm\1\0\0\0")):
            with open(os.path.join(cls.folder, name), "wb") as f:
                f.write(data)
        cls.log = tempfile.TemporaryFile()
        cls.process = subprocess.Popen([sys.executable, SERVER, cls.folder], stdout=subprocess.PIPE,
                                       stderr=cls.log, text=True)
        line = cls.process.stdout.readline()
        cls.port = int(line.rsplit(":", 1)[1].strip("/\n"))

    @classmethod
    def tearDownClass(cls):
        cls.process.terminate()
        cls.process.wait(10)
        cls.log.close()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def request(self, path):
        connection = http.client.HTTPConnection("127.0.0.1", self.port, timeout=30)
        try:
            connection.request("GET", path)
            response = connection.getresponse()
            return response.status, response.getheader("Content-Type"), response.read()
        finally:
            connection.close()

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
        for path, status in (("/%00", 400), ("/index.html%00", 400), ("/a%00/../index.html", 200),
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


if __name__ == "__main__":
    SERVER = os.path.abspath(sys.argv.pop(1))
    unittest.main()
