// The whole art as a palette PNG, made in a worker so that the page stays responsive: the rows
// are drawn and packed by the module a screenful at a time (the page starts this script as the
// export's worker, which loads the module's script, toolkit.js) and compressed as they come, in
// pieces on several more workers at once (this script started again, with the small module
// final_block.wasm beside it), each piece handed back as a Blob of its PNG chunk, so the memory
// needed doesn't grow with the art's pixels (the browser keeps a Blob's bytes out of the page's
// process).
(() => {
  'use strict';

  // CRC-32 four bytes a step: table k holds the CRC of a byte followed by k zero bytes.
  const crcTables = new Int32Array(4 * 256);
  for (let n = 0; n < 256; ++n) {
    let c = n;
    for (let k = 0; k < 8; ++k) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    crcTables[n] = c;
  }
  for (let i = 256; i < crcTables.length; ++i) crcTables[i] = (crcTables[i - 256] >>> 8) ^ crcTables[crcTables[i - 256] & 0xff];

  function crc32(crc, bytes) {
    let i = 0;
    for (const end = bytes.length - 3; i < end; i += 4) {
      crc ^= bytes[i] | (bytes[i + 1] << 8) | (bytes[i + 2] << 16) | (bytes[i + 3] << 24);
      crc = crcTables[768 + (crc & 0xff)] ^ crcTables[512 + ((crc >>> 8) & 0xff)] ^ crcTables[256 + ((crc >>> 16) & 0xff)] ^
            crcTables[crc >>> 24];
    }
    for (; i < bytes.length; ++i) crc = crcTables[(crc ^ bytes[i]) & 0xff] ^ (crc >>> 8);
    return crc;
  }

  // A PNG chunk whose body is `parts` one after another, as the parts of a Blob: its length
  // and type, the parts as they are (not copied), its CRC.
  function chunk(type, ...parts) {
    const head = new Uint8Array(8);
    new DataView(head.buffer).setUint32(0, parts.reduce((length, part) => length + part.length, 0));
    for (let i = 0; i < 4; ++i) head[4 + i] = type.charCodeAt(i);
    const crc = [head.subarray(4), ...parts].reduce(crc32, -1);
    const tail = new Uint8Array(4);
    new DataView(tail.buffer).setUint32(0, (crc ^ -1) >>> 0);
    return [head, ...parts, tail];
  }

  // ---- one zlib stream compressed in pieces ----

  // The browser's compressor has no flush: each piece is a raw deflate stream of its own, whose
  // final block is then made one that the next piece's blocks follow (its final bit cleared,
  // an empty stored block after it that ends on a byte boundary, as a sync flush writes). The
  // pieces' streams joined under a zlib header, with the Adler-32 of all the rows after them,
  // are one zlib stream; matches only don't reach back into the piece before.
  const kPieceScreens = 4, kCompressors = 8;

  // Where a piece's final block lies, found by final_block.wasm (which the exporting worker
  // compiles once and hands its compressing workers with their pieces): the bits of its start
  // and of its end. Reading the piece's codes through to it is a large part of the work here.
  let finder = null;
  const kFinderErrors = ['', 'the compressor wrote no deflate data', 'the compressor\'s data ends early'];

  function finalBlock(bytes) {
    const found = finder.exports;
    const at = found.final_block_input(bytes.length);
    if (!at) throw new Error('there is no memory for the compressed piece');
    new Uint8Array(found.memory.buffer, at, bytes.length).set(bytes);
    const failed = found.final_block_find(bytes.length);
    if (failed) throw new Error(kFinderErrors[failed]);
    return { start: found.final_block_start(), end: found.final_block_end() };
  }

  // The raw deflate stream `bytes` as one that goes on after its last block: its bytes, changed
  // in place, and the bytes that follow them.
  function goingOn(bytes) {
    const { start, end } = finalBlock(bytes);
    bytes[start >> 3] &= ~(1 << (start & 7));
    if (end & 7) bytes[end >> 3] &= (1 << (end & 7)) - 1;  // the header bits (not final, stored) and the padding are zero
    const length = Math.ceil((end + 3) / 8);  // with the stored block's three header bits
    const following = new Uint8Array(Math.max(0, length - bytes.length) + 4);
    following.set([0, 0, 0xff, 0xff], following.length - 4);  // the stored block's length, 0, and its complement
    return [bytes.subarray(0, Math.min(length, bytes.length)), following];
  }

  const kAdlerBase = 65521;

  function adler32(adler, bytes) {
    let a = adler & 0xffff, b = adler >>> 16;
    for (let i = 0; i < bytes.length;) {
      for (const end = Math.min(bytes.length, i + 5552); i < end; ++i) {
        a += bytes[i];
        b += a;
      }
      a %= kAdlerBase;
      b %= kAdlerBase;
    }
    return ((b << 16) | a) >>> 0;
  }

  // The Adler-32 of two runs of bytes one after the other, from theirs and the second's length.
  function adler32Combine(first, second, secondLength) {
    const remainder = secondLength % kAdlerBase;
    const a = ((first & 0xffff) + (second & 0xffff) + kAdlerBase - 1) % kAdlerBase;
    const b = (remainder * (first & 0xffff) + (first >>> 16) + (second >>> 16) + kAdlerBase - remainder) % kAdlerBase;
    return ((b << 16) | a) >>> 0;
  }

  // On a compressing worker: one piece's scan lines, going on unless it is the last, given back
  // as a Blob of its IDAT chunk, with their Adler-32 and length, and their buffer to fill again.
  // The compressed bytes are gathered in a buffer kept for the next piece (the Blob takes a
  // copy): a worker's garbage is collected only now and then.
  let compressedBytes = new Uint8Array(1 << 20);

  async function compressPiece({ id, lines, last, finderModule }) {
    finder ??= new WebAssembly.Instance(finderModule, { env: { emscripten_notify_memory_growth() {} } });
    const compressor = new CompressionStream('deflate-raw');
    const writer = compressor.writable.getWriter();
    writer.write(lines).catch(() => {});  // a failure shows in what is read
    writer.close().catch(() => {});
    const adler = adler32(1, lines);
    const reader = compressor.readable.getReader();
    let size = 0;
    for (let read = await reader.read(); !read.done; read = await reader.read()) {
      if (size + read.value.length > compressedBytes.length) {
        const larger = new Uint8Array(Math.max(2 * compressedBytes.length, size + read.value.length));
        larger.set(compressedBytes.subarray(0, size));
        compressedBytes = larger;
      }
      compressedBytes.set(read.value, size);
      size += read.value.length;
    }
    const bytes = compressedBytes.subarray(0, size);
    const idat = new Blob(chunk('IDAT', ...(last ? [bytes] : goingOn(bytes))));
    postMessage({ type: 'compressed', id, idat, adler, length: lines.length, lines: lines.buffer }, [lines.buffer]);
  }

  // Workers that compress pieces, one piece each at a time.
  function compressors(count) {
    const finderModule = fetch('final_block.wasm', { credentials: 'same-origin' }).then((response) => {
      if (!response.ok) throw new Error(`final_block.wasm: ${response.status} ${response.statusText}`);
      return response.arrayBuffer();
    }).then((bytes) => WebAssembly.compile(bytes));
    finderModule.catch(() => {});  // the first piece taken says what went wrong
    const workers = Array.from({ length: count }, () => new Worker('export_worker.js'));
    const idle = [...workers], waiting = [], pieces = new Map();
    let pieceIds = 0;
    const release = (worker) => (waiting.length ? waiting.shift()(worker) : idle.push(worker));
    for (const worker of workers) {
      worker.onmessage = ({ data }) => {
        const piece = pieces.get(data.id);
        pieces.delete(data.id);
        release(worker);
        if (data.type === 'compressed') piece.resolve(data);
        else piece.reject(new Error(data.message));
      };
      worker.onerror = (event) => {
        event.preventDefault();
        for (const piece of pieces.values()) piece.reject(new Error(event.message || 'a compressing worker failed'));
        pieces.clear();
        release(worker);  // what it takes next fails the same way, and the export says so
      };
    }
    return {
      // Waits for a worker to take the piece's scan lines (their buffer goes with them); gives
      // { compressed }, to come: its IDAT chunk (a Blob), the scan lines' Adler-32 and length,
      // and their buffer back.
      async take(lines, last) {
        const module = await finderModule;
        const worker = idle.pop() ?? await new Promise((resolve) => waiting.push(resolve));
        const id = pieceIds++;
        const compressed = new Promise((resolve, reject) => pieces.set(id, { resolve, reject }));
        compressed.catch(() => {});
        worker.postMessage({ type: 'compress', id, lines, last, finderModule: module }, [lines.buffer]);
        return { compressed };
      },
      end() { for (const worker of workers) worker.terminate(); },
    };
  }

  let goAhead = null;  // resolves when the page says to go on with a picture past the browsers' limits

  async function exportArt({ module: compiled, file, name, program, tallest }) {
    // The compressing workers start while the module does: one for each processor but two (the
    // page's own thread and this one are left free of compression), at most kCompressors: on 15
    // processors ten were no faster than eight, and each costs memory.
    const pool = compressors(Math.max(1, Math.min(kCompressors, (navigator.hardwareConcurrency || 2) - 2)));
    try {
      await exportWith(pool, { module: compiled, file, name, program, tallest });
    } finally {
      pool.end();
    }
  }

  async function exportWith(pool, { module: compiled, file, name, program, tallest }) {
    importScripts('toolkit.js');
    const module = await createToolkit({
      instantiateWasm(imports, done) {
        WebAssembly.instantiate(compiled, imports).then((instance) => done(instance));
        return {};
      },
      print() {}, printErr() {}, showFrame() {}, showProgress() {}, bell() {},
      nextKey: () => new Promise(() => {}),
    });
    module.FS.mkdir('/work');
    module.FS.mount(module.FS.filesystems.WORKERFS, { blobs: [{ name, data: file }] }, '/work');
    module.FS.chdir('/work');
    const rows = module.ccall('web_whole_art', 'number', ['string', 'string'], [program, name]);
    if (rows <= 0) {
      postMessage({ type: 'empty' });
      return;
    }
    const width = module._web_whole_art_width();
    const step = module._web_whole_art_screen_rows();
    const depth = module._web_whole_art_png_bit_depth();
    const colours = module._web_whole_art_png_colours();
    const palette = module.HEAPU8.slice(module._web_whole_art_png_palette(), module._web_whole_art_png_palette() + colours * 3);
    const lineBytes = 1 + Math.ceil((width * depth) / 8);
    // The scan lines of rows [first, first + count), a screen's at most, in the module's memory
    // until the next call.
    const scanlines = (first, count) => {
      const pointer = module._web_whole_art_png_rows(first, count);
      return module.HEAPU8.subarray(pointer, pointer + module._web_whole_art_rows_bytes());
    };
    const screenBytes = scanlines(0, Math.min(step, rows)).length;
    const lineHeight = screenBytes / lineBytes / Math.min(step, rows);
    const height = rows * lineHeight;
    postMessage({ type: 'size', width, height, rows });
    if (height > tallest) await new Promise((resolve) => { goAhead = resolve; });

    // Each piece's scan lines gathered in a buffer of their own, which comes back with the piece
    // compressed and is filled again.
    const pieces = [], spare = [];
    let compressedRows = 0, told = 0;
    let lines = null, filled = 0, screens = 0, pieceRows = 0;
    for (let first = 0; first < rows; first += step) {
      const count = Math.min(step, rows - first);
      lines ??= spare.pop() ?? new Uint8Array(kPieceScreens * screenBytes);
      const screen = scanlines(first, count);
      lines.set(screen, filled);
      filled += screen.length;
      pieceRows += count;
      const last = first + count >= rows;
      if (++screens < kPieceScreens && !last) continue;
      const { compressed } = await pool.take(lines.subarray(0, filled), last);
      const doneRows = pieceRows;
      pieces.push(compressed.then((piece) => {
        spare.push(new Uint8Array(piece.lines));
        compressedRows += doneRows;
        const now = performance.now();
        if (now - told > 100) {
          told = now;
          postMessage({ type: 'progress', rows: compressedRows });
        }
        return piece;
      }));
      lines = null;
      filled = screens = pieceRows = 0;
    }
    const compressed = await Promise.all(pieces);
    const checksum = new Uint8Array(4);
    new DataView(checksum.buffer).setUint32(0, compressed.reduce((adler, piece) => adler32Combine(adler, piece.adler, piece.length), 1));
    const data = [...chunk('IDAT', new Uint8Array([0x78, 0x9c])), ...compressed.map((piece) => piece.idat), ...chunk('IDAT', checksum)];
    const header = new Uint8Array(13);
    const view = new DataView(header.buffer);
    view.setUint32(0, width);
    view.setUint32(4, height);
    header.set([depth, 3, 0, 0, 0], 8);  // palette-indexed, not interlaced
    const signature = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
    const png = new Blob([signature, ...chunk('IHDR', header), ...chunk('PLTE', palette), ...data, ...chunk('IEND', new Uint8Array(0))],
                         { type: 'image/png' });
    postMessage({ type: 'done', png, rows });
  }

  self.onmessage = ({ data }) => {
    if (data.type === 'compress') {
      compressPiece(data).catch((error) => postMessage({ type: 'failed', id: data.id, message: String(error?.message || error) }));
      return;
    }
    if (data.type === 'go') {
      goAhead?.();
      return;
    }
    exportArt(data).catch((error) => postMessage({ type: 'failed', message: String(error?.message || error) }));
  };
})();
