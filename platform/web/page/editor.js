// The map editor: the world's 11 x 11 map drawn as the map picture draws it, a palette of the
// catalogue's entries, the tools (paint, pick, flood fill, rectangle), undo and redo, zoom and
// a grid, the world's check beside the map, and the catalogue's changes. The map's bytes,
// their edits, the catalogue's records and the drawing and checking are the game's code
// (page_editor.cpp); saving is in editor_save.js, the new world's files in editor_starter.js.
"use strict";

const QuarnbyEditor = (() => {
  const MAP_SIZE = 11, TILE = 64, FIELD_PITCH = 4, MAX_ENTRIES = 101;  // as the game reads the files
  const ZOOMS = [0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4];
  const $ = (id) => document.getElementById(id);
  const editor = $("editor"), canvas = $("canvas"), palette = $("palette"), cellsView = $("cells");
  const picture = $("map-picture"), problems = $("problems"), summary = $("check-summary");
  const editorStatus = $("editor-status"), status = $("status"), mapView = $("map-view"), mapZoom = $("map-zoom");
  const rectangle = $("rectangle");

  const state = {
    open: false,
    entries: [],      // {number, name, picture, failure} of the catalogue, in order
    chosen: null,     // the entry that the tools write
    tool: "paint",    // paint, pick, fill or rect
    cursor: [0, 0],   // column, row of the keyboard's cell
    cells: [],        // the entry each cell names by the game's reading, -1 for none
    problems: [],     // {text, cell: [column, row] or null, entry: number or null}
    checkStatus: null,
    refreshes: 0,     // map pictures drawn so far
    zoom: 1,
    fit: true,        // the zoom follows the map's box
    grid: false,
  };
  let session = 0, sessionWorld = null;  // the game's editing session, and its world's number
  let map = { bytes: new Uint8Array(0), fileName: "World.map" };

  const call = (name, ...args) => Module["_" + name](...args);

  // ---- Called by the game's code ----
  function addEntry(number, nameBytes, pictureBytes, rgba, width, height, failure) {
    const name = QuarnbyPage.decodeName(nameBytes), pictureName = QuarnbyPage.decodeName(pictureBytes);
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
    label.className = "label";
    const title = document.createElement("span");
    title.textContent = number + " " + name;
    const file = document.createElement("small");
    file.textContent = pictureName || "no picture";
    label.append(title, file);
    button.append(thumb, label);
    if (failure) {
      button.classList.add("broken");
      button.title = "Its picture graphic\\" + pictureName + " cannot be drawn: " + failure;
    } else {
      button.title = name + " (graphic\\" + pictureName + ")";
    }
    button.addEventListener("click", () => choose(number));
    palette.append(button);
    state.entries.push({ number, name, picture: pictureName, failure: failure || null });
  }
  function showPicture(rgba, width, height) {
    const context = picture.getContext("2d");
    context.fillStyle = "#fff";
    context.fillRect(0, 0, picture.width, picture.height);
    if (width && height) context.putImageData(new ImageData(new Uint8ClampedArray(rgba.buffer), width, height), 0, 0);
    state.refreshes++;
  }
  function problemItem(text, where, onChoose) {
    const item = document.createElement("li");
    if (!onChoose) {
      item.textContent = text;
      return item;
    }
    const button = document.createElement("button");
    button.type = "button";
    const place = document.createElement("span");
    place.className = "cell";
    place.textContent = where;
    button.append(place, text);
    button.addEventListener("click", onChoose);
    item.append(button);
    return item;
  }
  function showCheck(text, checkStatus) {
    state.checkStatus = checkStatus;
    state.problems = [];
    problems.replaceChildren();
    summary.textContent = "";
    for (const line of text.split("\n").filter((l) => l !== "")) {
      if (!/^.*?:\d+:\d+: (error|hint|warning|note): /.test(line)) {
        summary.textContent = line;
        continue;
      }
      const cells = cellsOf(line);
      const cell = cells.length ? cells[0] : null;
      state.problems.push({ text: line, cell, cells, entry: null });
      const more = cells.length > 1 ? " and " + (cells.length - 1) + " more" : "";
      problems.append(problemItem(line, cell && "Cell " + cell[0] + ", " + cell[1] + more + ": ",
                                  cell && (() => select(cell[0], cell[1]))));
    }
    // The palette's pictures that cannot be drawn, used on the map or not.
    for (const entry of state.entries) {
      if (!entry.failure) continue;
      const line = "Tile " + entry.number + " \u201c" + entry.name + "\u201d: its picture graphic\\" + entry.picture +
        " cannot be drawn: " + entry.failure;
      state.problems.push({ text: line, cell: null, cells: [], entry: entry.number });
      problems.append(problemItem(line, "", () => choose(entry.number)));
    }
  }
  function mapFile(bytes, fileName, cells) {
    map = { bytes, fileName };
    state.cells = cells;
    QuarnbySave.changed();
  }
  function refused(why) {
    lastRefusal = why;
  }
  let lastRefusal = "";

  // The cells a problem is about: those it names after "cell" or "cells" (a picture that fails
  // is one line for every cell that uses it), or the map field its place points at.
  function cellsOf(line) {
    const at = line.search(/\bcells?\b/);
    if (at >= 0) {
      const named = [...line.slice(at).matchAll(/\((\d+), (\d+)\)/g)].map((m) => [Number(m[1]), Number(m[2])]);
      if (named.length) return named;
    }
    const place = /^(.*?):(\d+):(\d+): /.exec(line);
    if (!place || place[1].toLowerCase() !== map.fileName.toLowerCase()) return [];
    const row = Number(place[2]) - 1, column = Math.floor((Number(place[3]) - 1) / FIELD_PITCH);
    return row < MAP_SIZE && column < MAP_SIZE ? [[column, row]] : [];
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
    if (focus) cell.focus({ preventScroll: true });
  }

  function choose(number) {
    state.chosen = number;
    for (const button of palette.children) button.setAttribute("aria-pressed", String(Number(button.dataset.number) === number));
    const entry = state.entries.find((e) => e.number === number);
    $("chosen").textContent = entry ? entry.number + " " + entry.name : "none";
    const chosenButton = palette.querySelector('[aria-pressed="true"]');
    if (chosenButton) chosenButton.scrollIntoView({ block: "nearest" });
  }

  // ---- The tools ----
  let previousTool = "paint";
  function useTool(tool) {
    if (tool === "pick" && state.tool !== "pick") previousTool = state.tool;
    state.tool = tool;
    for (const button of document.querySelectorAll("#tools [data-tool]"))
      button.setAttribute("aria-pressed", String(button.dataset.tool === tool));
    cellsView.dataset.tool = tool;
  }
  function needsEntry() {
    if (state.chosen !== null) return false;
    editorStatus.textContent = "Choose a tile to paint with first.";
    return true;
  }
  // Paints cells (each [column, row]) as one step of undo.
  function paintCells(list) {
    if (needsEntry()) return;
    call("quarnby_editor_stroke", session, 1);
    let changed = false;
    for (const [column, row] of list) changed = call("quarnby_editor_paint", session, column, row, state.chosen) || changed;
    call("quarnby_editor_stroke", session, 0);
    if (changed) refresh();
  }
  function pick(column, row) {
    const entry = state.cells[row * MAP_SIZE + column];
    if (entry === undefined || entry < 0 || !state.entries.some((e) => e.number === entry)) {
      editorStatus.textContent = "Cell " + column + ", " + row + " names no tile of the catalogue.";
    } else {
      choose(entry);
      editorStatus.textContent = "Picked tile " + entry + " from cell " + column + ", " + row + ".";
    }
    if (state.tool === "pick") useTool(previousTool);
  }
  // The cells joined to (column, row) through sides that name the same entry.
  function floodCells(column, row) {
    const target = state.cells[row * MAP_SIZE + column];
    const seen = new Set([row * MAP_SIZE + column]), found = [], queue = [[column, row]];
    while (queue.length) {
      const [c, r] = queue.pop();
      found.push([c, r]);
      for (const [dc, dr] of [[1, 0], [-1, 0], [0, 1], [0, -1]]) {
        const nc = c + dc, nr = r + dr, index = nr * MAP_SIZE + nc;
        if (nc < 0 || nr < 0 || nc >= MAP_SIZE || nr >= MAP_SIZE || seen.has(index) || state.cells[index] !== target) continue;
        seen.add(index);
        queue.push([nc, nr]);
      }
    }
    return found;
  }
  function rectangleCells([c0, r0], [c1, r1]) {
    const list = [];
    for (let r = Math.min(r0, r1); r <= Math.max(r0, r1); r++)
      for (let c = Math.min(c0, c1); c <= Math.max(c0, c1); c++) list.push([c, r]);
    return list;
  }

  // ---- Painting by pointer: only a press that began on the map, only the cells it crosses ----
  let stroke = null;  // {tool, last: [column, row], start} while a press that began on the map lasts
  function cellFromPoint(x, y) {
    const box = cellsView.getBoundingClientRect();
    const column = Math.floor(((x - box.left) / box.width) * MAP_SIZE), row = Math.floor(((y - box.top) / box.height) * MAP_SIZE);
    return column >= 0 && row >= 0 && column < MAP_SIZE && row < MAP_SIZE ? [column, row] : null;
  }
  // The cells on the way from one to the other, in order, the first left out.
  function cellsBetween([c0, r0], [c1, r1]) {
    const steps = Math.max(Math.abs(c1 - c0), Math.abs(r1 - r0)), list = [];
    for (let k = 1; k <= steps; k++) list.push([Math.round(c0 + ((c1 - c0) * k) / steps), Math.round(r0 + ((r1 - r0) * k) / steps)]);
    return list;
  }
  function showRectangle(from, to) {
    rectangle.hidden = !from;
    if (!from) return;
    const size = TILE * state.zoom;
    rectangle.style.left = Math.min(from[0], to[0]) * size + "px";
    rectangle.style.top = Math.min(from[1], to[1]) * size + "px";
    rectangle.style.width = (Math.abs(from[0] - to[0]) + 1) * size + "px";
    rectangle.style.height = (Math.abs(from[1] - to[1]) + 1) * size + "px";
  }
  function endStroke() {
    if (!stroke) return;
    const ended = stroke;
    stroke = null;
    if (ended.tool === "paint") {
      call("quarnby_editor_stroke", session, 0);
    } else if (ended.tool === "rect") {
      showRectangle(null);
      paintCells(rectangleCells(ended.start, ended.last));
    }
  }
  cellsView.addEventListener("pointerdown", (event) => {
    const at = cellFromPoint(event.clientX, event.clientY);
    if (!at || (event.button !== 0 && event.button !== 2)) return;
    event.preventDefault();
    select(...at);
    if (event.button === 2 || event.altKey || state.tool === "pick") return pick(...at);
    if (state.tool === "fill") return paintCells(floodCells(...at));
    if (needsEntry()) return;
    cellsView.setPointerCapture(event.pointerId);
    stroke = { tool: state.tool, start: at, last: at };
    if (state.tool === "rect") return showRectangle(at, at);
    call("quarnby_editor_stroke", session, 1);
    if (call("quarnby_editor_paint", session, at[0], at[1], state.chosen)) refresh();
  });
  cellsView.addEventListener("pointermove", (event) => {
    if (!stroke || !(event.buttons & 1)) return;
    const at = cellFromPoint(event.clientX, event.clientY);
    if (!at || (at[0] === stroke.last[0] && at[1] === stroke.last[1])) return;
    if (stroke.tool === "rect") {
      stroke.last = at;
      return showRectangle(stroke.start, at);
    }
    let changed = false;
    for (const [column, row] of cellsBetween(stroke.last, at))
      changed = call("quarnby_editor_paint", session, column, row, state.chosen) || changed;
    stroke.last = at;
    select(...at, false);
    if (changed) refresh();
  });
  cellsView.addEventListener("pointerup", endStroke);
  cellsView.addEventListener("pointercancel", () => {
    if (stroke && stroke.tool === "rect") {
      showRectangle(null);  // a rectangle not let go of paints nothing
      stroke = null;
    }
    endStroke();
  });
  cellsView.addEventListener("contextmenu", (event) => event.preventDefault());
  // A click without a pointer's press (a screen reader's): the tool on that cell.
  cellsView.addEventListener("click", (event) => {
    const cell = event.target.closest("#cells button");
    if (!cell || event.detail !== 0) return;
    select(Number(cell.dataset.column), Number(cell.dataset.row));
    applyAtCursor();
  });

  // ---- The keyboard ----
  let keyboardCorner = null;  // the rectangle's first corner, set by Enter
  function applyAtCursor() {
    const at = state.cursor;
    if (state.tool === "pick") return pick(...at);
    if (state.tool === "fill") return paintCells(floodCells(...at));
    if (state.tool === "rect") {
      if (!keyboardCorner) {
        keyboardCorner = at.slice();
        showRectangle(at, at);
        editorStatus.textContent = "Move to the opposite corner and press Enter.";
        return;
      }
      const from = keyboardCorner;
      keyboardCorner = null;
      showRectangle(null);
      return paintCells(rectangleCells(from, at));
    }
    paintCells([at]);
  }
  const MOVES = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
  cellsView.addEventListener("keydown", (event) => {
    if (event.key === "Enter" || event.key === " ") {
      if (event.ctrlKey || event.altKey || event.metaKey) return;
      event.preventDefault();
      applyAtCursor();
      return;
    }
    const move = MOVES[event.key];
    if (!move) return;
    event.preventDefault();
    const [column, row] = state.cursor;
    select(Math.min(MAP_SIZE - 1, Math.max(0, column + move[0])), Math.min(MAP_SIZE - 1, Math.max(0, row + move[1])));
    if (keyboardCorner) showRectangle(keyboardCorner, state.cursor);
  });
  const TOOL_KEYS = { p: "paint", i: "pick", f: "fill", r: "rect" };
  document.addEventListener("keydown", (event) => {
    if (!state.open || document.querySelector("dialog[open]")) return;
    if (event.target.closest && event.target.closest("input, textarea, select")) return;
    const key = event.key.toLowerCase();
    if ((event.ctrlKey || event.metaKey) && !event.altKey) {
      if (key === "z" && !event.shiftKey) step(1);
      else if ((key === "z" && event.shiftKey) || (key === "y" && !event.shiftKey)) step(2);
      else return;
    } else if (event.ctrlKey || event.metaKey || event.altKey) {
      return;
    } else if (TOOL_KEYS[key]) {
      keyboardCorner = null;
      showRectangle(null);
      useTool(TOOL_KEYS[key]);
    } else if (key === "g") {
      setGrid(!state.grid);
    } else if (key === "+" || key === "=") {
      zoomBy(1);
    } else if (key === "-") {
      zoomBy(-1);
    } else if (key === "0") {
      fitZoom();
    } else {
      return;
    }
    event.preventDefault();
  });
  for (const button of document.querySelectorAll("#tools [data-tool]"))
    button.addEventListener("click", () => useTool(button.dataset.tool));

  // ---- Undo and redo ----
  function step(what) {
    // An undo while the button is still down ends the stroke: the next paint is a step of its own.
    if (stroke) {
      if (stroke.tool === "paint") call("quarnby_editor_stroke", session, 0);
      showRectangle(null);
      stroke = null;
    }
    if (call("quarnby_editor_step", session, what)) refresh();
  }
  function refresh() {
    call("quarnby_editor_send_map", session);
    call("quarnby_editor_refresh", session);
  }
  $("undo").addEventListener("click", () => step(1));
  $("redo").addEventListener("click", () => step(2));

  // ---- Zoom and grid ----
  function setZoom(zoom, fit = false) {
    state.zoom = zoom;
    state.fit = fit;
    mapZoom.style.setProperty("--cell", TILE * zoom + "px");
    $("zoom-level").textContent = Math.round(zoom * 100) + "%";
  }
  function fitZoom() {
    const room = Math.min(mapView.clientWidth, mapView.clientHeight);
    setZoom(room > 0 ? Math.max(0.1, Math.floor((room / (TILE * MAP_SIZE)) * 100) / 100) : 1, true);
  }
  function zoomBy(direction) {
    const next = direction > 0 ? ZOOMS.find((z) => z > state.zoom + 1e-6) : [...ZOOMS].reverse().find((z) => z < state.zoom - 1e-6);
    if (next) setZoom(next);
  }
  function setGrid(on) {
    state.grid = on;
    cellsView.classList.toggle("grid", on);
    $("grid").setAttribute("aria-pressed", String(on));
  }
  mapView.addEventListener("wheel", (event) => {
    if (!event.ctrlKey) return;
    event.preventDefault();
    zoomBy(event.deltaY < 0 ? 1 : -1);
  }, { passive: false });
  $("zoom-in").addEventListener("click", () => zoomBy(1));
  $("zoom-out").addEventListener("click", () => zoomBy(-1));
  $("zoom-fit").addEventListener("click", fitZoom);
  $("grid").addEventListener("click", () => setGrid(!state.grid));
  window.addEventListener("resize", () => state.open && state.fit && fitZoom());

  // ---- Opening, playing, leaving ----
  function loadCatalogue() {
    palette.replaceChildren();
    state.entries = [];
    call("quarnby_editor_catalogue", session);
    if (state.chosen === null || !state.entries.some((entry) => entry.number === state.chosen))
      state.chosen = state.entries.length ? state.entries[0].number : null;
    choose(state.chosen);
    const full = state.entries.length >= MAX_ENTRIES;
    $("add-tile").disabled = full;
    $("catalogue-note").textContent = full
      ? "The catalogue is full: it holds entries 0 to 100, the most the game reads."
      : state.entries.length + " of 101 entries (0 to 100).";
  }
  function enter() {
    if (QuarnbyPage.boxOpen() || state.open) return;
    const world = QuarnbyPage.world();
    QuarnbyPage.stopGame();
    if (session && sessionWorld !== world.number) leave();
    if (!session) {
      session = QuarnbyPage.withString(world.folder, (folder) => call("quarnby_editor_open", folder));
      if (!session) {
        status.textContent = "The map of " + world.label.toLowerCase() + " cannot be edited.";
        return;
      }
      sessionWorld = world.number;
      QuarnbySave.opened(world);
      loadCatalogue();
    }
    state.open = true;
    $("start-again").hidden = true;  // Play takes its place
    canvas.hidden = true;
    editor.hidden = false;
    refresh();
    if (state.fit) fitZoom();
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
  $("edit-map").addEventListener("click", enter);
  $("play").addEventListener("click", play);

  // ---- The catalogue's changes ----
  // Each returns "" when made, else why not.
  function addTile(name, pictureName) {
    lastRefusal = "";
    const done = QuarnbyPage.withString(name, (n) => QuarnbyPage.withString(pictureName, (p) => call("quarnby_editor_add_entry", session, n, p)));
    if (!done) return lastRefusal || "the catalogue could not be changed";
    loadCatalogue();
    choose(state.entries[state.entries.length - 1].number);
    refresh();
    return "";
  }
  function setLine(entry, line, text) {
    lastRefusal = "";
    const done = QuarnbyPage.withString(text, (t) => call("quarnby_editor_set_line", session, entry, line, t));
    if (!done) return lastRefusal || "the catalogue could not be changed";
    loadCatalogue();
    refresh();
    return "";
  }
  // After a picture file of the world changed: the palette and the map picture drawn again.
  function picturesChanged() {
    loadCatalogue();
    refresh();
  }

  return {
    state, addEntry, showPicture, showCheck, mapFile, refused, fileWritten: (name) => QuarnbySave.written(name),
    enter, leave, play, addTile, setLine, picturesChanged, choose,
    bytes: () => map.bytes, mapName: () => map.fileName, session: () => session,
  };
})();
