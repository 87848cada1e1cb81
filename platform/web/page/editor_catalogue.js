// The catalogue's changes in the editor: a tile added from a picture file, an entry renamed,
// an entry's picture replaced. Pictures are written as 24-bit BMP under graphic/ in the page's
// copy of the world; the records are changed by the game's code, every other byte kept.
"use strict";

const QuarnbyCatalogue = (() => {
  const $ = (id) => document.getElementById(id);
  const form = $("tile-form"), nameInput = $("tile-name"), fileInput = $("tile-file"), formError = $("tile-form-error");
  const pictureInput = $("picture-file"), editorStatus = $("editor-status");
  let mode = null;  // what the chosen picture file is for: "add" or "replace"

  const folder = () => QuarnbyPage.world().folder;
  function graphicFiles() {
    const path = folder() + "/graphic";
    return Module.FS.analyzePath(path).exists ? Module.FS.readdir(path).filter((n) => n !== "." && n !== "..") : [];
  }
  function checkName(name) {
    if (!name) return "Give the tile a name.";
    if (/[\r\n\x1a]/.test(name)) return "A name is one line.";
    return "";
  }
  // The picture's file name as written, or why it cannot be.
  function pictureName(text) {
    let name = text.trim();
    if (!/\.bmp$/i.test(name)) name += ".bmp";
    if (name === ".bmp") return { error: "Give the picture a file name." };
    if (/[\\/:*?"<>|\x00-\x1f]/.test(name)) return { error: "A file name cannot hold \\ / : * ? \" < > | or control characters." };
    const lower = name.toLowerCase();
    const clash = graphicFiles().find((n) => n.toLowerCase() === lower) ||
      QuarnbyEditor.state.entries.map((e) => e.picture).find((n) => n.toLowerCase() === lower);
    if (clash !== undefined)
      return { error: "The world already has a picture \u201c" + clash + "\u201d: the game does not tell names apart by letter case. Choose another name." };
    return { name };
  }
  // A free file name made from text: "moss.bmp", else "moss_2.bmp" and on.
  function freeName(text) {
    const base = text.replace(/\.[^.]*$/, "").toLowerCase().replace(/[^a-z0-9_-]+/g, "_").replace(/^_+|_+$/g, "") || "tile";
    for (let k = 1; ; k++) {
      const candidate = base + (k === 1 ? "" : "_" + k) + ".bmp";
      if (!pictureName(candidate).error) return candidate;
    }
  }

  // Shows the form; resolves with {name, file} when OK is chosen and the fields are good.
  let answer = null;
  function ask(caption, fields, pixels) {
    $("tile-form-caption").textContent = caption;
    nameInput.value = fields.name;
    fileInput.value = fields.file || "";
    $("tile-file-row").hidden = fields.file === undefined;
    formError.textContent = "";
    const preview = $("tile-form-picture");
    preview.hidden = !pixels;
    if (pixels) {
      preview.width = pixels.width;
      preview.height = pixels.height;
      preview.getContext("2d").putImageData(new ImageData(new Uint8ClampedArray(pixels.rgba), pixels.width, pixels.height), 0, 0);
    }
    form.showModal();
    nameInput.focus();
    nameInput.select();
    return new Promise((resolve) => { answer = { resolve, withFile: fields.file !== undefined }; });
  }
  function finish(result) {
    const pending = answer;
    answer = null;
    form.close();
    if (pending) pending.resolve(result);
  }
  $("tile-form-ok").addEventListener("click", (event) => {
    event.preventDefault();
    const name = nameInput.value.trim();
    let error = checkName(name), file;
    if (!error && answer.withFile) ({ name: file, error = "" } = pictureName(fileInput.value));
    if (error) {
      formError.textContent = error;
      return;
    }
    finish({ name, file });
  });
  $("tile-form-cancel").addEventListener("click", (event) => {
    event.preventDefault();
    finish(null);
  });
  form.addEventListener("cancel", (event) => {
    event.preventDefault();
    finish(null);
  });

  function writePicture(file, pixels) {
    const graphic = folder() + "/graphic";
    if (!Module.FS.analyzePath(graphic).exists) Module.FS.mkdir(graphic);
    Module.FS.writeFile(graphic + "/" + file, QuarnbyFiles.bmp24(pixels.width, pixels.height, pixels.rgba));
    QuarnbySave.written("graphic/" + file);
  }

  async function addFrom(file, pixels) {
    const base = file.name.replace(/\.[^.]*$/, "");
    const fields = await ask("Add a tile", { name: base.charAt(0).toUpperCase() + base.slice(1), file: freeName(base) }, pixels);
    if (!fields) return;
    writePicture(fields.file, pixels);
    const why = QuarnbyEditor.addTile(fields.name, fields.file);
    const added = QuarnbyEditor.state.entries.length - 1;
    editorStatus.textContent = why ? "The tile was not added: " + why + "."
      : "Tile " + added + " \u201c" + fields.name + "\u201d added, its picture graphic\\" + fields.file + ".";
  }
  // The entry's own picture file is written over when no other entry names it; else the
  // picture gets a new file of its own.
  function replaceFor(entry, pixels) {
    const lower = entry.picture.toLowerCase();
    const shared = QuarnbyEditor.state.entries.filter((e) => e.picture.toLowerCase() === lower).length > 1;
    const own = graphicFiles().find((n) => n.toLowerCase() === lower);
    if (own && !shared && /\.bmp$/i.test(own)) {
      writePicture(own, pixels);
      QuarnbyEditor.picturesChanged();
      editorStatus.textContent = "The picture graphic\\" + own + " of tile " + entry.number + " replaced.";
      return;
    }
    const file = freeName(entry.picture || entry.name);
    writePicture(file, pixels);
    const why = QuarnbyEditor.setLine(entry.number, 2, file);
    editorStatus.textContent = why ? "The picture was not replaced: " + why + "."
      : "Tile " + entry.number + " now has the picture graphic\\" + file + ".";
  }

  function chosenEntry() {
    const entry = QuarnbyEditor.state.entries.find((e) => e.number === QuarnbyEditor.state.chosen);
    if (!entry) editorStatus.textContent = "Choose a tile first.";
    return entry;
  }
  $("add-tile").addEventListener("click", () => {
    mode = "add";
    pictureInput.click();
  });
  $("replace-picture").addEventListener("click", () => {
    if (!chosenEntry()) return;
    mode = "replace";
    pictureInput.click();
  });
  $("rename-tile").addEventListener("click", async () => {
    const entry = chosenEntry();
    if (!entry) return;
    const fields = await ask("Rename tile " + entry.number, { name: entry.name });
    if (!fields) return;
    const why = QuarnbyEditor.setLine(entry.number, 0, fields.name);
    editorStatus.textContent = why ? "Not renamed: " + why + "." : "Tile " + entry.number + " is called \u201c" + fields.name + "\u201d.";
  });
  pictureInput.addEventListener("change", async () => {
    const file = pictureInput.files[0];
    pictureInput.value = "";
    if (!file) return;
    let pixels;
    try {
      pixels = await QuarnbyFiles.decodePicture(file);
    } catch (error) {
      editorStatus.textContent = "Not used: " + error.message + ".";
      return;
    }
    if (mode === "add") return addFrom(file, pixels);
    const entry = chosenEntry();
    if (entry) replaceFor(entry, pixels);
  });

  return { pictureName, freeName };
})();
