// The map editor: the world's 11 x 11 map drawn as the map picture draws it, a palette of the
// catalogue's entries, painting by click, drag or keyboard, undo and redo, the world's check
// beside the map, and World.map downloaded or saved. The map's bytes, their edits and the
// drawing and checking are the game's code (page_editor.cpp); this file is the page around it.
"use strict";

const QuarnbyEditor = (() => {
  const MAP_SIZE = 11, TILE = 64, FIELD_PITCH = 4;  // as the game reads World.map
  const editor = document.getElementById("editor");
  const canvas = document.getElementById("canvas");
  const palette = document.getElementById("palette");
  const cellsView = document.getElementById("cells");
  const picture = document.getElementById("map-picture");
  const problems = document.getElementById("problems");
  const summary = document.getElementById("check-summary");
  const editorStatus = document.getElementById("editor-status");
  const status = document.getElementById("status");

  const state = {
    open: false,
    entries: [],      // {number, name} of the catalogue, in order
    chosen: null,     // the entry that painting writes
    cursor: [0, 0],   // column, row of the keyboard's cell
    problems: [],     // {text, cell: [column, row] or null}
    checkStatus: null,
    refreshes: 0,     // map pictures drawn so far
  };
  let session = 0, sessionWorld = null;  // the game's editing session, and its world's number
  let map = { bytes: new Uint8Array(0), fileName: "World.map" };

  const call = (name, ...args) => Module["_" + name](...args);

  // ---- Called by the game's code ----
  function addEntry(number, nameBytes, rgba, width, height) {
    const name = QuarnbyPage.decodeName(nameBytes);
    const button = document.createElement("button");
    button.type = "button";
    button.setAttribute("aria-label", ("Tile " + number + " " + name).trim());
    button.setAttribute("aria-pressed", "false");
    button.dataset.number = number;
    const thumb = document.createElement("canvas");
    thumb.width = Math.max(1, width);
    thumb.height = Math.max(1, height);
    if (rgba) thumb.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
    const label = document.createElement("span");
    label.textContent = number + " " + name;
    button.append(thumb, label);
    button.addEventListener("click", () => choose(number));
    palette.append(button);
    state.entries.push({ number, name });
  }
  function showPicture(rgba, width, height) {
    const context = picture.getContext("2d");
    context.fillStyle = "#fff";
    context.fillRect(0, 0, picture.width, picture.height);
    if (width && height) context.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
    state.refreshes++;
  }
  function showCheck(text, checkStatus) {
    state.checkStatus = checkStatus;
    state.problems = [];
    problems.replaceChildren();
    const lines = text.split("\n").filter((line) => line !== "");
    for (const line of lines) {
      if (!/^.*?:\d+:\d+: (error|hint|warning|note): /.test(line)) {
        summary.textContent = line;
        continue;
      }
      const cell = cellOf(line);
      state.problems.push({ text: line, cell });
      const item = document.createElement("li");
      if (cell) {
        const button = document.createElement("button");
        button.type = "button";
        const where = document.createElement("span");
        where.className = "cell";
        where.textContent = "Cell " + cell[0] + ", " + cell[1] + ": ";
        button.append(where, line);
        button.addEventListener("click", () => select(cell[0], cell[1]));
        item.append(button);
      } else {
        item.textContent = line;
      }
      problems.append(item);
    }
  }
  function mapFile(bytes, fileName) {
    map = { bytes, fileName };
  }

  // The cell a problem is about: the one it names, or the map field its place points at.
  function cellOf(line) {
    const named = /cell \((\d+), (\d+)\)/.exec(line);
    if (named) return [Number(named[1]), Number(named[2])];
    const place = /^(.*?):(\d+):(\d+): /.exec(line);
    if (!place || place[1].toLowerCase() !== map.fileName.toLowerCase()) return null;
    const row = Number(place[2]) - 1, column = Math.floor((Number(place[3]) - 1) / FIELD_PITCH);
    return row < MAP_SIZE && column < MAP_SIZE ? [column, row] : null;
  }

  // ---- The map's cells ----
  const cells = [];
  for (let row = 0; row < MAP_SIZE; row++) {
    for (let column = 0; column < MAP_SIZE; column++) {
      const cell = document.createElement("button");
      cell.type = "button";
      cell.tabIndex = -1;
      cell.setAttribute("aria-label", "Cell " + column + ", " + row);
      cell.dataset.column = column;
      cell.dataset.row = row;
      cells.push(cell);
      cellsView.append(cell);
    }
  }
  const cellAt = (column, row) => cells[row * MAP_SIZE + column];

  function select(column, row, focus = true) {
    cellAt(...state.cursor).classList.remove("cursor");
    cellAt(...state.cursor).tabIndex = -1;
    state.cursor = [column, row];
    const cell = cellAt(column, row);
    cell.classList.add("cursor");
    cell.tabIndex = 0;
    if (focus) cell.focus();
  }

  function choose(number) {
    state.chosen = number;
    for (const button of palette.children) button.setAttribute("aria-pressed", String(Number(button.dataset.number) === number));
  }

  // ---- Painting ----
  let stroke = false;
  function paint(column, row) {
    if (state.chosen === null) {
      editorStatus.textContent = "Choose a tile to paint with first.";
      return;
    }
    if (call("quarnby_editor_paint", session, column, row, state.chosen)) refresh();
  }
  function beginStroke() {
    stroke = true;
    call("quarnby_editor_stroke", session, 1);
  }
  function endStroke() {
    if (!stroke) return;
    stroke = false;
    call("quarnby_editor_stroke", session, 0);
  }
  function step(what) {
    endStroke();
    if (call("quarnby_editor_step", session, what)) refresh();
  }
  function refresh() {
    call("quarnby_editor_send_map", session);
    call("quarnby_editor_refresh", session);
  }

  cellsView.addEventListener("pointerdown", (event) => {
    const cell = event.target.closest("#cells button");
    if (!cell || event.button !== 0) return;
    event.preventDefault();
    beginStroke();
    select(Number(cell.dataset.column), Number(cell.dataset.row));
    paint(Number(cell.dataset.column), Number(cell.dataset.row));
  });
  cellsView.addEventListener("pointerover", (event) => {
    const cell = event.target.closest("#cells button");
    if (!stroke || !cell) return;
    select(Number(cell.dataset.column), Number(cell.dataset.row), false);
    paint(Number(cell.dataset.column), Number(cell.dataset.row));
  });
  window.addEventListener("pointerup", endStroke);
  window.addEventListener("pointercancel", endStroke);
  // A click without a pointer's press (a screen reader's): paints that cell.
  cellsView.addEventListener("click", (event) => {
    const cell = event.target.closest("#cells button");
    if (!cell || event.detail !== 0) return;
    select(Number(cell.dataset.column), Number(cell.dataset.row));
    paint(Number(cell.dataset.column), Number(cell.dataset.row));
  });
  const MOVES = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  cellsView.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") {
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      event.preventDefault();
      paint(...state.cursor);
      return;
    }
    const move = MOVES[event.key];
    if (!move) return;
    event.preventDefault();
    const [column, row] = state.cursor;
    select(Math.min(MAP_SIZE - 1, Math.max(0, column + move[0])), Math.min(MAP_SIZE - 1, Math.max(0, row + move[1])));
  });
  document.addEventListener("keydown", (event) => {
    if (!state.open || !(event.ctrlKey || event.metaKey) || event.altKey) return;
    const key = event.key.toLowerCase();
    if (key === "z" && !event.shiftKey) step(1);
    else if ((key === "z" && event.shiftKey) || (key === "y" && !event.shiftKey)) step(2);
    else return;
    event.preventDefault();
  });
  document.getElementById("undo").addEventListener("click", () => step(1));
  document.getElementById("redo").addEventListener("click", () => step(2));

  // ---- Opening, playing, leaving ----
  function enter() {
    if (QuarnbyPage.boxOpen() || state.open) return;
    const world = QuarnbyPage.world();
    QuarnbyPage.stopGame();
    if (session && sessionWorld !== world.number) leave();
    if (!session) {
      palette.replaceChildren();
      state.entries = [];
      session = QuarnbyPage.withString(world.folder, (folder) => call("quarnby_editor_open", folder));
      if (!session) {
        status.textContent = "The map of " + world.label.toLowerCase() + " cannot be edited.";
        return;
      }
      sessionWorld = world.number;
      call("quarnby_editor_catalogue", session);
      if (state.chosen === null || !state.entries.some((entry) => entry.number === state.chosen))
        state.chosen = state.entries.length ? state.entries[0].number : null;
      if (state.chosen !== null) choose(state.chosen);
    }
    refresh();
    state.open = true;
    document.getElementById("start-again").hidden = true;  // Play takes its place
    canvas.hidden = true;
    editor.hidden = false;
    status.textContent = "Editing the map of " + world.label.replace(/^The /, "the ");
    editorStatus.textContent = "";
    select(...state.cursor);
  }
  function hideEditor() {
    endStroke();
    state.open = false;
    editor.hidden = true;
    canvas.hidden = false;
  }
  // Leaves the editor, and the edits of this world's session go too (another world).
  function leave() {
    hideEditor();
    if (session) call("quarnby_editor_close", session);
    session = 0;
    sessionWorld = null;
  }
  function play() {
    hideEditor();
    QuarnbyPage.start(sessionWorld);
  }
  document.getElementById("edit-map").addEventListener("click", enter);
  document.getElementById("play").addEventListener("click", play);

  // ---- Download and Save ----
  function download() {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([map.bytes], { type: "application/octet-stream" }));
    link.download = "World.map";
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
    editorStatus.textContent = "World.map downloaded.";
  }
  // Into the opened folder where the browser gave its directory handle, else a download.
  async function save() {
    const handle = QuarnbyPage.world().handle;
    if (!handle) return download();
    const name = map.fileName.split("/").pop();
    try {
      if (handle.queryPermission && (await handle.queryPermission({ mode: "readwrite" })) !== "granted" &&
          (await handle.requestPermission({ mode: "readwrite" })) !== "granted")
        throw new Error("the browser may not write to the folder");
      const file = await handle.getFileHandle(name, { create: true });
      const writable = await file.createWritable();
      await writable.write(map.bytes);
      await writable.close();
      editorStatus.textContent = name + " saved in the folder " + handle.name + ".";
    } catch (error) {
      editorStatus.textContent = name + " not saved (" + error.message + "); downloading it instead.";
      download();
    }
  }
  document.getElementById("download").addEventListener("click", download);
  document.getElementById("save").addEventListener("click", save);

  return { state, addEntry, showPicture, showCheck, mapFile, enter, leave, play, save, bytes: () => map.bytes };
})();
