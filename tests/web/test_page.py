"""The page in headless Chromium against the desktop game: its frames pixel for pixel, the
arrow keys, a world folder opened in the page, the message boxes and activation, what the
page says of a world that failed, and the map editor.

Usage: test_page.py PAGE_DIR REFERENCE_PROGRAM WORLD_DIR [DESKTOP_CHECK_PROGRAM] [-- TEST...]
The reference program computes the desktop game's frames; the desktop check, when given,
confirms that the real desktop program on Xvfb shows those same frames.
Exits 0 with a line "SKIPPED: ..." when Chromium cannot start."""

import base64
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser, ChromiumUnavailable, Server  # noqa: E402

PAGE_DIR = REFERENCE = WORLD = DESKTOP_CHECK = None
FRAME_W, FRAME_H = 640, 480
PAGE_CLIENT = "--client=640x480"  # the canvas: the window's client area without its frame
KEYS = {"right": ("ArrowRight", 39), "down": ("ArrowDown", 40), "left": ("ArrowLeft", 37), "up": ("ArrowUp", 38)}
browser = server = None


def reference(world, keys=(), desktop=False):
    """The game's frame (RGB bytes) and message boxes on a world after the keys, with the
    page's client area or the desktop window's."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "frame.rgb")
        client = [] if desktop else [PAGE_CLIENT]
        run = subprocess.run([REFERENCE, *client, world, out, *keys], capture_output=True, text=True, check=True)
        with open(out, "rb") as f:
            frame = f.read()
    boxes = [dict(zip(("caption", "icon", "text"), line.split("\t")[1:]))
             for line in run.stdout.splitlines() if line.startswith("box\t")]
    return frame, boxes


def desktop_check(world, first, after_keys):
    """'' when the desktop program on Xvfb shows the two frames, else what it showed."""
    with tempfile.TemporaryDirectory() as folder:
        paths = [os.path.join(folder, name) for name in ("first.rgb", "after.rgb")]
        for path, frame in zip(paths, (first, after_keys)):
            with open(path, "wb") as f:
                f.write(frame)
        run = subprocess.run([DESKTOP_CHECK, world, *paths], capture_output=True, text=True, timeout=60)
    return "" if run.returncode == 0 else run.stdout + run.stderr


def canvas_frame():
    """The canvas's top-left 640 x 480 pixels as RGB bytes."""
    data = browser.evaluate(
        "(() => { const d = document.getElementById('canvas').getContext('2d')"
        ".getImageData(0, 0, %d, %d).data; let s = '';"
        " for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);"
        " return btoa(s); })()" % (FRAME_W, FRAME_H))
    return base64.b64decode(data)


