"""The page in headless Chromium against the map editor's server as the installed game starts it
(page_server.py --end-when-closed): the page holds the server's event stream while it is open,
through a reload, and the server ends once the tab has left the page for longer than that.

Usage: test_editor_server.py PAGE_DIR
Exits 0 with a line "SKIPPED: ..." when Chromium cannot start, unless QUARNBY_REQUIRE_BROWSER=1
(as the full test run sets it, having installed Chromium): then that fails."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser, ChromiumUnavailable  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_SERVER = os.path.join(HERE, "..", "..", "platform", "web", "page_server.py")
PAGE_DIR = browser = None
# Short, so that the test runs fast; well above a reload's gap on a loaded machine.
END_WHEN_CLOSED = 2.0

STREAM_OPEN = "typeof QuarnbyEditorServer !== 'undefined' && QuarnbyEditorServer.stream !== null" \
              " && QuarnbyEditorServer.stream.readyState === EventSource.OPEN"


class EditorServerTest(unittest.TestCase):
    def setUp(self):
        self.log = tempfile.TemporaryFile()
        self.server = subprocess.Popen([sys.executable, PAGE_SERVER, "--end-when-closed", str(END_WHEN_CLOSED),
                                        "--first-page-wait", "60", PAGE_DIR],
                                       stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.url = self.server.stdout.readline().rsplit(" ", 1)[1].strip()

    def tearDown(self):
        if self.server.poll() is None:
            self.server.kill()
        self.server.wait()
        self.server.stdout.close()
        self.log.close()

    def served_paths(self):
        self.log.seek(0)
        return [line.split('"')[1].split()[1] for line in self.log.read().decode().splitlines() if '"GET ' in line]

    def test_server_lives_while_the_page_is_open_and_ends_after_it_has_gone(self):
        browser.navigate(self.url)
        browser.wait_for(STREAM_OPEN)
        time.sleep(2 * END_WHEN_CLOSED)
        self.assertIsNone(self.server.poll(), "the page is still open")
        # A reload closes the stream and opens it again.
        browser.navigate(self.url)
        browser.wait_for(STREAM_OPEN)
        time.sleep(2 * END_WHEN_CLOSED)
        self.assertIsNone(self.server.poll(), "the page was reloaded, not closed")
        self.assertEqual(self.served_paths().count("/.page-open"), 2)
        thrown = [e["params"] for e in browser.events if e["method"] == "Runtime.exceptionThrown"]
        self.assertEqual(thrown, [])
        browser.navigate("about:blank")
        self.assertEqual(self.server.wait(30), 0)
        self.log.seek(0)
        self.assertNotIn(b"Traceback", self.log.read())


def main():
    global PAGE_DIR, browser
    PAGE_DIR = os.path.abspath(sys.argv.pop(1))
    try:
        browser = Browser()
    except ChromiumUnavailable as error:
        if os.environ.get("QUARNBY_REQUIRE_BROWSER") == "1":
            print("FAILED: editor server's browser test: %s" % error)
            return 1
        print("SKIPPED: editor server's browser test: %s" % error)
        return 0
    try:
        result = unittest.main(argv=[sys.argv[0], "-v"], exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        browser.close()


if __name__ == "__main__":
    sys.exit(main())
