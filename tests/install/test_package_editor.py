"""The map editor as the Debian package installs it, unpacked below ROOT: started as its desktop
entry says, the server opens its address with xdg-open (here a stand-in browser that loads the
page, holds its event stream for a moment and goes), serves the packaged page and ends by itself
once the page has gone.

Usage: test_package_editor.py ROOT"""

import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = None

# The stand-in browser: loads the page and the script it names for the server, holds the event
# stream a while, and records what it was given.
BROWSER = r'''#!%(python)s
import http.client, sys, time, urllib.parse
url = urllib.parse.urlsplit(sys.argv[1])
def get(path):
    connection = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    connection.request("GET", path)
    response = connection.getresponse()
    return connection, response
with open(%(record)r + "/url", "w") as f:
    f.write(sys.argv[1])
for path, name in (("/", "index.html"), ("/editor_server.js", "editor_server.js")):
    connection, response = get(path)
    with open(%(record)r + "/" + name, "wb") as f:
        f.write(response.read() if response.status == 200 else b"status %%d" %% response.status)
    connection.close()
connection, response = get("/.page-open")
assert response.getheader("Content-Type") == "text/event-stream"
time.sleep(1.5)
connection.close()
'''


class PackagedEditorTest(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="quarnby-package-editor-")

    def tearDown(self):
        shutil.rmtree(self.work, ignore_errors=True)

    def desktop_exec(self):
        with open(os.path.join(ROOT, "usr/share/applications/quarnby-editor.desktop")) as f:
            lines = [line for line in f.read().splitlines() if line.startswith("Exec=")]
        self.assertEqual(len(lines), 1)
        return shlex.split(lines[0][len("Exec="):])

    def test_desktop_entry_serves_the_packaged_page_to_the_browser_and_ends_when_it_has_gone(self):
        words = self.desktop_exec()
        self.assertEqual(words[0], "/usr/games/quarnby-editor")
        self.assertEqual(words[-1], "/usr/share/games/quarnby/page")
        self.assertIn("--open", words)
        page = os.path.join(ROOT, words[-1][1:])
        tools = os.path.join(self.work, "tools")
        record = os.path.join(self.work, "record")
        os.mkdir(tools)
        os.mkdir(record)
        with open(os.path.join(tools, "xdg-open"), "w") as f:
            f.write(BROWSER % {"python": sys.executable, "record": record})
        os.chmod(os.path.join(tools, "xdg-open"), 0o755)
        # The entry's words, the paths inside the unpacked package, and a short wait at the end.
        command = [os.path.join(ROOT, w[1:]) if w.startswith("/usr/") else w for w in words]
        command += ["--end-when-closed", "0.5", "--first-page-wait", "20"]
        env = dict(os.environ, PATH=tools + os.pathsep + os.environ["PATH"])
        server = subprocess.run(command, env=env, capture_output=True, text=True, timeout=40)
        self.assertEqual(server.returncode, 0, server.stderr)
        self.assertEqual(server.stderr, "")
        with open(os.path.join(record, "url")) as f:
            url = f.read()
        self.assertRegex(url, r"^http://127\.0\.0\.1:\d+/$")
        self.assertIn(url, server.stdout)
        for name in ("index.html", "editor_server.js"):
            with open(os.path.join(record, name), "rb") as got, open(os.path.join(page, name), "rb") as packaged:
                self.assertEqual(got.read(), packaged.read(), name)
        with open(os.path.join(page, "index.html")) as f:
            self.assertIn('<script src="editor_server.js"></script>', f.read())


if __name__ == "__main__":
    ROOT = os.path.abspath(sys.argv.pop(1))
    unittest.main()
