// Stand-in panel artwork with the real frame geometry, for page tests run before (or
// without) the drawn images: a knob strip of 201 frames of 256 x 256, a fader strip of
// 128 frames of 128 x 428 and a 1651 x 922 background. Plain PNG written with zlib.
'use strict';
const fs = require('fs');
const path = require('path');
const zlib = require('zlib');

const CRC_TABLE = (() => {
  const t = new Uint32Array(256);
  for (let n = 0; n < 256; n++) {
    let c = n;
    for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
    t[n] = c >>> 0;
  }
  return t;
})();

function crc32(buf) {
  let c = 0xffffffff;
  for (let i = 0; i < buf.length; i++) c = CRC_TABLE[(c ^ buf[i]) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, data) {
  const len = Buffer.alloc(4);
  len.writeUInt32BE(data.length);
  const body = Buffer.concat([Buffer.from(type, 'latin1'), data]);
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(body));
  return Buffer.concat([len, body, crc]);
}

function encodePng(width, height, rgba) {
  const stride = width * 4;
  const raw = Buffer.alloc((stride + 1) * height);
  for (let y = 0; y < height; y++) rgba.copy(raw, y * (stride + 1) + 1, y * stride, (y + 1) * stride);
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header.set([8, 6, 0, 0, 0], 8);
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header), chunk('IDAT', zlib.deflateSync(raw, { level: 4 })), chunk('IEND', Buffer.alloc(0)),
  ]);
}

function knobStrip() {
  const S = 256, FRAMES = 201, R = 112;
  const px = Buffer.alloc(S * S * FRAMES * 4);
  for (let f = 0; f < FRAMES; f++) {
    const a = (-135 + 270 * f / (FRAMES - 1)) * Math.PI / 180;
    const dx = Math.sin(a), dy = -Math.cos(a);
    for (let y = 0; y < S; y++) {
      for (let x = 0; x < S; x++) {
        const cx = x - 127.5, cy = y - 127.5;
        const r = Math.hypot(cx, cy);
        if (r > R) continue;
        const along = cx * dx + cy * dy;
        const across = Math.abs(cx * dy - cy * dx);
        const pointer = along > 30 && along < R - 14 && across < 7;
        const o = ((f * S + y) * S + x) * 4;
        const shade = r > R - 8 ? 92 : 48 + Math.round(24 * (1 - cy / R) / 2);
        px[o] = pointer ? 253 : shade;
        px[o + 1] = pointer ? 140 : shade;
        px[o + 2] = pointer ? 22 : shade + 6;
        px[o + 3] = 255;
      }
    }
  }
  return encodePng(S, S * FRAMES, px);
}

function faderStrip() {
  const W = 128, H = 428, FRAMES = 128, X0 = 29, Y0 = 18, CW = 98, CH = 396, CAP = 44;
  const px = Buffer.alloc(W * H * FRAMES * 4);
  for (let f = 0; f < FRAMES; f++) {
    const capTop = Y0 + (CH - CAP) * (1 - f / (FRAMES - 1));
    for (let y = Y0; y < Y0 + CH; y++) {
      for (let x = X0; x < X0 + CW; x++) {
        const o = ((f * H + y) * W + x) * 4;
        const slot = Math.abs(x - (X0 + CW / 2)) < 4;
        const cap = y >= capTop && y < capTop + CAP && Math.abs(x - (X0 + CW / 2)) < 40;
        const mark = cap && Math.abs(y - (capTop + CAP / 2)) < 2;
        if (!slot && !cap) continue;
        px[o] = mark ? 253 : cap ? 120 : 20;
        px[o + 1] = mark ? 140 : cap ? 124 : 20;
        px[o + 2] = mark ? 22 : cap ? 132 : 22;
        px[o + 3] = 255;
      }
    }
  }
  return encodePng(W, H * FRAMES, px);
}

function background() {
  const W = 1651, H = 922;
  const px = Buffer.alloc(W * H * 4);
  for (let y = 0; y < H; y++) {
    for (let x = 0; x < W; x++) {
      const o = (y * W + x) * 4;
      const panel = (y > 150 && y < 640) || y > 720;
      const v = panel ? 38 + Math.round(10 * y / H) : 24;
      px[o] = v; px[o + 1] = v + 1; px[o + 2] = v + 4; px[o + 3] = 255;
    }
  }
  return encodePng(W, H, px);
}

const MAKERS = { 'knob.png': knobStrip, 'slider02.png': faderStrip, 'bg.jpg': background };

// The folder holding all three images, made once and reused.
function placeholderArt(dir) {
  fs.mkdirSync(dir, { recursive: true });
  for (const [name, make] of Object.entries(MAKERS)) {
    const file = path.join(dir, name);
    if (!fs.existsSync(file)) {
      const tmp = file + '.' + process.pid;
      fs.writeFileSync(tmp, make());
      fs.renameSync(tmp, file);
    }
  }
  return dir;
}

module.exports = { placeholderArt };
