#!/usr/bin/env node
// Screenshot of the editor page showing a preset, taken in headless Chromium with the
// page fed the way the editor feeds it (setParam per value, then the preset state).
//   node scripts/page-screenshot.js <out.png> [preset file]   (default: the Init sound)
'use strict';
const fs = require('fs');
const path = require('path');
const h = require('../tests/ui/harness');

// Page index shown for each Nebula mode value of the DSP menu.
const NEBULA_MODE_TO_PAGE = [0, 1, 2, 5, 9, 9, 9, 10, 10, 10, 8, 11];
const NEBULA_MODE = '/Orvandelium/Nebula/Mode';

async function main() {
  const out = process.argv[2];
  const presetFile = process.argv[3] || path.join(h.ROOT, 'presets', '00 Init.broltpreset');
  if (!out) {
    console.error('usage: page-screenshot.js <out.png> [preset file]');
    process.exit(2);
  }
  const preset = JSON.parse(fs.readFileSync(presetFile, 'utf8'));
  const server = await h.startServer();
  const browser = await h.launchBrowser();
  try {
    const p = await h.openPage(browser, server);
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
    // Fonts and film strips are in before the picture is taken.
    await p.page.evaluate(() => document.fonts.ready.then(() => Promise.all(
      Array.from(document.images).map((img) => (img.complete ? null : new Promise((r) => { img.onload = img.onerror = r; }))))));
    await p.settle();
    const faults = await p.faults();
    if (faults.length) throw new Error(faults.join('\n'));
    fs.mkdirSync(path.dirname(path.resolve(out)), { recursive: true });
    await p.page.screenshot({ path: out });
    console.log(`Editor page written: ${out}`);
  } finally {
    await browser.close();
    await server.close();
  }
}

main().catch((e) => { console.error(e.message || e); process.exit(1); });