def difference(actual, expected):
    """'' when the frames are equal, else how many pixels differ and where the first is."""
    if actual == expected:
        return ""
    if len(actual) != len(expected):
        return "sizes differ: %d and %d bytes" % (len(actual), len(expected))
    differing = [i // 3 for i in range(0, len(actual), 3) if actual[i:i + 3] != expected[i:i + 3]]
    first = differing[0]
    return "%d pixels differ, the first at (%d, %d): %s, not %s" % (
        len(differing), first % FRAME_W, first // FRAME_W, actual[first * 3:first * 3 + 3].hex(),
        expected[first * 3:first * 3 + 3].hex())


def frames():
    return browser.evaluate("QuarnbyPage.state.frames")


def wait_for_new_frames(count=2):
    """Waits until the frame timer has drawn count more frames."""
    start = frames()
    browser.wait_for("QuarnbyPage.state.frames >= %d" % (start + count))


def open_page():
    browser.navigate(server.url + "index.html")
    # The window's paint, then the timer's first frame.
    try:
        browser.wait_for("typeof QuarnbyPage !== 'undefined' && QuarnbyPage.state.frames >= 2", 10)
    except TimeoutError as error:
        thrown = [e["params"] for e in browser.events if e["method"] == "Runtime.exceptionThrown"]
        raise AssertionError("the page did not start; its errors: %s" % thrown) from error


def open_world_folder(folder):
    """Gives the folder to the page's "Open a world folder" input, as the file chooser does."""
    document = browser.call("DOM.getDocument")
    node = browser.call("DOM.querySelector", nodeId=document["root"]["nodeId"], selector="#world-folder")
    opened = browser.evaluate("QuarnbyPage.state.worlds")
    browser.call("DOM.setFileInputFiles", nodeId=node["nodeId"], files=[folder])
    browser.wait_for("QuarnbyPage.state.worlds > %d" % opened)


def drop_world_folder(folder):
    """Drags the folder onto the page and drops it there, as a file manager does."""
    opened = browser.evaluate("QuarnbyPage.state.worlds")
    data = {"items": [], "files": [folder], "dragOperationsMask": 1}
    for kind in ("dragEnter", "dragOver", "drop"):
        browser.call("Input.dispatchDragEvent", type=kind, x=300, y=300, data=data)
    browser.wait_for("QuarnbyPage.state.worlds > %d" % opened)


def open_box():
    """The dialog as the page draws it, once it is open: the icon as laid out, not as asked for."""
    browser.wait_for("document.getElementById('box').open")
    return browser.evaluate(
        "(() => { const icon = document.getElementById('box-stop'), r = icon.getBoundingClientRect();"
        " const drawn = getComputedStyle(icon).display !== 'none' && r.width > 0 && r.height > 0;"
        " return {caption: document.getElementById('box-caption').textContent,"
        " text: document.getElementById('box-text').textContent, icon: drawn ? 'stop' : 'none'}; })()")


def shown_notice():
    """The page's notice about the world, '' while it is not shown."""
    return browser.evaluate("(() => { const n = document.getElementById('notice');"
                            " return getComputedStyle(n).display === 'none' ? '' : n.textContent; })()")


def press(name, repeat=False):
    key, code = KEYS[name]
    browser.key(key, key, code, repeat)
    if not repeat:
        browser.key_up(key, key, code)


class WorldFolders:
    """Copies of the sample world, each changed in one way."""

    def __init__(self):
        self.root = tempfile.mkdtemp(prefix="quarnby-web-worlds-")

    def copy(self, name):
        folder = os.path.join(self.root, name)
        shutil.copytree(WORLD, folder)
        return folder

    def first_cell_picture(self, folder):
        """The picture file that the map's top-left cell names."""
        with open(os.path.join(folder, "Item.db"), "rb") as f:
            items = f.read().split(b"\r\n")
        with open(os.path.join(folder, "World.map"), "rb") as f:
            first = int(f.read(3))
        return items[first * 6 + 2].decode()

    def close(self):
        shutil.rmtree(self.root, ignore_errors=True)


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.worlds = WorldFolders()

    @classmethod
    def tearDownClass(cls):
        cls.worlds.close()

    def setUp(self):
        open_page()

    def test_first_frame_and_frame_after_the_arrow_keys_equal_the_desktop_game(self):
        self.assertEqual(browser.evaluate("document.title"), "Quarnby")
        # The canvas is the client area of 640 x 480, all of it the game's frame: no window
        # colour shows, and the knight starts centred by the game's own rule.
        self.assertEqual(browser.evaluate("[canvas.width, canvas.height]"), [FRAME_W, FRAME_H])
        expected, boxes = reference(WORLD)
        self.assertEqual(boxes, [])
        self.assertEqual(difference(canvas_frame(), expected), "")
        self.assertNotIn(bytes.fromhex("f0f0f0"), [expected[i:i + 3] for i in range(0, len(expected), 3)])

        # The page must not scroll: every arrow key's default action is prevented.
        browser.evaluate("window.unprevented = 0; document.addEventListener('keydown',"
                         " (e) => { if (!e.defaultPrevented) unprevented++; }); 0")
        # Right held down (one press, 22 repeats), Down pressed 16 times.
        for i in range(23):
            press("right", repeat=i > 0)
        browser.key_up("ArrowRight", "ArrowRight", 39)
        for _ in range(16):
            press("down")
        wait_for_new_frames()
        keys = ["right"] * 23 + ["down"] * 16
        expected, _ = reference(WORLD, keys)
        self.assertEqual(difference(canvas_frame(), expected), "")
        self.assertEqual(browser.evaluate("unprevented"), 0)
        if DESKTOP_CHECK:
            # The reference is the desktop program's own game at the desktop window's size.
            self.assertEqual(desktop_check(WORLD, reference(WORLD, desktop=True)[0],
                                           reference(WORLD, keys, desktop=True)[0]), "")
        else:
            print("\nthe desktop program itself not compared: no end-to-end harness built", file=sys.stderr)
        self.assertEqual(browser.evaluate("[scrollX, scrollY]"), [0, 0])
        self.assertEqual(browser.evaluate("QuarnbyPage.state.boxes"), [])

    def test_opened_world_folder_is_played_with_the_rules_of_letter_case(self):
        folder = self.worlds.copy("cases")
        picture = self.worlds.first_cell_picture(folder)
        os.rename(os.path.join(folder, "graphic", picture), os.path.join(folder, "graphic", picture.upper()))
        os.rename(os.path.join(folder, "World.map"), os.path.join(folder, "WORLD.MAP"))
        # Choosing a folder takes the focus from the game, which then waits for events.
        browser.evaluate("canvas.blur()")
        open_world_folder(folder)
        browser.wait_for("QuarnbyPage.state.running && QuarnbyPage.state.ended == 1")
        wait_for_new_frames()
        expected, boxes = reference(folder)
        self.assertEqual(boxes, [])
        self.assertEqual(difference(canvas_frame(), expected), "")
        self.assertEqual(browser.evaluate("QuarnbyPage.state.boxes"), [])

    def test_dropped_world_folder_restarts_the_game_in_it(self):
        folder = self.worlds.copy("dropped")
        picture = os.path.join(folder, "graphic", self.worlds.first_cell_picture(folder))
        shutil.copyfile(os.path.join(folder, "graphic", "knight.bmp"), picture)
        expected, boxes = reference(folder)
        self.assertEqual(boxes, [])
        self.assertNotEqual(difference(canvas_frame(), expected), "")

        drop_world_folder(folder)
        browser.wait_for("QuarnbyPage.state.running && QuarnbyPage.state.ended == 1")
        wait_for_new_frames()
        self.assertEqual(difference(canvas_frame(), expected), "")
        self.assertEqual(browser.evaluate("QuarnbyPage.state.boxes"), [])

        # A second world takes the first one's place in the page's memory.
        drop_world_folder(folder)
        browser.wait_for("QuarnbyPage.state.running && QuarnbyPage.state.ended == 2")
        self.assertEqual(browser.evaluate("Module.FS.readdir('/worlds')"), [".", "..", "2"])
        wait_for_new_frames()
        self.assertEqual(difference(canvas_frame(), expected), "")

    def test_canvas_shows_the_client_area_at_whole_multiples(self):
        box = "(() => { const r = canvas.getBoundingClientRect(); return [r.width, r.height]; })()"
        self.assertEqual(browser.evaluate(box), [640, 480])
        # The largest whole multiple of device pixels that fits beside the page's bar, at least 1:1.
        for width, height, ratio, shown in ((1400, 1200, 1, [1280, 960]), (600, 400, 1, [640, 480]),
                                            (1000, 700, 2, [640, 480]), (1100, 900, 2, [960, 720]),
                                            (2000, 1300, 2, [1600, 1200])):
            browser.call("Emulation.setDeviceMetricsOverride", width=width, height=height,
                         deviceScaleFactor=ratio, mobile=False)
            browser.wait_for("%s[0] == %s" % (box, shown[0]), 5)
            self.assertEqual(browser.evaluate(box), shown, (width, height, ratio))
        browser.call("Emulation.clearDeviceMetricsOverride")

    def test_missing_tile_picture_shows_fel_i_programet_once_then_the_page_offers_to_start_again(self):
        folder = self.worlds.copy("missing")
        os.remove(os.path.join(folder, "graphic", self.worlds.first_cell_picture(folder)))
        _, expected = reference(folder)
        self.assertEqual(expected, [{"caption": "Quarnby", "icon": "none", "text": "Fel i programet!"}])

        open_world_folder(folder)
        self.assertEqual(open_box(), expected[0])
        browser.key("Enter", "Enter", 13)
        browser.wait_for("!document.getElementById('start-again').hidden")
        time.sleep(0.3)  # a second box would come within a frame
        self.assertEqual(browser.evaluate("QuarnbyPage.state.boxes"), expected)
        self.assertFalse(browser.evaluate("QuarnbyPage.state.running"))

        # Each time the same: Esc and the OK button dismiss the box as Enter does.
        for shown, dismiss in ((2, lambda: browser.key("Escape", "Escape", 27)),
                               (3, lambda: browser.evaluate("document.getElementById('box-ok').click()"))):
            browser.evaluate("document.getElementById('start-again').click()")
            self.assertEqual(open_box(), expected[0])
            dismiss()
            browser.wait_for("!document.getElementById('start-again').hidden")
            self.assertEqual(browser.evaluate("QuarnbyPage.state.boxes"), expected * shown)

        # A world opened after the end starts a game too.
        open_world_folder(WORLD)
        browser.wait_for("QuarnbyPage.state.running")
        wait_for_new_frames()
        self.assertEqual(difference(canvas_frame(), reference(WORLD)[0]), "")

    def test_load_error_shows_the_error_box_with_the_games_message(self):
        folder = self.worlds.copy("broken")
        with open(os.path.join(folder, "World.map"), "r+b") as f:
            f.write(b"101")
        _, expected = reference(folder)
        self.assertEqual(len(expected), 1)
        self.assertEqual(expected[0]["icon"], "stop")

        open_world_folder(folder)
        self.assertEqual(open_box(), expected[0])
        # As on the desktop, the box comes before the window shows.
        self.assertEqual(browser.evaluate("canvas.style.visibility"), "hidden")
        browser.evaluate("document.getElementById('box-close').click()")  # the close box
        browser.wait_for("!document.getElementById('box').open && canvas.style.visibility == 'visible'")
        # The game goes on without a world: the window's colour, no frames, no second box.
        time.sleep(0.3)
        self.assertEqual(difference(canvas_frame(), bytes.fromhex("f0f0f0") * (FRAME_W * FRAME_H)), "")
        self.assertEqual(browser.evaluate("QuarnbyPage.state.boxes"), expected)
        self.assertTrue(browser.evaluate("QuarnbyPage.state.running"))
        # The page says which world failed and why, where the game's window shows nothing.
        self.assertEqual(shown_notice(), "The world \u201cbroken\u201d did not load: " + expected[0]["text"])
        self.assertEqual(browser.evaluate("document.getElementById('status').textContent"),
                         "The world \u201cbroken\u201d did not load.")

    def test_page_is_inactive_while_hidden_or_without_focus(self):
        wait_for_new_frames()
        # Count the animation frames asked for: an inactive page asks for none.
        browser.evaluate("window.frameRequests = 0; const request = window.requestAnimationFrame;"
                         " window.requestAnimationFrame = (f) => { frameRequests++; return request(f); }; 0")
        # Headless Chromium does not hide a tab, so the page is told it is hidden as a browser
        # would tell it: by its visibility state and the event.
        browser.evaluate("window.hidden = true; Object.defineProperty(document, 'visibilityState',"
                         " {configurable: true, get: () => hidden ? 'hidden' : 'visible'});"
                         " document.dispatchEvent(new Event('visibilitychange')); 0")
        time.sleep(0.1)  # a frame already asked for may still come
        drawn, requests = frames(), browser.evaluate("frameRequests")
        time.sleep(0.5)
        self.assertEqual(frames(), drawn)
        self.assertEqual(browser.evaluate("frameRequests"), requests)
        browser.evaluate("hidden = false; document.dispatchEvent(new Event('visibilitychange')); 0")
        wait_for_new_frames()

        # Without the keyboard focus it stops in the same way, and goes on when it has it again.
        browser.evaluate("document.getElementById('canvas').blur()")
        time.sleep(0.1)
        drawn = frames()
        time.sleep(0.5)
        self.assertEqual(frames(), drawn)
        browser.evaluate("document.getElementById('canvas').focus()")
        wait_for_new_frames()


def main():
    global PAGE_DIR, REFERENCE, WORLD, DESKTOP_CHECK, browser, server
    args, tests = sys.argv[1:], []
    if "--" in args:
        args, tests = args[:args.index("--")], args[args.index("--") + 1:]
    PAGE_DIR, REFERENCE, WORLD = (os.path.abspath(a) for a in args[:3])
    if len(args) > 3:
        DESKTOP_CHECK = os.path.abspath(args[3])
    try:
        browser = Browser()
    except ChromiumUnavailable as error:
        print("SKIPPED: browser tests: %s" % error)
        return 0
    server = Server(PAGE_DIR)
    try:
        result = unittest.main(argv=[sys.argv[0], "-v", *tests], exit=False).result
        return 0 if result.wasSuccessful() else 1
    finally:
        browser.close()
        server.close()


if __name__ == "__main__":
    sys.exit(main())
