// The new world's files: a small catalogue of tiles and the knight, drawn here in whole pixels
// (rectangles only, so that no edge is blended), and a map whose cells are all the first tile.
"use strict";

const QuarnbyStarter = (() => {
  const SIZE = 64;

  // A small fixed sequence, so that every new world gets the same pictures.
  function random(seed) {
    let state = seed >>> 0;
    return () => {
      state = (state * 1664525 + 1013904223) >>> 0;
      return state / 4294967296;
    };
  }
  function speckle(context, seed, colours, count, size) {
    const next = random(seed);
    for (let k = 0; k < count; k++) {
      context.fillStyle = colours[k % colours.length];
      context.fillRect(Math.floor(next() * (SIZE - size)), Math.floor(next() * (SIZE - size)), size, size);
    }
  }
  function grass(context) {
    context.fillStyle = "#4f9a3a";
    context.fillRect(0, 0, SIZE, SIZE);
    speckle(context, 7, ["#5fae45", "#3f8530", "#6cbb52"], 90, 2);
  }
  const TILES = [
    { name: "Grass", description: "Short meadow grass.", file: "grass.bmp", number: 1, passable: "passable", draw: grass },
    { name: "Water", description: "A still lake.", file: "water.bmp", number: 9, passable: "impassable",
      draw(context) {
        context.fillStyle = "#2f64b8";
        context.fillRect(0, 0, SIZE, SIZE);
        for (let y = 6; y < SIZE; y += 12)
          for (let x = (y / 6) % 2 ? 4 : 12; x < SIZE - 8; x += 20) {
            context.fillStyle = "#5c8ed8";
            context.fillRect(x, y, 8, 2);
          }
      } },
    { name: "Sand", description: "Dry sand.", file: "sand.bmp", number: 1, passable: "passable",
      draw(context) {
        context.fillStyle = "#d9c27a";
        context.fillRect(0, 0, SIZE, SIZE);
        speckle(context, 11, ["#c4ab62", "#e8d496"], 70, 2);
      } },
    { name: "Road", description: "A paved road.", file: "road.bmp", number: 1, passable: "passable",
      draw(context) {
        context.fillStyle = "#8c8c8c";
        context.fillRect(0, 0, SIZE, SIZE);
        context.fillStyle = "#6e6e6e";
        for (let y = 0; y < SIZE; y += 16) {
          context.fillRect(0, y, SIZE, 2);
          for (let x = (y / 16) % 2 ? 0 : 16; x < SIZE; x += 32) context.fillRect(x, y, 2, 16);
        }
      } },
    { name: "Tree", description: "A broad tree in the grass.", file: "tree.bmp", number: 9, passable: "impassable",
      draw(context) {
        grass(context);
        context.fillStyle = "#6b4423";
        context.fillRect(28, 40, 8, 18);
        context.fillStyle = "#24611f";
        context.fillRect(14, 12, 36, 30);
        context.fillRect(20, 6, 24, 42);
        context.fillStyle = "#2f7a28";
        context.fillRect(20, 14, 12, 10);
      } },
    { name: "Rocks", description: "Boulders in the grass.", file: "rocks.bmp", number: 9, passable: "impassable",
      draw(context) {
        grass(context);
        for (const [x, y, w, h] of [[10, 30, 22, 16], [34, 16, 20, 18], [30, 40, 16, 12]]) {
          context.fillStyle = "#7d7d78";
          context.fillRect(x, y, w, h);
          context.fillStyle = "#a3a39c";
          context.fillRect(x + 2, y + 2, w - 8, 4);
        }
      } },
  ];

  // The knight on magenta, the colour the game takes as transparent (its bottom-left pixel's).
  function knight(context) {
    context.fillStyle = "#ff00ff";
    context.fillRect(0, 0, SIZE, SIZE);
    const parts = [
      ["#b8bcc4", 24, 6, 16, 14],   // helmet
      ["#202020", 28, 12, 10, 3],   // visor
      ["#b8bcc4", 20, 22, 24, 20],  // body
      ["#c02828", 24, 24, 16, 16],  // tabard
      ["#f0d040", 30, 28, 4, 8],    // its cross
      ["#8a5a2b", 12, 24, 8, 18],   // shield
      ["#d8d8e0", 46, 10, 3, 30],   // sword
      ["#8a5a2b", 43, 36, 9, 3],    // its guard
      ["#585c64", 22, 42, 8, 16],   // legs
      ["#585c64", 34, 42, 8, 16],
      ["#303030", 20, 56, 10, 4],   // boots
      ["#303030", 34, 56, 10, 4],
    ];
    for (const [colour, x, y, w, h] of parts) {
      context.fillStyle = colour;
      context.fillRect(x, y, w, h);
    }
  }

  function picture(draw) {
    const canvas = document.createElement("canvas");
    canvas.width = canvas.height = SIZE;
    const context = canvas.getContext("2d");
    draw(context);
    return QuarnbyFiles.bmp24(SIZE, SIZE, context.getImageData(0, 0, SIZE, SIZE).data);
  }

  // [{path, bytes}] of a new world: Item.db, World.map and the pictures, line ends CR LF.
  function files() {
    const text = (lines) => new TextEncoder().encode(lines.map((line) => line + "\r\n").join(""));
    const records = TILES.flatMap((t) => [t.name, t.description, t.file, String(t.number), t.passable, ""]);
    const row = Array(11).fill("000").join(" ");
    return [
      { path: "Item.db", bytes: text(records) },
      { path: "World.map", bytes: text(Array(11).fill(row)) },
      { path: "graphic/knight.bmp", bytes: picture(knight) },
      ...TILES.map((t) => ({ path: "graphic/" + t.file, bytes: picture(t.draw) })),
    ];
  }

  return { files };
})();
