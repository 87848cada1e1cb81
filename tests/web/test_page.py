"""The page in headless Chromium against the desktop game: its frames pixel for pixel, the
arrow keys, a world folder opened in the page, the message boxes and activation, what the
page says of a world that failed, and the map editor.

Usage: test_page.py PAGE_DIR REFERENCE_PROGRAM WORLD_DIR [DESKTOP_CHECK_PROGRAM] [-- TEST...]
The reference program computes the desktop game's frames; the desktop check, when given,
confirms that the real desktop program on Xvfb shows those same frames.
Exits 0 with a line "SKIPPED: ..." when Chromium cannot start, unless QUARNBY_REQUIRE_BROWSER=1
(as the full test run sets it, having installed Chromium): then that fails."""

import base64
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from devtools import Browser, ChromiumUnavailable, Server  # noqa: E402

PAGE_DIR = REFERENCE = WORLD = DESKTOP_CHECK = BUILD = None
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


def canvas_frame(canvas="canvas", width=FRAME_W, height=FRAME_H):
    """A canvas's top-left pixels as RGB bytes: the game's 640 x 480 unless told otherwise."""
    data = browser.evaluate(
        "(() => { const d = document.getElementById('%s').getContext('2d')"
        ".getImageData(0, 0, %d, %d).data; let s = '';"
        " for (let i = 0; i < d.length; i += 4) s += String.fromCharCode(d[i], d[i + 1], d[i + 2]);"
        " return btoa(s); })()" % (canvas, width, height))
    return base64.b64decode(data)


def map_reference(world):
    """The program's picture of the whole map (RGB bytes, 704 x 704) of a world."""
    with tempfile.TemporaryDirectory() as folder:
        out = os.path.join(folder, "map.rgb")
        subprocess.run([REFERENCE, "--map", world, out], check=True)
        with open(out, "rb") as f:
            return f.read()


