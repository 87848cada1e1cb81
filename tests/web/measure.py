"""Figures of the browser build for docs/web.md: frames per second in headless Chromium, the
tile pass against the desktop's (measured in turn in one run), the page's file sizes, the
time from opening the page to its first frame, and the map editor's paint of one cell (the
map drawn again and the world checked).

Usage: measure.py PAGE_DIR DESKTOP_BENCH [ROUNDS]"""

import gzip
import json
import os
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser, Server  # noqa: E402


def web_benchmark(browser, url, milliseconds):
    browser.navigate(url + "index.html?benchmark=%d" % milliseconds)
    return browser.wait_for("typeof QuarnbyPage !== 'undefined' && QuarnbyPage.state.benchmark", 60)


def desktop_pass(bench):
    """The desktop's tile pass in ms (its DrawMap benchmark)."""
    with tempfile.NamedTemporaryFile(suffix=".json") as out:
        subprocess.run([bench, "--benchmark_filter=^DrawMap/",
                        "--benchmark_out=" + out.name, "--benchmark_out_format=json"],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        runs = json.load(open(out.name))["benchmarks"]
    run = next(r for r in runs if r["name"].startswith("DrawMap"))
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0}[run["time_unit"]]
    return run["real_time"] * scale


def first_frame(browser, url):
    """ms from the start of loading to the frame timer's first frame (the second present;
    the first is the window's own paint)."""
    browser.navigate(url + "index.html")
    return browser.wait_for("typeof QuarnbyPage !== 'undefined' && QuarnbyPage.state.presentedAt[1]")


def paced_fps(browser, url, seconds=2.0):
    browser.navigate(url + "index.html")
    browser.wait_for("typeof QuarnbyPage !== 'undefined' && QuarnbyPage.state.frames >= 2")
    return browser.evaluate(
        "new Promise((done) => { const start = QuarnbyPage.state.frames, t = performance.now();"
        " setTimeout(() => done((QuarnbyPage.state.frames - start) * 1000 / (performance.now() - t)), %d); })"
        % (seconds * 1000))


def editor_paint(browser, url, paints=40):
    """ms of one paint in the map editor on the sample world: a press on a cell, alternately
    with two entries, each drawing the map again and checking the world."""
    browser.navigate(url + "index.html")
    browser.wait_for("typeof QuarnbyPage !== 'undefined' && QuarnbyPage.state.frames >= 2")
    browser.evaluate("document.getElementById('edit-map').click()")
    browser.wait_for("QuarnbyEditor.state.open")
    return browser.evaluate(
        "(() => { const cell = document.querySelector('#cells button[aria-label=\"Cell 5, 5\"]');"
        " const tiles = document.querySelectorAll('#palette button'); const t = performance.now();"
        " for (let i = 0; i < %d; i++) { tiles[i %% 2 ? 11 : 20].click();"
        "  cell.dispatchEvent(new PointerEvent('pointerdown', {bubbles: true, button: 0}));"
        "  window.dispatchEvent(new PointerEvent('pointerup')); }"
        " return (performance.now() - t) / %d; })()" % (paints, paints))


def main():
    page, bench = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    server = Server(page)
    browser = Browser()
    try:
        print("Page files:")
        for name in ("Quarnby.wasm", "Quarnby.js", "Quarnby.data", "index.html", "quarnby.js", "editor.js",
                     "quarnby.css"):
            data = open(os.path.join(page, name), "rb").read()
            print("  %-13s %8d bytes (%d gzipped)" % (name, len(data), len(gzip.compress(data, 9))))

        fps, web, desktop = [], [], []
        for _ in range(rounds):
            result = web_benchmark(browser, server.url, 3000)
            fps.append(result["framesPerSecond"])
            web.append(result["passMilliseconds"])
            desktop.append(desktop_pass(bench))
        print("Frame tick back to back in headless Chromium: %.0f frames/s (median of %d)"
              % (statistics.median(fps), rounds))
        print("Tile pass: page %.3f ms, desktop %.3f ms; page / desktop = %.2f (medians of %d, in turn)"
              % (statistics.median(web), statistics.median(desktop),
                 statistics.median(w / d for w, d in zip(web, desktop)), rounds))
        times = [first_frame(browser, server.url) for _ in range(5)]
        print("Opening the page to its first frame: %.0f ms (median of 5; fastest %.0f, slowest %.0f)"
              % (statistics.median(times), min(times), max(times)))
        print("Frames per second paced by requestAnimationFrame: %.1f" % paced_fps(browser, server.url))
        paints = [editor_paint(browser, server.url) for _ in range(rounds)]
        print("Map editor, one cell painted (map drawn again, world checked): %.1f ms (median of %d)"
              % (statistics.median(paints), rounds))
    finally:
        browser.close()
    unthrottled = Browser(["--disable-gpu-vsync", "--disable-frame-rate-limit"])
    try:
        print("... with --disable-gpu-vsync --disable-frame-rate-limit: %.1f" % paced_fps(unthrottled, server.url))
    finally:
        unthrottled.close()
        server.close()


if __name__ == "__main__":
    main()
