// The page's side of the game: the canvas, frames, activation, the message box, opening a
// world folder, what the page says about a world that failed, and the figures the tests and
// the benchmark read back (QuarnbyPage.state). The map editor is in editor.js.
"use strict";

const QuarnbyPage = (() => {
  const canvas = document.getElementById("canvas");
  const context = canvas.getContext("2d", { alpha: false });
  const status = document.getElementById("status");
  const startAgain = document.getElementById("start-again");
  const folderInput = document.getElementById("world-folder");
  const stage = document.getElementById("stage");
  const box = document.getElementById("box");
  const notice = document.getElementById("notice");
  const params = new URLSearchParams(location.search);

  const state = {
    frames: 0,           // presents to the canvas so far
    presentedAt: [],     // ms after the page began to load, of the first few presents
    boxes: [],           // every message box shown: {caption, text, icon}
    boxOpen: false,
    running: false,      // a game's message loop runs
    ended: 0,            // games ended so far
    worlds: 0,           // world folders opened so far
    withheld: [],        // picture names of the world's catalogue that the browser withheld
    benchmark: null,
  };

  // ---- Waking the game's loop ----
  let wakePromise = null, wakeResolve = null, framePromise = null;
  function nextWake() {
    if (!wakePromise) wakePromise = new Promise((resolve) => { wakeResolve = resolve; });
    return wakePromise;
  }
  function wake() {
    if (!wakeResolve) return;
    const resolve = wakeResolve;
    wakePromise = wakeResolve = null;
    resolve();
  }
  function nextFrame() {
    if (!framePromise)
      framePromise = new Promise((resolve) => requestAnimationFrame(() => { framePromise = null; resolve(); }));
    return framePromise;
  }

  // ---- The canvas ----
  // Whole multiples of the client size in device pixels, so that every pixel stays sharp.
  function layout() {
    const ratio = window.devicePixelRatio || 1;
    const width = canvas.width, height = canvas.height;
    const room = Math.min((stage.clientWidth * ratio) / width, (stage.clientHeight * ratio) / height);
    const scale = Math.max(1, Math.floor(ratio), Math.floor(room));
    canvas.style.width = (width * scale) / ratio + "px";
    canvas.style.height = (height * scale) / ratio + "px";
  }
  window.addEventListener("resize", layout);

  // The window is made hidden, as on the desktop: a load error's box comes before it shows.
  function createWindow(width, height, caption) {
    canvas.style.visibility = "hidden";
    canvas.width = width;
    canvas.height = height;
    document.title = caption;
    layout();
  }
  function showWindow() {
    canvas.style.visibility = "visible";
    layout();
    canvas.focus();
  }
  function present(bytes, width, height, x, y, w, h) {
    const pixels = new Uint8ClampedArray(bytes.buffer, bytes.byteOffset, bytes.length);
    context.putImageData(new ImageData(pixels, width, height), 0, 0, x, y, w, h);
    state.frames++;
    if (state.presentedAt.length < 4) state.presentedAt.push(performance.now());
  }
  function active() {
    return document.visibilityState === "visible" && document.hasFocus() && document.activeElement === canvas;
  }
  canvas.addEventListener("mousedown", () => canvas.focus());

  // ---- The message box ----
  // Opens the dialog and returns at once; dismissing it wakes the game, which waits for that.
  let dismissBox = null;
  // The game's standard error: its last line, which after a box names the file or cell in the
  // check's words; the status shows it with the box and after it.
  let lastErrorLine = "", boxLine = "";
  function errorLine(text) { lastErrorLine = text; }
  function openBox(caption, text, stop) {
    boxLine = lastErrorLine;
    if (boxLine) status.textContent = boxLine;
    const world = worldLabel(lastWorld);
    state.boxes.push({ caption, text, icon: stop ? "stop" : "none" });
    document.getElementById("box-caption").textContent = caption;
    document.getElementById("box-text").textContent = text;
    // An SVG element has no hidden property: the attribute itself, which the style obeys.
    document.getElementById("box-stop").toggleAttribute("hidden", !stop);
    dismissBox = () => {
      dismissBox = null;
      state.boxOpen = false;
      box.close();
      // The stop icon is the load error's: the game goes on without a world.
      if (stop) {
        status.textContent = world + " did not load.";
        say(world + " did not load: " + text + withheldText());
      }
      canvas.focus();
      wake();
    };
    state.boxOpen = true;
    box.showModal();
    document.getElementById("box-ok").focus();
  }
  document.getElementById("box-ok").addEventListener("click", () => dismissBox && dismissBox());
  document.getElementById("box-close").addEventListener("click", () => dismissBox && dismissBox());
  box.addEventListener("cancel", (event) => {  // Esc
    event.preventDefault();
    if (dismissBox) dismissBox();
  });
  box.addEventListener("keydown", (event) => {
    if (event.key === "Enter" && dismissBox) {
      event.preventDefault();
      dismissBox();
    }
  });

  // ---- Starting games ----
  let pendingWorld = 0;  // the sample world first; null while none is asked for
  let lastWorld = 0;
  let startResolve = null;
  function waitForStart() {
    return new Promise((resolve) => {
      startResolve = resolve;
      takeStart();
    });
  }
  function takeStart() {
    if (pendingWorld === null || !startResolve) return;
    lastErrorLine = "";
    const resolve = startResolve;
    startResolve = null;
    if (lastWorld !== 0 && lastWorld !== pendingWorld) {
      // No game reads the world before now; the next one changes to its own folder.
      Module.FS.chdir("/");
      removeTree("/worlds/" + lastWorld);
    }
    lastWorld = pendingWorld;
    pendingWorld = null;
    closeRequested = false;
    state.running = true;
    startAgain.hidden = true;
    status.textContent = lastWorld === 0 ? "The sample world" : "World: " + worldNames[lastWorld];
    findWithheld(lastWorld);
    resolve(lastWorld);
  }
  let closeRequested = false;  // the running game is asked to end
  function start(world) {
    pendingWorld = world;
    if (!state.running) return takeStart();
    closeRequested = true;
    wake();
  }
  function takeCloseRequest() {
    const requested = closeRequested;
    closeRequested = false;
    return requested;
  }
  function gameEnded() {
    state.running = false;
    state.ended++;
    const wasStopped = stopped;
    stopped = false;
    if (pendingWorld !== null) return takeStart();
    if (wasStopped) return;
    status.textContent = boxLine ? boxLine + " The game has ended." : "The game has ended.";
    boxLine = "";
    startAgain.hidden = false;
    startAgain.focus();
  }
  startAgain.addEventListener("click", () => start(lastWorld));
  // Ends the running game without offering to start it again (the map editor takes its place).
  let stopped = false;
  function stopGame() {
    if (!state.running) return;
    stopped = true;
    closeRequested = true;
    wake();
  }

  // Calls body with text as a C string. The game's functions are called directly: ccall would
  // wait for the game's own loop, which sleeps between frames, before it returned.
  function withString(text, body) {
    const bytes = new TextEncoder().encode(text + "\0");
    const pointer = Module._malloc(bytes.length);
    Module.HEAPU8.set(bytes, pointer);
    try {
      return body(pointer);
    } finally {
      Module._free(pointer);
    }
  }

  // ---- What the page says about a world ----
  function say(text) {
    notice.textContent = text;
    notice.hidden = !text;
  }
  function worldLabel(world) {
    return world === 0 ? "The sample world" : "The world \u201c" + worldNames[world] + "\u201d";
  }
  function worldFolder(world) {
    return world === 0 ? "/world" : "/worlds/" + world;
  }
  // A name of the catalogue as a player reads it: UTF-8 when it is, else Windows-1252.
  function decodeName(bytes) {
    try {
      return new TextDecoder("utf-8", { fatal: true }).decode(bytes);
    } catch (error) {
      return new TextDecoder("windows-1252").decode(bytes);
    }
  }
  // The browser hands over no file whose name is not UTF-8 (a world made on Windows with
  // Windows-1252 names); such a picture the catalogue names is missing from the page's copy.
  function findWithheld(world) {
    state.withheld = [];
    say("");
    if (world !== 0) withString(worldFolder(world), (folder) => Module._quarnby_withheld_pictures(folder));
    say(withheldText().trim());
  }
  function withheldPicture(bytes) {
    state.withheld.push(decodeName(bytes));
  }
  function withheldText() {
    return state.withheld.map((name) =>
      "\nThe browser did not hand over the picture \u201cgraphic\\" + name + "\u201d that Item.db names: " +
      "its file name is not valid UTF-8, as names written on Windows may be. Rename the file to \u201c" + name +
      "\u201d in UTF-8, which the game finds as well, and open the folder again.").join("");
  }

  // ---- Opening a world folder ----
  const worldNames = {};
  const worldHandles = {};  // the folder's directory handle, where the browser gave one
  // entries: [{path: "graphic/a.bmp", file: File}], paths relative to the world folder.
  // asked: the map maker has already let unsaved edits go.
  async function openWorld(name, entries, handle = null, asked = false) {
    if (state.boxOpen) return null;
    if (!asked && typeof QuarnbySave !== "undefined" && !QuarnbySave.mayLeave()) return null;
    if (typeof QuarnbyEditor !== "undefined") QuarnbyEditor.leave();
    const number = ++state.worlds;
    if (handle) worldHandles[number] = handle;
    const root = ["worlds", String(number)];
    makeDirectories(root);
    for (const { path, file } of entries) {
      const parts = path.split("/").filter((part) => part !== "");
      if (!parts.length || parts.includes("..")) continue;
      makeDirectories(root.concat(file ? parts.slice(0, -1) : parts));
      if (file) Module.FS.writeFile("/" + root.concat(parts).join("/"), new Uint8Array(await file.arrayBuffer()));
    }
    worldNames[number] = name;
    start(number);
    return number;
  }
  function removeTree(path) {
    for (const name of Module.FS.readdir(path)) {
      if (name === "." || name === "..") continue;
      const child = path + "/" + name;
      if (Module.FS.isDir(Module.FS.lstat(child).mode)) removeTree(child);
      else Module.FS.unlink(child);
    }
    Module.FS.rmdir(path);
  }
  function makeDirectories(parts) {
    let path = "";
    for (const part of parts) {
      path += "/" + part;
      if (!Module.FS.analyzePath(path).exists) Module.FS.mkdir(path);
    }
  }

  // A folder's files through its directory handle (Chromium), which can also be written to.
  async function readHandle(directory, prefix, entries) {
    for await (const [name, handle] of directory.entries()) {
      const path = prefix + name;
      if (handle.kind === "directory") {
        entries.push({ path, file: null });
        await readHandle(handle, path + "/", entries);
      } else {
        entries.push({ path, file: await handle.getFile() });
      }
    }
  }
  async function openHandle(directory) {
    const entries = [];
    await readHandle(directory, "", entries);
    return openWorld(directory.name, entries, directory);
  }
  document.getElementById("open-folder").addEventListener("click", async () => {
    if (!window.showDirectoryPicker) return folderInput.click();
    let directory;
    try {
      directory = await window.showDirectoryPicker({ id: "quarnby-world" });
    } catch (error) {
      return;  // the player chose no folder
    }
    openHandle(directory);
  });
  folderInput.addEventListener("change", () => {
    const files = Array.from(folderInput.files);
    if (!files.length) return;
    const top = (files[0].webkitRelativePath || files[0].name).split("/")[0];
    const entries = files.map((file) => ({
      path: (file.webkitRelativePath || file.name).split("/").slice(1).join("/") || file.name,
      file,
    }));
    folderInput.value = "";
    openWorld(top, entries);
  });

  // Drag and drop: a folder's entries read through the file system entry API.
  async function readTree(directory, prefix, entries) {
    const reader = directory.createReader();
    for (;;) {
      const batch = await new Promise((resolve, reject) => reader.readEntries(resolve, reject));
      if (!batch.length) return;
      for (const entry of batch) {
        const path = prefix + entry.name;
        if (entry.isDirectory) {
          entries.push({ path, file: null });
          await readTree(entry, path + "/", entries);
        } else {
          entries.push({ path, file: await new Promise((resolve, reject) => entry.file(resolve, reject)) });
        }
      }
    }
  }
  document.addEventListener("dragover", (event) => {
    event.preventDefault();
    stage.classList.add("dragging");
  });
  document.addEventListener("dragleave", () => stage.classList.remove("dragging"));
  document.addEventListener("drop", async (event) => {
    event.preventDefault();
    stage.classList.remove("dragging");
    const item = event.dataTransfer.items && event.dataTransfer.items[0];
    // Asked for at once: the drop's items are gone after the first wait.
    const handle = item && item.getAsFileSystemHandle ? item.getAsFileSystemHandle() : null;
    const entry = item && item.webkitGetAsEntry && item.webkitGetAsEntry();
    if (!entry || !entry.isDirectory) {
      status.textContent = "Drop a folder, not a file.";
      return;
    }
    const directory = handle && (await handle.catch(() => null));
    if (directory && directory.kind === "directory") return openHandle(directory);
    const entries = [];
    await readTree(entry, "", entries);
    openWorld(entry.name, entries);
  });

  // ---- Benchmark mode: ?benchmark=milliseconds ----
  function benchmarkMilliseconds() {
    return Number(params.get("benchmark")) || 0;
  }
  function benchmarkDone(results) {
    state.benchmark = results;
    status.textContent = `${results.framesPerSecond.toFixed(1)} frames/s; tile pass ${results.passMilliseconds.toFixed(3)} ms`;
  }

  return {
    state, createWindow, showWindow, present, active, nextWake, wake,
    nextFrameOrWake: () => Promise.race([nextFrame(), nextWake()]),
    openBox, errorLine, boxOpen: () => state.boxOpen, waitForStart, gameEnded, takeCloseRequest, benchmarkMilliseconds, benchmarkDone, openWorld,
    openHandle, withheldPicture, setHandle: (world, handle) => { worldHandles[world] = handle; }, decodeName, start, stopGame, withString,
    world: () => ({ number: lastWorld, folder: worldFolder(lastWorld), label: worldLabel(lastWorld),
                    handle: worldHandles[lastWorld] || null }),
  };
})();

var Module = {
  print: (text) => console.log(text),
  printErr: (text) => { console.error(text); QuarnbyPage.errorLine(text); },
  onAbort: (what) => { document.getElementById("status").textContent = "The game stopped: " + what; },
};
