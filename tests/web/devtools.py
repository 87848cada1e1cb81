"""A small client of Chromium's DevTools protocol: starts headless Chromium, opens one tab
and sends it commands; also serves a folder on 127.0.0.1 for the page."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

import websocket

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform", "web"))
import page_server  # noqa: E402


class ChromiumUnavailable(Exception):
    """Chromium is missing or did not start: the browser tests are skipped."""


class Server:
    """Serves a folder on 127.0.0.1 at a free port, in a thread of its own, as the page's own
    server (platform/web/page_server.py) does."""

    def __init__(self, folder):
        self.httpd = page_server.serve(folder, quiet=True)
        self.url = "http://127.0.0.1:%d/" % self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class Browser:
    """Headless Chromium with one tab, driven through the DevTools protocol."""

    def __init__(self, extra_flags=()):
        program = shutil.which("chromium") or shutil.which("chromium-browser")
        if not program:
            raise ChromiumUnavailable("no chromium program")
        self.profile = tempfile.mkdtemp(prefix="quarnby-chromium-")
        flags = ["--headless=new", "--no-sandbox", "--disable-gpu", "--no-first-run",
                 "--no-default-browser-check", "--disable-extensions", "--disable-background-networking",
                 "--remote-debugging-address=127.0.0.1", "--remote-debugging-port=0",
                 "--user-data-dir=" + self.profile, "--window-size=1000,800", *extra_flags, "about:blank"]
        # Chromium's own log goes to a file: an unread pipe could fill and stop it.
        with open(os.path.join(self.profile, "chromium.log"), "wb") as log:
            self.process = subprocess.Popen([program, *flags], stdout=subprocess.DEVNULL, stderr=log)
        try:
            port = self._wait_for_port()
            tabs = json.load(urllib.request.urlopen("http://127.0.0.1:%d/json" % port, timeout=10))
            page = next(t for t in tabs if t["type"] == "page")
            self.socket = websocket.create_connection(page["webSocketDebuggerUrl"], timeout=30,
                                                      suppress_origin=True)
        except Exception as error:
            self.close()
            raise ChromiumUnavailable("chromium did not start: %s" % error) from error
        self.next_id = 0
        self.events = []
        self.dialogs = []  # every JavaScript dialog the page opened: its type and message
        self.accept_dialogs = True
        self.call("Page.enable")
        self.call("Runtime.enable")
        # A headless tab never has the window's focus; let it have it, as a window in front does.
        self.call("Emulation.setFocusEmulationEnabled", enabled=True)

    def _wait_for_port(self):
        port_file = os.path.join(self.profile, "DevToolsActivePort")
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise ChromiumUnavailable("chromium exited with %s" % self.process.returncode)
            try:
                with open(port_file) as f:
                    first = f.readline().strip()
                if first:
                    return int(first)
            except (FileNotFoundError, ValueError):
                pass
            time.sleep(0.05)
        raise ChromiumUnavailable("chromium gave no DevTools port within 20 s")

    def call(self, method, **params):
        """Sends one command and returns its result; events that come meanwhile are kept, and
        a dialog the page opens meanwhile (confirm, beforeunload) is noted and answered."""
        self.next_id += 1
        waiting = self.next_id
        self.socket.send(json.dumps({"id": waiting, "method": method, "params": params}))
        while True:
            message = json.loads(self.socket.recv())
            if message.get("id") == waiting:
                if "error" in message:
                    raise RuntimeError("%s: %s" % (method, message["error"]))
                return message.get("result", {})
            if "method" in message:
                self.events.append(message)
                if message["method"] == "Page.javascriptDialogOpening":
                    self.dialogs.append({k: message["params"].get(k) for k in ("type", "message")})
                    self.next_id += 1
                    self.socket.send(json.dumps({"id": self.next_id, "method": "Page.handleJavaScriptDialog",
                                                 "params": {"accept": self.accept_dialogs}}))

    def evaluate(self, expression):
        """The value of a JavaScript expression in the page, promises awaited."""
        result = self.call("Runtime.evaluate", expression=expression, awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            raise RuntimeError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=20.0):
        """Waits until the expression is truthy in the page; returns its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError("not within %.0f s: %s" % (timeout, expression))
            time.sleep(0.02)

    def navigate(self, url):
        self.call("Page.navigate", url=url)

    def key(self, code, key, virtual_key, repeat=False, modifiers=0):
        """A key going down (or repeating); modifiers: 1 Alt, 2 Ctrl, 4 Meta, 8 Shift."""
        common = dict(code=code, key=key, windowsVirtualKeyCode=virtual_key, nativeVirtualKeyCode=virtual_key)
        self.call("Input.dispatchKeyEvent", type="rawKeyDown", autoRepeat=repeat, modifiers=modifiers, **common)

    def key_up(self, code, key, virtual_key, modifiers=0):
        self.call("Input.dispatchKeyEvent", type="keyUp", code=code, key=key, modifiers=modifiers,
                  windowsVirtualKeyCode=virtual_key, nativeVirtualKeyCode=virtual_key)

    def mouse(self, kind, x, y, pressed=False):
        """A mouse event of the left button: kind mousePressed, mouseMoved or mouseReleased."""
        self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                  buttons=1 if pressed or kind == "mousePressed" else 0,
                  clickCount=1 if kind != "mouseMoved" else 0)

    def close(self):
        sock = getattr(self, "socket", None)
        if sock:
            try:
                sock.close()
            except Exception:
                pass
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        shutil.rmtree(self.profile, ignore_errors=True)
