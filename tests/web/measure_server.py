"""Figures of the page's local server for docs/web.md: requests made 50 at once, each on a new
connection, against Python's own http.server (a listen backlog of 5) and against
platform/web/page_server.py, the two measured in turn in one run.

Usage: measure_server.py PAGE_DIR [ROUNDS]"""

import concurrent.futures
import http.client
import os
import re
import statistics
import subprocess
import sys
import time

REQUESTS, AT_ONCE = 2000, 50
HERE = os.path.dirname(os.path.abspath(__file__))
PAGE_SERVER = os.path.join(HERE, "..", "..", "platform", "web", "page_server.py")


def start(command):
    process = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    line = process.stdout.readline()  # both print the address they listen at first
    port = int(re.search(r"127\.0\.0\.1:(\d+)/", line).group(1))
    return process, port


def one_request(port):
    began = time.perf_counter()
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    connection.request("GET", "/index.html")
    connection.getresponse().read()
    connection.close()
    return time.perf_counter() - began


def burst(port):
    """Seconds of each request, and of all of them."""
    began = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(AT_ONCE) as pool:
        times = sorted(pool.map(lambda _: one_request(port), range(REQUESTS)))
    return times, time.perf_counter() - began


def main():
    page_dir = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    servers = {
        "http.server (backlog 5)": [sys.executable, "-u", "-m", "http.server", "0", "--bind", "127.0.0.1",
                                    "--directory", page_dir],
        "page_server.py": [sys.executable, PAGE_SERVER, "--quiet", page_dir],
    }
    results = {name: [] for name in servers}
    for _ in range(rounds):
        for name, command in servers.items():
            process, port = start(command)
            try:
                results[name].append(burst(port))
            finally:
                process.terminate()
                process.wait(10)
    print("%d requests, %d at once, medians of %d rounds:" % (REQUESTS, AT_ONCE, rounds))
    for name, runs in results.items():
        def median(pick):
            return statistics.median(pick(times, total) for times, total in runs)
        print("  %-24s all %.2f s, p50 %.1f ms, p99 %.1f ms, slowest %.0f ms" % (
            name, median(lambda t, total: total), 1000 * median(lambda t, _: t[len(t) // 2]),
            1000 * median(lambda t, _: t[int(len(t) * 0.99)]), 1000 * median(lambda t, _: t[-1])))


if __name__ == "__main__":
    main()