def difference(actual, expected, width=FRAME_W):
    """'' when the frames are equal, else how many pixels differ and where the first is."""
    if actual == expected:
        return ""
    if len(actual) != len(expected):
        return "sizes differ: %d and %d bytes" % (len(actual), len(expected))
    differing = [i // 3 for i in range(0, len(actual), 3) if actual[i:i + 3] != expected[i:i + 3]]
    first = differing[0]
    return "%d pixels differ, the first at (%d, %d): %s, not %s" % (
        len(differing), first % width, first // width, actual[first * 3:first * 3 + 3].hex(),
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


# ---- The map editor ----
def click(selector):
    browser.evaluate("document.querySelector(%s).click()" % json.dumps(selector))


def centre(selector):
    """The middle of an element on the screen, scrolled into view first."""
    return browser.evaluate("(() => { const e = document.querySelector(%s); e.scrollIntoView({block: 'nearest'});"
                            " const r = e.getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()" % json.dumps(selector))


def cell(column, row):
    return '#cells button[aria-label="Cell %d, %d"]' % (column, row)


def tile(number):
    return '#palette button[aria-label^="Tile %d "]' % number


def drag(cells):
    """Presses the mouse on the first cell, moves it over the others and lets go on the last."""
    points = [centre(cell(*c)) for c in cells]
    browser.mouse("mousePressed", *points[0])
    for point in points[1:]:
        browser.mouse("mouseMoved", *point, pressed=True)
    browser.mouse("mouseReleased", *points[-1])


def ctrl(key, shift=False):
    """Ctrl (and Shift) with a letter key, as the keyboard gives it."""
    code = "Key" + key.upper()
    modifiers = 2 | (8 if shift else 0)
    browser.key(code, key.upper() if shift else key, ord(key.upper()), modifiers=modifiers)
    browser.key_up(code, key.upper() if shift else key, ord(key.upper()), modifiers=modifiers)


def mouse_click(x, y, button="left", modifiers=0):
    """A press and release of one mouse button; modifiers as for keys (1 Alt)."""
    for kind in ("mousePressed", "mouseReleased"):
        browser.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button=button, modifiers=modifiers,
                     buttons=(1 if button == "left" else 2) if kind == "mousePressed" else 0, clickCount=1)


def key(letter):
    """A key without modifiers, as the keyboard gives it: a letter, a digit, + or -."""
    codes = {"+": ("Equal", 187), "-": ("Minus", 189)}
    code, virtual = codes.get(letter, ("Key" + letter.upper() if letter.isalpha() else "Digit" + letter, ord(letter.upper())))
    browser.call("Input.dispatchKeyEvent", type="keyDown", key=letter, code=code, text=letter,
                 windowsVirtualKeyCode=virtual, nativeVirtualKeyCode=virtual)
    browser.call("Input.dispatchKeyEvent", type="keyUp", key=letter, code=code,
                 windowsVirtualKeyCode=virtual, nativeVirtualKeyCode=virtual)


def png_bytes(width, height, rgb):
    """An RGB PNG of our own, with no colour profile."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    rows = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def bmp24_pixels(data):
    """(width, height, RGB bytes top row first) of a 24-bit BMP; fails on any other form."""
    assert data[:2] == b"BM" and struct.unpack("<I", data[2:6])[0] == len(data), data[:6]
    offset, header, width, height, planes, bits, compression = struct.unpack("<I I i i H H I", data[10:34])
    assert (header, planes, bits, compression) == (40, 1, 24, 0), (header, planes, bits, compression)
    row = (width * 3 + 3) // 4 * 4
    assert len(data) == offset + row * abs(height)
    rows = [data[offset + y * row:offset + y * row + width * 3] for y in range(abs(height))]
    if height > 0:
        rows.reverse()
    return width, abs(height), b"".join(bytes((r[i + 2], r[i + 1], r[i])) for r in rows for i in range(0, len(r), 3))


def add_picture(button, path):
    """Chooses a button that asks for a picture, gives it the file, and waits for the form."""
    click(button)
    document = browser.call("DOM.getDocument")
    node = browser.call("DOM.querySelector", nodeId=document["root"]["nodeId"], selector="#picture-file")
    browser.call("DOM.setFileInputFiles", nodeId=node["nodeId"], files=[path])
    browser.wait_for("document.getElementById('tile-form').open")


def opfs_file(path):
    """A file's bytes in the origin's private file system."""
    return bytes(browser.evaluate(
        "(async () => { let folder = await navigator.storage.getDirectory(); const parts = %s;"
        " for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part);"
        " const file = await (await folder.getFileHandle(parts.at(-1))).getFile();"
        " return Array.from(new Uint8Array(await file.arrayBuffer())); })()" % json.dumps(path.split("/"))))


def edited_map():
    return bytes(browser.evaluate("Array.from(QuarnbyEditor.bytes())"))


def enter_editor():
    refreshes = browser.evaluate("QuarnbyEditor.state.refreshes")
    click("#edit-map")
    browser.wait_for("QuarnbyEditor.state.open && QuarnbyEditor.state.refreshes > %d" % refreshes)


def map_fields(data):
    """Each row of a map file's text as its fields, each three bytes."""
    return [[line[4 * f:4 * f + 3] for f in range((len(line) + 1) // 4)] for line in data.split(b"\r\n") if line]


def with_fields(data, fields):
    """The map file's bytes with the fields at (column, row) replaced, every other byte kept."""
    lines = data.split(b"\r\n")
    for (column, row), text in fields.items():
        line = lines[row]
        lines[row] = line[:4 * column] + text + line[4 * column + 3:]
    return b"\r\n".join(lines)


class Downloads:
    """Lets the page download into a folder of its own and hands over each file that comes."""

    def __init__(self):
        self.folder = tempfile.mkdtemp(prefix="quarnby-web-downloads-")
        browser.call("Browser.setDownloadBehavior", behavior="allow", downloadPath=self.folder)

    def take(self, name, timeout=10):
        path = os.path.join(self.folder, name)
        deadline = time.monotonic() + timeout
        while not os.path.exists(path) or any(n.endswith(".crdownload") for n in os.listdir(self.folder)):
            if time.monotonic() > deadline:
                raise TimeoutError("no download of %s: %s" % (name, os.listdir(self.folder)))
            time.sleep(0.05)
        with open(path, "rb") as f:
            data = f.read()
        os.remove(path)
        return data

    def close(self):
        browser.call("Browser.setDownloadBehavior", behavior="default")
        shutil.rmtree(self.folder, ignore_errors=True)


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

    def test_editor_paints_undoes_and_downloads_the_map_then_plays_it(self):
        folder = self.worlds.copy("edited")
        map_path = os.path.join(folder, "World.map")
        with open(map_path, "rb") as f:
            original = f.read()
        fields = map_fields(original)
        # Odd number forms the map maker wrote, which must come back as they were.
        original = with_fields(original, {(0, 0): b"%3d" % int(fields[0][0]), (4, 1): b"+%02d" % int(fields[1][4])})
        with open(map_path, "wb") as f:
            f.write(original)
        open_world_folder(folder)
        browser.wait_for("QuarnbyPage.state.running && QuarnbyPage.state.ended == 1")

        enter_editor()
        with open(os.path.join(folder, "Item.db"), "rb") as f:
            names = f.read().split(b"\r\n")[0::6][:-1]
        self.assertEqual(browser.evaluate("Array.from(document.querySelectorAll('#palette button'), b => b.ariaLabel)"),
                         ["Tile %d %s" % (k, name.decode()) for k, name in enumerate(names)])
        self.assertEqual(browser.evaluate("document.querySelectorAll('#cells button').length"), 121)
        self.assertEqual(browser.evaluate("QuarnbyEditor.state.checkStatus"), 0)
        self.assertEqual(edited_map(), original)

        paint = 11 if int(fields[2][3]) != 11 else 20  # a picture of one cell's size
        click(tile(paint))
        # One cell by a click: it shows the tile's own picture at once.
        browser.mouse("mousePressed", *centre(cell(3, 2)))
        browser.mouse("mouseReleased", *centre(cell(3, 2)))
        shown = browser.evaluate(
            "(() => { const map = document.getElementById('map-picture').getContext('2d').getImageData(192, 128, 64, 64).data;"
            " const own = document.querySelector(%s + ' canvas').getContext('2d').getImageData(0, 0, 64, 64).data;"
            " return map.every((v, i) => v === own[i]); })()" % json.dumps(tile(paint)))
        self.assertTrue(shown)
        # Two by a drag, one step of undo; a fourth by the keyboard's cursor.
        drag([(5, 5), (6, 5), (6, 6)])
        after_three = with_fields(original, {(3, 2): b"%03d" % paint, (5, 5): b"%03d" % paint, (6, 5): b"%03d" % paint,
                                             (6, 6): b"%03d" % paint})
        self.assertEqual(edited_map(), after_three)
        press("right")
        press("up")
        browser.key("Enter", "Enter", 13)
        after_four = with_fields(after_three, {(7, 5): b"%03d" % paint})
        self.assertEqual(edited_map(), after_four)
        # Undo and redo step by step, by each of their keys.
        for keys, expected in (((("z", False),), after_three), ((("z", True),), after_four),
                               ((("z", False), ("z", False)), with_fields(original, {(3, 2): b"%03d" % paint})),
                               ((("y", False),), after_three)):
            for key, shift in keys:
                ctrl(key, shift)
            self.assertEqual(edited_map(), expected, keys)

        downloads = Downloads()
        try:
            click("#download")
            downloaded = downloads.take("World.map")
        finally:
            downloads.close()
        self.assertEqual(downloaded, after_three)

        # The editor's picture is the program's map picture of the edited files.
        with open(map_path, "wb") as f:
            f.write(downloaded)
        self.assertEqual(difference(canvas_frame("map-picture", 704, 704), map_reference(folder), 704), "")

        # Played at once in the page; the edits are there when the editor comes back.
        expected, boxes = reference(folder)
        self.assertEqual(boxes, [])
        click("#play")
        browser.wait_for("QuarnbyPage.state.running && !QuarnbyEditor.state.open")
        wait_for_new_frames()
        self.assertEqual(difference(canvas_frame(), expected), "")
        enter_editor()
        self.assertEqual(edited_map(), after_three)
        self.assertEqual(browser.evaluate("QuarnbyPage.state.boxes"), [])

    def test_editor_lists_the_checks_problems_as_it_paints_and_selects_their_cells(self):
        folder = self.worlds.copy("problems")
        with open(os.path.join(folder, "Item.db"), "ab") as f:
            f.write(b"Hole\r\nNothing drawn.\r\nhole.bmp\r\n1\r\n\r\n\r\n")
        open_world_folder(folder)
        browser.wait_for("QuarnbyPage.state.running && QuarnbyPage.state.ended == 1")
        enter_editor()
        hole = browser.evaluate("document.querySelectorAll('#palette button').length") - 1
        self.assertEqual(browser.evaluate("document.querySelector(%s).ariaLabel" % json.dumps(tile(hole))),
                         "Tile %d Hole" % hole)
        self.assertEqual(browser.evaluate("QuarnbyEditor.state.checkStatus"), 0)

        click(tile(hole))
        for column, row in ((4, 6), (9, 1)):
            browser.mouse("mousePressed", *centre(cell(column, row)))
            browser.mouse("mouseReleased", *centre(cell(column, row)))
        self.assertEqual(browser.evaluate("QuarnbyEditor.state.checkStatus"), 1)
        # One line for the missing picture, naming both cells that use it.
        named = browser.evaluate("QuarnbyEditor.state.problems.flatMap(p => p.cells)")
        self.assertIn([4, 6], named)
        self.assertIn([9, 1], named)
        # Choosing a problem selects its cell, for the keyboard too.
        browser.evaluate("Array.from(document.querySelectorAll('#problems button'))"
                         ".find(b => b.textContent.startsWith('Cell 9, 1 and 1 more:')).click()")
        self.assertEqual(browser.evaluate("document.activeElement.ariaLabel"), "Cell 9, 1")
        ctrl("z")
        ctrl("z")
        self.assertEqual(browser.evaluate("QuarnbyEditor.state.checkStatus"), 0)
        self.assertEqual(browser.evaluate("QuarnbyEditor.state.problems.filter(p => p.cell)"), [])

    def test_editor_keeps_the_map_in_place_and_paints_only_the_clicked_cell(self):
        folder = self.worlds.copy("short-row")
        map_path = os.path.join(folder, "World.map")
        with open(map_path, "rb") as f:
            rows = f.read().split(b"\r\n")
        rows[1] = rows[1][:-4]  # row 1 one field short
        original = b"\r\n".join(rows)
        with open(map_path, "wb") as f:
            f.write(original)
        with open(os.path.join(folder, "Item.db"), "ab") as f:
            f.write(b"Hole\r\nNothing drawn.\r\nhole.bmp\r\n1\r\n\r\n\r\n")
        browser.call("Emulation.setDeviceMetricsOverride", width=1280, height=800, deviceScaleFactor=1, mobile=False)
        try:
            open_world_folder(folder)
            self.assertEqual(open_box()["text"], "Fel i programet!")
            browser.key("Enter", "Enter", 13)
            browser.wait_for("!QuarnbyPage.state.running")
            enter_editor()
            self.assertEqual(browser.evaluate("QuarnbyEditor.state.checkStatus"), 1)
            named = [p["cell"] for p in browser.evaluate("QuarnbyEditor.state.problems") if p["cell"]]
            self.assertIn([10, 1], named)

            # Every entry whole inside the visible palette, nothing beside it to scroll to.
            palette = browser.evaluate(
                "(() => { const p = document.getElementById('palette'), r = p.getBoundingClientRect();"
                " return {box: [r.left, r.top, r.right, r.bottom], sideways: p.scrollWidth - p.clientWidth,"
                " entries: Array.from(p.children, (b) => { const e = b.getBoundingClientRect(),"
                " l = b.querySelector('.label'); return {name: b.ariaLabel, box: [e.left, e.top, e.right, e.bottom],"
                " cut: l.scrollWidth > l.clientWidth || l.scrollHeight > l.clientHeight}; })}; })()")
            self.assertEqual(palette["sideways"], 0)
            left, top, right, bottom = palette["box"]
            for entry in palette["entries"]:
                l, t, r, b = entry["box"]
                self.assertTrue(left <= l and r <= right and top <= t and b <= bottom, entry)
                self.assertFalse(entry["cut"], entry)
            # The entry whose picture is missing is marked, and says why.
            hole = palette["entries"][-1]["name"]
            self.assertEqual(hole, "Tile 29 Hole")
            self.assertTrue(browser.evaluate("document.querySelector(%s).classList.contains('broken')" % json.dumps(tile(29))))
            self.assertIn("Cannot open file", browser.evaluate("document.querySelector(%s).title" % json.dumps(tile(29))))
            self.assertTrue(any(p["entry"] == 29 and "hole.bmp" in p["text"]
                                for p in browser.evaluate("QuarnbyEditor.state.problems")))

            map_box = "(() => { const r = document.getElementById('map-picture').getBoundingClientRect();" \
                      " return [r.left, r.top, r.width, r.height]; })()"
            before = browser.evaluate(map_box)
            click(tile(0))
            x, y = centre(cell(10, 1))
            browser.mouse("mousePressed", x, y)
            self.assertEqual(browser.evaluate("QuarnbyEditor.state.problems.filter(p => p.cell)"), [])
            self.assertEqual(browser.evaluate(map_box), before)
            browser.mouse("mouseMoved", x, y, pressed=True)
            browser.mouse("mouseReleased", x, y)
            rows[1] += b" 000"
            self.assertEqual(edited_map(), b"\r\n".join(rows))
            self.assertEqual(browser.evaluate(map_box), before)
        finally:
            browser.call("Emulation.clearDeviceMetricsOverride")

    def test_editor_tools_pick_fill_and_rectangle_each_undone_as_one_step(self):
        open_world_folder(WORLD)
        browser.wait_for("QuarnbyPage.state.running && QuarnbyPage.state.ended == 1")
        enter_editor()
        with open(os.path.join(WORLD, "World.map"), "rb") as f:
            original = f.read()
        fields = [[int(v) for v in row] for row in map_fields(original)]

        # Pick: right click, Alt+click, and I then Enter at the keyboard's cell.
        for (column, row), how in (((2, 3), dict(button="right")), ((7, 1), dict(modifiers=1)), ((4, 4), None)):
            click(tile(27))
            if how is None:  # from the cell last picked, (7, 1)
                key("i")
                for name in ("left",) * 3 + ("down",) * 3:
                    press(name)
                browser.key("Enter", "Enter", 13)
            else:
                mouse_click(*centre(cell(column, row)), **how)
            self.assertEqual(browser.evaluate("QuarnbyEditor.state.chosen"), fields[row][column], (column, row))
            self.assertEqual(browser.evaluate("QuarnbyEditor.state.tool"), "paint")
        self.assertEqual(edited_map(), original)

        def flood(column, row, entry):
            grid = [r[:] for r in fields]
            target, todo = grid[row][column], [(column, row)]
            while todo:
                c, r = todo.pop()
                if 0 <= c < 11 and 0 <= r < 11 and grid[r][c] == target:
                    grid[r][c] = entry
                    todo += [(c + 1, r), (c - 1, r), (c, r + 1), (c, r - 1)]
            return {(c, r): b"%03d" % grid[r][c] for r in range(11) for c in range(11) if grid[r][c] != fields[r][c]}

        paint = 13
        click(tile(paint))
        key("f")
        mouse_click(*centre(cell(0, 0)))
        filled = flood(0, 0, paint)
        self.assertGreater(len(filled), 1)
        self.assertEqual(edited_map(), with_fields(original, filled))
        ctrl("z")
        self.assertEqual(edited_map(), original)

        key("r")
        drag([(2, 2), (3, 3), (4, 3)])
        self.assertEqual(edited_map(), with_fields(original, {(c, r): b"013" for c in (2, 3, 4) for r in (2, 3)}))
        ctrl("z")
        self.assertEqual(edited_map(), original)

        # An undo while the button is down ends the stroke: the cells it goes on over are not
        # painted, and the next paint is a step of its own.
        key("p")
        points = [centre(cell(c, 5)) for c in (0, 1, 2)]
        browser.mouse("mousePressed", *points[0])
        browser.mouse("mouseMoved", *points[1], pressed=True)
        ctrl("z")
        browser.mouse("mouseMoved", *points[2], pressed=True)
        browser.mouse("mouseReleased", *points[2])
        self.assertEqual(edited_map(), original)
        mouse_click(*centre(cell(3, 5)))
        self.assertEqual(edited_map(), with_fields(original, {(3, 5): b"013"}))
        ctrl("z")
        self.assertEqual(edited_map(), original)
        ctrl("z")
        self.assertEqual(edited_map(), original)

        # Zoom by keys and the grid.
        size = "document.getElementById('map-picture').getBoundingClientRect().width"
        key("0")
        fitted = browser.evaluate(size)
        key("+")
        self.assertGreater(browser.evaluate(size), fitted)
        key("-")
        key("-")
        self.assertLess(browser.evaluate(size), fitted)
        key("g")
        self.assertTrue(browser.evaluate("document.getElementById('cells').classList.contains('grid')"))

    def test_tile_added_from_a_png_and_save_through_the_folders_handle_and_as_a_zip(self):
        # A real directory handle: the origin's private file system, as a picked folder gives.
        files = {}
        for base, _, names in os.walk(WORLD):
            for name in names:
                with open(os.path.join(base, name), "rb") as f:
                    files[os.path.relpath(os.path.join(base, name), WORLD)] = base64.b64encode(f.read()).decode()
        browser.evaluate(
            "(async () => { const root = await navigator.storage.getDirectory();"
            " await root.removeEntry('saved', {recursive: true}).catch(() => {});"
            " const world = await root.getDirectoryHandle('saved', {create: true});"
            " for (const [path, data] of Object.entries(%s)) { let folder = world; const parts = path.split('/');"
            "  for (const part of parts.slice(0, -1)) folder = await folder.getDirectoryHandle(part, {create: true});"
            "  const w = await (await folder.getFileHandle(parts.at(-1), {create: true})).createWritable();"
            "  await w.write(Uint8Array.from(atob(data), c => c.charCodeAt(0))); await w.close(); }"
            " await QuarnbyPage.openHandle(world); return 0; })()" % json.dumps(files))
        browser.wait_for("QuarnbyPage.state.running && QuarnbyPage.state.ended == 1")
        enter_editor()
        self.assertFalse(browser.evaluate("QuarnbySave.unsaved()"))
        click(tile(0))
        mouse_click(*centre(cell(10, 10)))
        with open(os.path.join(WORLD, "World.map"), "rb") as f:
            expected = with_fields(f.read(), {(10, 10): b"000"})
        self.assertEqual(edited_map(), expected)
        self.assertTrue(browser.evaluate("!document.getElementById('unsaved').hidden"))

        # A tile from a PNG: a name that clashes by letter case is refused.
        width, height = 5, 3
        pixels = b"".join(bytes((x * 50, y * 80, (x * y * 30) % 256)) for y in range(height) for x in range(width))
        with tempfile.TemporaryDirectory() as temporary:
            png = os.path.join(temporary, "Moss patch.png")
            with open(png, "wb") as f:
                f.write(png_bytes(width, height, pixels))
            add_picture("#add-tile", png)
        self.assertEqual(browser.evaluate("document.getElementById('tile-file').value"), "moss_patch.bmp")
        browser.evaluate("document.getElementById('tile-file').value = 'GRASS1.BMP'")
        click("#tile-form-ok")
        self.assertIn("letter case", browser.evaluate("document.getElementById('tile-form-error').textContent"))
        browser.evaluate("document.getElementById('tile-file').value = 'moss'")
        browser.evaluate("document.getElementById('tile-name').value = 'Moss'")
        click("#tile-form-ok")
        browser.wait_for("QuarnbyEditor.state.entries.length == 30")
        self.assertEqual(browser.evaluate("QuarnbyEditor.state.chosen"), 29)
        # Renamed: only its first line changes.
        click("#rename-tile")
        browser.wait_for("document.getElementById('tile-form').open")
        browser.evaluate("document.getElementById('tile-name').value = 'Deep moss'")
        click("#tile-form-ok")
        browser.wait_for("QuarnbyEditor.state.entries[29].name == 'Deep moss'")
        with open(os.path.join(WORLD, "Item.db"), "rb") as f:
            catalogue = f.read() + b"Deep moss\r\n\r\nmoss.bmp\r\n1\r\npassable\r\n\r\n"

        click("#save")
        browser.wait_for("document.getElementById('editor-status').textContent.startsWith('Saved')")
        self.assertFalse(browser.evaluate("QuarnbySave.unsaved()"))
        saved = {path: opfs_file("saved/" + path) for path in ("World.map", "Item.db", "graphic/moss.bmp")}
        self.assertEqual(saved["World.map"], expected)
        self.assertEqual(saved["Item.db"], catalogue)
        self.assertEqual(bmp24_pixels(saved["graphic/moss.bmp"]), (width, height, pixels))

        # A folder the browser gives no handle for: Save says so, and the .zip holds the world.
        open_world_folder(WORLD)
        browser.wait_for("QuarnbyPage.state.running && QuarnbyPage.state.ended == 2")
        enter_editor()
        click(tile(0))
        mouse_click(*centre(cell(10, 10)))
        click("#save")
        said = browser.evaluate("document.getElementById('editor-status').textContent")
        self.assertIn("nothing was saved", said)
        self.assertEqual(said.count(". "), 0)  # one sentence
        downloads = Downloads()
        try:
            click("#download-zip")
            archive = downloads.take(os.path.basename(WORLD) + ".zip")
        finally:
            downloads.close()
        with zipfile.ZipFile(io.BytesIO(archive)) as z:
            self.assertIsNone(z.testzip())
            zipped = {name.split("/", 1)[1]: z.read(name) for name in z.namelist()}
        self.assertEqual(zipped.pop("World.map"), expected)
        self.assertEqual(zipped, {path: base64.b64decode(data) for path, data in files.items() if path != "World.map"})

    def test_new_world_saved_into_an_empty_folder_is_read_by_the_desktop_game_and_leaving_asks(self):
        browser.evaluate("document.getElementById('new-world').click()")
        browser.wait_for("QuarnbyEditor.state.open && QuarnbyEditor.state.refreshes > 0")
        self.assertEqual(browser.evaluate("QuarnbyEditor.state.checkStatus"), 0)
        self.assertEqual(edited_map(), b"\r\n".join([b" ".join([b"000"] * 11)] * 11) + b"\r\n")
        click(tile(1))
        drag([(4, 4), (5, 4)])
        self.assertTrue(browser.evaluate("QuarnbySave.unsaved()"))

        # Unsaved: opening another folder asks first, and No keeps the world.
        browser.accept_dialogs = False
        browser.dialogs.clear()
        try:
            opened = browser.evaluate("QuarnbyPage.state.worlds")
            document = browser.call("DOM.getDocument")
            node = browser.call("DOM.querySelector", nodeId=document["root"]["nodeId"], selector="#world-folder")
            browser.call("DOM.setFileInputFiles", nodeId=node["nodeId"], files=[WORLD])
            deadline = time.monotonic() + 10
            while not browser.dialogs and time.monotonic() < deadline:
                browser.evaluate("0")  # answers a dialog that opens meanwhile
                time.sleep(0.02)
            self.assertEqual([d["type"] for d in browser.dialogs], ["confirm"])
            self.assertEqual(browser.evaluate("QuarnbyPage.state.worlds"), opened)
        finally:
            browser.accept_dialogs = True

        browser.evaluate("(async () => { const root = await navigator.storage.getDirectory();"
                         " await root.removeEntry('new', {recursive: true}).catch(() => {});"
                         " return QuarnbySave.saveInto(await root.getDirectoryHandle('new', {create: true})); })()")
        self.assertFalse(browser.evaluate("QuarnbySave.unsaved()"))
        paths = browser.evaluate("QuarnbySave.allFiles()")
        self.assertIn("graphic/knight.bmp", paths)
        with tempfile.TemporaryDirectory() as folder:
            for path in paths:
                os.makedirs(os.path.dirname(os.path.join(folder, path)), exist_ok=True)
                with open(os.path.join(folder, path), "wb") as f:
                    f.write(opfs_file("new/" + path))
            run = subprocess.run([os.path.join(BUILD, "Quarnby"), "--check", folder], capture_output=True, text=True,
                                 timeout=60)
            self.assertEqual(run.returncode, 0, run.stdout + run.stderr)
            self.assertEqual(reference(folder)[1], [])

        # Painted again: leaving the page asks before the edits go.
        mouse_click(*centre(cell(0, 0)))
        browser.dialogs.clear()
        open_page()
        self.assertEqual([d["type"] for d in browser.dialogs], ["beforeunload"])

    def test_pictures_the_browser_withholds_are_named_in_the_page(self):
        folder = self.worlds.copy("windows")
        picture = self.worlds.first_cell_picture(folder)
        windows_name = b"gr\xe4s.bmp"  # "gräs.bmp" written on Windows
        os.rename(os.path.join(folder, "graphic", picture).encode(), os.path.join(folder, "graphic").encode() + b"/" + windows_name)
        with open(os.path.join(folder, "Item.db"), "rb") as f:
            catalogue = f.read()
        with open(os.path.join(folder, "Item.db"), "wb") as f:
            f.write(catalogue.replace(b"\r\n" + picture.encode() + b"\r\n", b"\r\n" + windows_name + b"\r\n"))
        # The desktop game plays it.
        self.assertEqual(reference(folder)[1], [])

        open_world_folder(folder)
        self.assertEqual(open_box()["text"], "Fel i programet!")
        notice = shown_notice()
        self.assertIn("\u201cgraphic\\gr\u00e4s.bmp\u201d", notice)
        self.assertIn("Rename the file", notice)
        browser.key("Enter", "Enter", 13)
        browser.wait_for("!document.getElementById('start-again').hidden")
        self.assertEqual(shown_notice(), notice)


def main():
    global PAGE_DIR, REFERENCE, WORLD, DESKTOP_CHECK, BUILD, browser, server
    args, tests = sys.argv[1:], []
    if "--" in args:
        args, tests = args[:args.index("--")], args[args.index("--") + 1:]
    PAGE_DIR, REFERENCE, WORLD = (os.path.abspath(a) for a in args[:3])
    BUILD = os.path.dirname(os.path.dirname(os.path.dirname(REFERENCE)))  # build/tests/web/...
    if len(args) > 3:
        DESKTOP_CHECK = os.path.abspath(args[3])
    try:
        browser = Browser()
    except ChromiumUnavailable as error:
        if os.environ.get("QUARNBY_REQUIRE_BROWSER") == "1":
            print("FAILED: browser tests: %s" % error)
            return 1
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
