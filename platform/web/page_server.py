#!/usr/bin/python3
"""The page's local server: serves a folder on 127.0.0.1 for a browser, as scripts/web.sh and the
browser tests run it, and as the installed map editor (quarnby-editor) does.

Usage: page_server.py [--port N] [--quiet] [--open] [--end-when-closed SECONDS]
                      [--first-page-wait SECONDS] FOLDER
  --port N                  the port (0, the default: a free one)
  --quiet                   logs no requests
  --open                    opens the page in the default browser (xdg-open)
  --end-when-closed SECONDS ends SECONDS after the last open page was closed, or after
                            --first-page-wait (default 120) when no page came at all
Prints "Serving FOLDER at http://127.0.0.1:PORT/" once it listens.

It serves the folder's own regular files and nothing else: no listings of folders, no names
that begin with a dot, nothing whose real path (symbolic links followed) lies outside the
folder. It answers only requests addressed to itself, Host 127.0.0.1:PORT or localhost:PORT,
so that a web site whose name was made to point at 127.0.0.1 (DNS rebinding) cannot read it.

An open page holds the event stream GET /.page-open (editor_server.js opens it), which the
server keeps until the page closes it: that is how it knows when the last page has gone."""

import argparse
import email.utils
import functools
import http
import http.server
import os
import select
import stat
import subprocess
import sys
import threading
import time
import urllib.parse

# A page's first load asks for its files all at once, and a browser opens many connections for
# them. Connections beyond the listen backlog wait for the client's retry, a second or more, so
# the backlog holds a burst (the system may cap it lower: net.core.somaxconn).
LISTEN_BACKLOG = 1024

# The event stream an open page holds. A name with a leading dot, which no served file can have.
PAGE_OPEN_PATH = "/.page-open"

# How often a held stream looks whether the server is shutting down.
STREAM_POLL_SECONDS = 0.5


class OpenPages:
    """The number of pages holding the event stream, and since when it has been zero."""

    def __init__(self):
        self._changed = threading.Condition()
        self._open = 0
        self._any_came = False
        self._idle_since = time.monotonic()

    def opened(self):
        with self._changed:
            self._open += 1
            self._any_came = True
            self._changed.notify_all()

    def closed(self):
        with self._changed:
            self._open -= 1
            if self._open == 0:
                self._idle_since = time.monotonic()
            self._changed.notify_all()

    def wait_until_gone(self, grace, first_page_wait):
        """Returns once no page has been open for grace seconds (first_page_wait before the
        first page came)."""
        with self._changed:
            while True:
                if self._open:
                    self._changed.wait(1.0)
                    continue
                limit = grace if self._any_came else max(grace, first_page_wait)
                left = self._idle_since + limit - time.monotonic()
                if left <= 0:
                    return
                self._changed.wait(min(left, 1.0))


