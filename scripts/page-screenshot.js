#!/usr/bin/env node
// Screenshot of the editor page showing a preset, taken in headless Chromium with the
// page fed the way the editor feeds it (setParam per value, then the preset state).
//   node scripts/page-screenshot.js <out.png> [preset file] [--size WxH] [--boxes out.json]
// The preset defaults to the Init sound and the size to the stage's; --boxes writes every
// control's place in the picture as { path: [x, y, w, h] }.
'use strict';
const fs = require('fs');
const path = require('path');
const h = require('../tests/ui/harness');

// Page index shown for each Nebula mode value of the DSP menu.
const NEBULA_MODE_TO_PAGE = [0, 1, 2, 5, 9, 9, 9, 10, 10, 10, 8, 11];
const NEBULA_MODE = '/Orvandelium/Nebula/Mode';

function parseArgs(argv) {
  const args = { positional: [], size: null, boxes: null };
  for (let i = 0; i < argv.length; ++i) {
    if (argv[i] === '--size') {
      const m = /^(\d+)x(\d+)$/.exec(argv[++i] || '');
      if (!m) return null;
      args.size = { width: Number(m[1]), height: Number(m[2]) };
    } else if (argv[i] === '--boxes') {
      args.boxes = argv[++i];
      if (!args.boxes) return null;
    } else {
      args.positional.push(argv[i]);
    }
  }
  return args.positional.length >= 1 && args.positional.length <= 2 ? args : null;
}

function controlBoxes(page) {
  return page.evaluate(() => Object.fromEntries(Array.from(document.querySelectorAll('.ctl[data-path]'), (el) => {
    const r = el.getBoundingClientRect();
    return [el.dataset.path, [r.x, r.y, r.width, r.height]];
  })));
}

async function main() {
  const args = parseArgs(process.argv.slice(2));
  if (!args) {
    console.error('usage: page-screenshot.js <out.png> [preset file] [--size WxH] [--boxes out.json]');
    process.exit(2);
  }
  const [out, presetArg] = args.positional;
  const presetFile = presetArg || path.join(h.ROOT, 'presets', '00 Init.broltpreset');
  const preset = JSON.parse(fs.readFileSync(presetFile, 'utf8'));
  const server = await h.startServer();
  const browser = await h.launchBrowser();
  try {
    const p = await h.openPage(browser, server, args.size || {});
    await p.page.evaluate(({ values, state, modePath, modeMap }) => {
      for (const [key, v] of Object.entries(values)) {
        const value = key === modePath ? modeMap[Math.min(11, Math.max(0, Math.round(v)))] : v;
        window.setParam(key, value);
      }
      window.setPresetState(state);
      window.setBuildInfo('v1.0.0');
    }, {
      values: preset.values || {},
      state: { name: preset.name || '', author: preset.author || '', tags: preset.tags || '', modified: false },
      modePath: NEBULA_MODE,
      modeMap: NEBULA_MODE_TO_PAGE,
    });
    await p.settle();
    // Fonts and film strips are in before the picture is taken; listeners are added beside
    // the page's own load handlers, which draw the strips, never in place of them.
    await p.page.evaluate(() => document.fonts.ready.then(() => Promise.all(
      Array.from(document.images).map((img) => (img.complete ? null : new Promise((r) => {
        img.addEventListener('load', r);
        img.addEventListener('error', r);
      }))))));
    await p.settle();
    const faults = await p.faults();
    if (faults.length) throw new Error(faults.join('\n'));
    fs.mkdirSync(path.dirname(path.resolve(out)), { recursive: true });
    await p.page.screenshot({ path: out });
    if (args.boxes) fs.writeFileSync(args.boxes, JSON.stringify(await controlBoxes(p.page)));
    console.log(`Editor page written: ${out}`);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((e) => { console.error(e.message || e); process.exit(1); });
