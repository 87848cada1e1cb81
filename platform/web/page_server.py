"""The page's local server: serves a folder on 127.0.0.1 for a browser, as scripts/web.sh
does and as the browser tests do.

Usage: page_server.py [--port N] [--quiet] FOLDER   (port 0, the default: a free one)
Prints "Serving FOLDER at http://127.0.0.1:PORT/" once it listens."""

import argparse
import functools
import http.server
import sys

# A page's first load asks for its files all at once, and a browser opens many connections for
# them. Connections beyond the listen backlog wait for the client's retry, a second or more, so
# the backlog holds a burst (the system may cap it lower: net.core.somaxconn).
LISTEN_BACKLOG = 1024


class PageServer(http.server.ThreadingHTTPServer):
    request_queue_size = LISTEN_BACKLOG
    daemon_threads = True

    def handle_error(self, request, client_address):
        # A browser that closes a connection early (a reload, a closed tab) is no fault.
        if isinstance(sys.exc_info()[1], ConnectionError):
            return
        super().handle_error(request, client_address)


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm"}
    quiet = False

    def send_head(self):
        # A path that no file can have (a NUL byte, as "/%00" gives) is the request's fault.
        try:
            return super().send_head()
        except ValueError:
            self.send_error(400, "Bad request: no file can have that name")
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


def main():
    parser = argparse.ArgumentParser(description="Serves the page's folder on 127.0.0.1.")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--quiet", action="store_true", help="log no requests")
    parser.add_argument("folder")
    args = parser.parse_args()
    server = serve(args.folder, args.port, args.quiet)
    print("Serving %s at http://127.0.0.1:%d/" % (args.folder, server.server_address[1]), flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