class PageServer(http.server.ThreadingHTTPServer):
    request_queue_size = LISTEN_BACKLOG
    daemon_threads = True

    def __init__(self, *args, **kwargs):
        self.open_pages = OpenPages()
        self.closing = threading.Event()
        super().__init__(*args, **kwargs)

    def shutdown(self):
        self.closing.set()
        super().shutdown()

    def handle_error(self, request, client_address):
        # A browser that closes a connection early (a reload, a closed tab) is no fault.
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}
    quiet = False

    def parse_request(self):
        if not super().parse_request():
            return False
        port = self.server.server_address[1]
        hosts = self.headers.get_all("Host", [])
        if len(hosts) != 1 or hosts[0] not in ("127.0.0.1:%d" % port, "localhost:%d" % port):
            self.send_error(http.HTTPStatus.MISDIRECTED_REQUEST,
                            "This server answers only requests for 127.0.0.1:%d" % port)
            return False
        return True

    def url_path(self):
        """The request's path, without its query; a request naming a whole URL has none."""
        return self.path.split("?", 1)[0].split("#", 1)[0]

    def do_GET(self):
        if self.url_path() == PAGE_OPEN_PATH:
            self.hold_page_open_stream()
        else:
            super().do_GET()

    def hold_page_open_stream(self):
        """Answers with an event stream that stays open until the page or the server ends it."""
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.end_headers()
        self.wfile.write(b": open\n\n")
        self.close_connection = True
        pages = self.server.open_pages
        pages.opened()
        try:
            # The page sends nothing more: the socket turns readable when the page closes it.
            while not self.server.closing.is_set():
                readable, _, _ = select.select([self.connection], [], [], STREAM_POLL_SECONDS)
                if readable:
                    break
        finally:
            pages.closed()

    def send_head(self):
        """Headers of the file the request names, and the open file; None once refused."""
        path = urllib.parse.unquote(self.url_path())
        if not path.startswith("/") or "\0" in path:
            self.send_error(http.HTTPStatus.BAD_REQUEST, "Bad request: no file can have that name")
            return None
        names = [name for name in path.split("/") if name]
        if any(name.startswith(".") for name in names):
            return self.not_found()
        file_path = self.real_path_inside(os.path.join(self.directory, *names))
        if file_path and os.path.isdir(file_path):
            if not path.endswith("/"):
                self.send_response(http.HTTPStatus.MOVED_PERMANENTLY)
                self.send_header("Location", "".join("/" + urllib.parse.quote(n) for n in names) + "/")
                self.send_header("Content-Length", "0")
                self.end_headers()
                return None
            file_path = self.real_path_inside(os.path.join(file_path, "index.html"))
        if not file_path:
            return self.not_found()
        try:
            # Without blocking, so that a named pipe cannot hold the request.
            fd = os.open(file_path, os.O_RDONLY | os.O_NONBLOCK)
        except OSError:
            return self.not_found()
        f = os.fdopen(fd, "rb")
        status = os.fstat(fd)
        if not stat.S_ISREG(status.st_mode):
            f.close()
            return self.not_found()
        self.send_response(http.HTTPStatus.OK)
        self.send_header("Content-Type", self.guess_type(file_path))
        self.send_header("Content-Length", str(status.st_size))
        self.send_header("Last-Modified", email.utils.formatdate(status.st_mtime, usegmt=True))
        self.end_headers()
        return f

    def real_path_inside(self, path):
        """path with symbolic links followed, when it lies inside the served folder and holds
        no name that begins with a dot; else None."""
        root = os.path.realpath(self.directory)
        real = os.path.realpath(path)
        relative = os.path.relpath(real, root)
        if relative == ".":
            return real
        if relative.startswith("..") or any(name.startswith(".") for name in relative.split(os.sep)):
            return None
        return real

    def not_found(self):
        self.send_error(http.HTTPStatus.NOT_FOUND, "File not found")
        return None

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        super().end_headers()

    def log_message(self, format, *args):
        if not self.quiet:
            super().log_message(format, *args)


def serve(folder, port=0, quiet=False):
    """A server of folder on 127.0.0.1, listening; serve_forever() runs it."""
    handler = functools.partial(type("Handler", (PageHandler,), {"quiet": quiet}), directory=folder)
    return PageServer(("127.0.0.1", port), handler)


def open_in_browser(url):
    # Not waited for: xdg-open may run the browser itself and return only when it ends.
    try:
        subprocess.Popen(["xdg-open", url], stdin=subprocess.DEVNULL)
    except OSError as error:
        print("Could not start the browser (%s): open %s in one." % (error, url), file=sys.stderr, flush=True)


def main():
    parser = argparse.ArgumentParser(description="Serves the page's folder on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--quiet", action="store_true", help="log no requests")
    parser.add_argument("--open", action="store_true", help="open the page in the default browser")
    parser.add_argument("--end-when-closed", type=float, metavar="SECONDS",
                        help="end this long after the last open page was closed")
    parser.add_argument("--first-page-wait", type=float, default=120.0, metavar="SECONDS",
                        help="with --end-when-closed: how long to wait for the first page")
    parser.add_argument("folder")
    args = parser.parse_args()
    if not os.path.isfile(os.path.join(args.folder, "index.html")):
        parser.error("%s holds no index.html" % args.folder)
    try:
        server = serve(args.folder, args.port, args.quiet)
    except OSError as error:
        parser.error("cannot listen on 127.0.0.1 port %d: %s" % (args.port, error.strerror))
    url = "http://127.0.0.1:%d/" % server.server_address[1]
    print("Serving %s at %s" % (args.folder, url), flush=True)
    thread = threading.Thread(target=server.serve_forever)
    thread.start()
    try:
        if args.open:
            open_in_browser(url)
        if args.end_when_closed is None:
            while thread.is_alive():
                thread.join(1.0)
        else:
            server.open_pages.wait_until_gone(args.end_when_closed, args.first_page_wait)
    except KeyboardInterrupt:
        pass
    finally:
        server.shutdown()
        thread.join()
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
