// The page's side of the game: the canvas, frames, activation, the message box, opening a
// world folder, and the figures the tests and the benchmark read back (QuarnbyPage.state).
"use strict";

const QuarnbyPage = (() => {
  const canvas = document.getElementById("canvas");
  const context = canvas.getContext("2d", { alpha: false });
  const status = document.getElementById("status");
  const startAgain = document.getElementById("start-again");
  const folderInput = document.getElementById("world-folder");
  const stage = document.getElementById("stage");
  const box = document.getElementById("box");
  const params = new URLSearchParams(location.search);

  const state = {
    frames: 0,           // presents to the canvas so far
    presentedAt: [],     // ms after the page began to load, of the first few presents
    boxes: [],           // every message box shown: {caption, text, icon}
    boxOpen: false,
    running: false,      // a game's message loop runs
    ended: 0,            // games ended so far
    worlds: 0,           // world folders opened so far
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
  function openBox(caption, text, stop) {
    state.boxes.push({ caption, text, icon: stop ? "stop" : "none" });
    document.getElementById("box-caption").textContent = caption;
    document.getElementById("box-text").textContent = text;
    document.getElementById("box-stop").hidden = !stop;
    dismissBox = () => {
      dismissBox = null;
      state.boxOpen = false;
      box.close();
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
    if (pendingWorld !== null) return takeStart();
    status.textContent = "The game has ended.";
    startAgain.hidden = false;
    startAgain.focus();
  }
  startAgain.addEventListener("click", () => start(lastWorld));

  // ---- Opening a world folder ----
  const worldNames = {};
  // entries: [{path: "graphic/a.bmp", file: File}], paths relative to the world folder.
  async function openWorld(name, entries) {
    if (state.boxOpen) return;
    const number = ++state.worlds;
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

  document.getElementById("open-folder").addEventListener("click", () => folderInput.click());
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
    const entry = item && item.webkitGetAsEntry && item.webkitGetAsEntry();
    if (!entry || !entry.isDirectory) {
      status.textContent = "Drop a folder, not a file.";
      return;
    }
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
    openBox, boxOpen: () => state.boxOpen, waitForStart, gameEnded, takeCloseRequest, benchmarkMilliseconds, benchmarkDone, openWorld,
  };
})();

var Module = {
  print: (text) => console.log(text),
  printErr: (text) => console.error(text),
  onAbort: (what) => { document.getElementById("status").textContent = "The game stopped: " + what; },
};
