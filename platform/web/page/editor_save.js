// Saving the edited world: into its folder through the folder's directory handle where the
// browser gave one (each file written to a swap file that replaces it when closed), else the
// whole world as one .zip download. Also the mark of unsaved changes and the questions before
// they would be lost.
"use strict";

const QuarnbySave = (() => {
  const $ = (id) => document.getElementById(id);
  const editorStatus = $("editor-status"), mark = $("unsaved");
  const newWorlds = new Set();  // worlds made in the page, saved whole the first time
  const granted = new WeakSet();  // handles the browser lets the page write to
  let world = null;       // {number, folder, label, handle} of the editor's session
  let savedMap = null;    // the map's bytes as last saved (or opened)
  const written = new Set();  // other files of the world changed since, by path in the folder

  const sameBytes = (a, b) => a.length === b.length && a.every((v, i) => v === b[i]);
  function unsaved() {
    if (!world) return false;
    return newWorlds.has(world.number) || written.size > 0 || (savedMap !== null && !sameBytes(savedMap, QuarnbyEditor.bytes()));
  }
  function changed() {
    mark.hidden = !unsaved();
  }
  function opened(w) {
    world = w;
    savedMap = QuarnbyEditor.bytes();
    written.clear();
    changed();
  }
  function noteWritten(name) {
    if (!world || name.toLowerCase() === QuarnbyEditor.mapName().toLowerCase()) return changed();
    written.add(name);
    changed();
  }
  // True when nothing unsaved would be lost, or the map maker lets it go.
  function mayLeave() {
    return !unsaved() || window.confirm("The world has unsaved changes. Leave them and go on?");
  }
  window.addEventListener("beforeunload", (event) => {
    if (!unsaved()) return;
    event.preventDefault();
    event.returnValue = "";
  });

  // Every file of the world in the page's copy, by path in the folder.
  function allFiles(folder = world.folder, prefix = "", files = []) {
    for (const name of Module.FS.readdir(folder)) {
      if (name === "." || name === "..") continue;
      const path = folder + "/" + name;
      if (Module.FS.isDir(Module.FS.stat(path).mode)) allFiles(path, prefix + name + "/", files);
      else files.push(prefix + name);
    }
    return files;
  }
  const read = (path) => Module.FS.readFile(world.folder + "/" + path);

  async function writeInto(directory, path, bytes) {
    const parts = path.split("/");
    for (const part of parts.slice(0, -1)) directory = await directory.getDirectoryHandle(part, { create: true });
    const file = await directory.getFileHandle(parts[parts.length - 1], { create: true });
    const writable = await file.createWritable();  // a swap file, put in the file's place by close()
    await writable.write(bytes);
    await writable.close();
  }
  async function mayWrite(handle) {
    if (granted.has(handle) || !handle.queryPermission) return true;
    if ((await handle.queryPermission({ mode: "readwrite" })) === "granted" ||
        (await handle.requestPermission({ mode: "readwrite" })) === "granted") {
      granted.add(handle);
      return true;
    }
    return false;
  }

  // The changed files (a new world: all of them) into the folder of handle.
  async function saveInto(handle) {
    const whole = newWorlds.has(world.number);
    const paths = whole ? allFiles() : [...written];
    const mapName = QuarnbyEditor.mapName();
    if (!whole && !sameBytes(savedMap, QuarnbyEditor.bytes())) paths.unshift(mapName);
    try {
      if (!(await mayWrite(handle))) throw new Error("the browser may not write to the folder");
      if (whole) {
        for await (const _ of handle.keys()) throw new Error("the folder is not empty; choose an empty one");
      }
      for (const path of paths) await writeInto(handle, path, read(path));
    } catch (error) {
      editorStatus.textContent = "Not saved: " + error.message + ".";
      return false;
    }
    QuarnbyPage.setHandle(world.number, handle);
    world.handle = handle;
    newWorlds.delete(world.number);
    savedMap = QuarnbyEditor.bytes();
    written.clear();
    changed();
    editorStatus.textContent = paths.length
      ? "Saved " + paths.length + (paths.length === 1 ? " file" : " files") + " in the folder " + handle.name + "."
      : "Nothing to save: the folder holds the world as it is.";
    return true;
  }
  async function save() {
    if (world.handle) return saveInto(world.handle);
    if (newWorlds.has(world.number) && window.showDirectoryPicker) {
      let handle;
      try {
        handle = await window.showDirectoryPicker({ id: "quarnby-world", mode: "readwrite" });
      } catch (error) {
        return false;  // no folder chosen
      }
      return saveInto(handle);
    }
    editorStatus.textContent = (window.showDirectoryPicker
      ? "The page may read but not write this folder, as it came through the file chooser or a drop"
      : "This browser lets the page read folders but not write to them") +
      ", so nothing was saved: \u201cDownload .zip\u201d gives the whole world to unpack in its place.";
    $("download-zip").focus();
    return false;
  }
  async function downloadZip() {
    const name = (world.label.match(/\u201c(.*)\u201d/) || [null, "world"])[1];
    const files = allFiles().map((path) => ({ path, bytes: read(path) }));
    QuarnbyFiles.download(await QuarnbyFiles.zip(name, files), name + ".zip");
    editorStatus.textContent = "The whole world (" + files.length + " files) downloaded as " + name + ".zip.";
  }
  function downloadMap() {
    QuarnbyFiles.download(new Blob([QuarnbyEditor.bytes()], { type: "application/octet-stream" }), "World.map");
    editorStatus.textContent = "World.map downloaded.";
  }
  $("save").addEventListener("click", save);
  $("download-zip").addEventListener("click", downloadZip);
  $("download").addEventListener("click", downloadMap);

  // A new world: the starter files opened as a world of their own, then edited.
  async function newWorld() {
    if (!mayLeave()) return;
    const entries = QuarnbyStarter.files().map(({ path, bytes }) => ({ path, file: new File([bytes], path.split("/").pop()) }));
    entries.unshift({ path: "graphic", file: null });
    const number = await QuarnbyPage.openWorld("New world", entries, null, true);
    newWorlds.add(number);
    // The game starts in it first, as in any world opened; the editor then takes its place.
    const started = () => QuarnbyPage.world().number === number && QuarnbyPage.state.running;
    while (!started()) await new Promise((resolve) => setTimeout(resolve, 20));
    QuarnbyEditor.enter();
  }
  $("new-world").addEventListener("click", newWorld);

  return { unsaved, changed, opened, written: noteWritten, mayLeave, save, saveInto, downloadZip, newWorld, allFiles };
})();
