// Files the map editor makes: tile pictures as 24-bit BMP (the form every BMP reader takes),
// pictures of any format the browser decodes turned into pixels, and a world as one .zip.
"use strict";

const QuarnbyFiles = (() => {
  // A picture file (PNG, JPEG, GIF, WebP, BMP...) as its pixels on white, as the game's back
  // buffer is: {width, height, rgba}. Throws with a sentence when the browser cannot read it.
  async function decodePicture(file) {
    let bitmap;
    try {
      bitmap = await createImageBitmap(file, { colorSpaceConversion: "none", premultiplyAlpha: "none" });
    } catch (error) {
      throw new Error("the browser cannot read \u201c" + file.name + "\u201d as a picture");
    }
    const canvas = document.createElement("canvas");
    canvas.width = bitmap.width;
    canvas.height = bitmap.height;
    const context = canvas.getContext("2d");
    context.fillStyle = "#fff";
    context.fillRect(0, 0, canvas.width, canvas.height);
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    return { width: canvas.width, height: canvas.height, rgba: context.getImageData(0, 0, canvas.width, canvas.height).data };
  }

  // Pixels (RGBA, top row first) as a 24-bit BMP file: rows bottom up, blue green red, each
  // row padded to four bytes.
  function bmp24(width, height, rgba) {
    const rowSize = Math.ceil((width * 3) / 4) * 4;
    const pixelBytes = rowSize * height;
    const bytes = new Uint8Array(54 + pixelBytes);
    const view = new DataView(bytes.buffer);
    bytes[0] = 0x42;
    bytes[1] = 0x4d;
    view.setUint32(2, bytes.length, true);
    view.setUint32(10, 54, true);
    view.setUint32(14, 40, true);
    view.setInt32(18, width, true);
    view.setInt32(22, height, true);
    view.setUint16(26, 1, true);
    view.setUint16(28, 24, true);
    view.setUint32(34, pixelBytes, true);
    view.setInt32(38, 2835, true);  // 72 dots per inch
    view.setInt32(42, 2835, true);
    for (let y = 0; y < height; y++) {
      let out = 54 + (height - 1 - y) * rowSize;
      for (let x = 0; x < width; x++) {
        const at = (y * width + x) * 4;
        bytes[out++] = rgba[at + 2];
        bytes[out++] = rgba[at + 1];
        bytes[out++] = rgba[at];
      }
    }
    return bytes;
  }

  const CRC_TABLE = (() => {
    const table = new Uint32Array(256);
    for (let n = 0; n < 256; n++) {
      let c = n;
      for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
      table[n] = c >>> 0;
    }
    return table;
  })();
  function crc32(bytes) {
    let crc = 0xffffffff;
    for (let i = 0; i < bytes.length; i++) crc = CRC_TABLE[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return (crc ^ 0xffffffff) >>> 0;
  }

  // Deflated by the browser's own compression stream; null where it has none.
  async function deflateRaw(bytes) {
    if (typeof CompressionStream === "undefined") return null;
    try {
      const stream = new Blob([bytes]).stream().pipeThrough(new CompressionStream("deflate-raw"));
      return new Uint8Array(await new Response(stream).arrayBuffer());
    } catch (error) {
      return null;  // a browser without "deflate-raw"
    }
  }

  // files: [{path: "graphic/a.bmp", bytes}] as one zip archive under the folder name, each
  // entry deflated where that makes it smaller, else stored. Names in UTF-8 (flag bit 11).
  async function zip(folder, files) {
    const parts = [], directory = [];
    let offset = 0;
    const now = new Date();
    const time = (now.getHours() << 11) | (now.getMinutes() << 5) | (now.getSeconds() >> 1);
    const date = ((now.getFullYear() - 1980) << 9) | ((now.getMonth() + 1) << 5) | now.getDate();
    for (const { path, bytes } of files) {
      const name = new TextEncoder().encode(folder + "/" + path);
      const deflated = await deflateRaw(bytes);
      const method = deflated && deflated.length < bytes.length ? 8 : 0;
      const data = method ? deflated : bytes;
      const crc = crc32(bytes);
      const header = (signature, extra) => {
        const h = new Uint8Array(extra + name.length);
        const v = new DataView(h.buffer);
        v.setUint32(0, signature, true);
        let at = 4;
        if (extra === 46) { v.setUint16(at, 20, true); at += 2; }  // made by: version 2.0
        v.setUint16(at, 20, true);                                  // needed: version 2.0
        v.setUint16(at + 2, 0x0800, true);
        v.setUint16(at + 4, method, true);
        v.setUint16(at + 6, time, true);
        v.setUint16(at + 8, date, true);
        v.setUint32(at + 10, crc, true);
        v.setUint32(at + 14, data.length, true);
        v.setUint32(at + 18, bytes.length, true);
        v.setUint16(at + 22, name.length, true);
        if (extra === 46) v.setUint32(42, offset, true);
        h.set(name, extra);
        return h;
      };
      const local = header(0x04034b50, 30);
      directory.push(header(0x02014b50, 46));
      parts.push(local, data);
      offset += local.length + data.length;
    }
    const size = directory.reduce((sum, h) => sum + h.length, 0);
    const end = new Uint8Array(22);
    const v = new DataView(end.buffer);
    v.setUint32(0, 0x06054b50, true);
    v.setUint16(8, files.length, true);
    v.setUint16(10, files.length, true);
    v.setUint32(12, size, true);
    v.setUint32(16, offset, true);
    return new Blob([...parts, ...directory, end], { type: "application/zip" });
  }

  function download(blob, name) {
    const link = document.createElement("a");
    link.href = URL.createObjectURL(blob);
    link.download = name;
    document.body.append(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(link.href), 10000);
  }

  return { decodePicture, bmp24, crc32, zip, download };
})();
