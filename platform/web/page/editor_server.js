// Tells the local server that serves the page (page_server.py: scripts/web.sh and the installed
// map editor) that the page is open: it holds the server's event stream while it lives, and the
// installed editor's server ends a while after the last page closed it. Served elsewhere (a web
// site), the page opens no stream.
"use strict";
const QuarnbyEditorServer = { stream: null };
if (location.protocol === "http:" && (location.hostname === "127.0.0.1" || location.hostname === "localhost")) {
  addEventListener("load", () => {
    QuarnbyEditorServer.stream = new EventSource("/.page-open");
  });
}
