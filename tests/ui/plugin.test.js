// The page through the real plug-in: a test host runs the processor and its editor,
// which serves the embedded page; headless Chromium opens the editor's address.
// Needs ORVAN_BRIDGE_HOST (the host program) and a display for the editor (Xvfb).
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const h = require('./harness');
const { startBridgeHost, until } = require('../common/bridgeHost');

const P = h.P;
const scratch = fs.mkdtempSync(path.join(h.scratchDir(), 'plugin-'));
const home = path.join(scratch, 'home');
const userPresets = path.join(home, '.config', 'Quellmark', 'Orvandelium', 'Presets');

let host, ask, browser, page, context, foreign = [], errors = [];

const shownName = () => page.locator('[data-role="name"]').textContent();
const near = (a, b, tol) => Math.abs(a - b) <= tol;

before(async () => {
  fs.mkdirSync(home, { recursive: true });
  // The plug-in's logs and user presets land in the scratch folder, never the user's.
  host = startBridgeHost(['--page'], Object.assign({}, process.env, { HOME: home, TMPDIR: scratch }));
  ask = host.ask;
  const address = await ask('address 0');
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\//);
  const origin = new URL(address).origin;

  browser = await h.launchBrowser();
  context = await browser.newContext({ viewport: { width: 1651, height: 922 } });
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if (url.startsWith(origin + '/')) return route.continue();
    foreign.push(url);
    return route.abort();
  });
  page = await context.newPage();
  page.setDefaultTimeout(10000);
  page.on('pageerror', (e) => errors.push(e.message));
  await page.goto(address);
  // The editor answers the page's ready signal with the full state and the preset list.
  await until(async () => (await shownName()) === 'Init', 'the Init preset shown', 20000);
});

after(async () => {
  if (browser) await browser.close();
  if (host) await host.quit();
  fs.rmSync(scratch, { recursive: true, force: true });
});

test('dragging CUTOFF changes the host parameter inside a gesture', async () => {
  await ask('changes 0');
  const b = await page.locator(`.ctl[data-path="${P}VCF/Cutoff"]`).boundingBox();
  const before = await ask(`get 0 ${P}VCF/Cutoff`);
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2);
  await page.mouse.down();
  await page.mouse.move(b.x + b.width / 2, b.y + b.height / 2 + 60, { steps: 6 });
  await page.mouse.up();
  const expected = before - 0.3;
  await until(async () => near(await ask(`get 0 ${P}VCF/Cutoff`), expected, 0.003), 'the host value to follow');
  const changes = (await ask('changes 0')).filter((c) => c.path === P + 'VCF/Cutoff');
  assert.ok(changes.length > 0 && changes.every((c) => c.inGesture), JSON.stringify(changes));
});

test('a host automation change moves the knob', async () => {
  await ask(`set 0 ${P}VCF/Cutoff 0.25`);
  await until(async () => (await page.evaluate((p) => window.getParam(p), P + 'VCF/Cutoff')) === 0.25, 'the page to follow');
  assert.equal(await page.locator(`[data-value-of="${P}VCF/Cutoff"]`).textContent(), '0.25');
  await ask('tempo 0 98.5');
  await until(async () => (await page.locator('[data-role="bpm"]').textContent()) === '98.5', 'the tempo readout');
});

test('choosing a factory preset in the browser loads it', async () => {
  const file = fs.readdirSync(path.join(h.ROOT, 'presets')).find((f) => f.startsWith('12 '));
  const preset = JSON.parse(fs.readFileSync(path.join(h.ROOT, 'presets', file), 'utf8'));
  await page.locator('[data-role="preset"]').click();
  await page.locator('[data-role="browser"] .prow[data-index="12"]').click();
  await until(async () => (await shownName()) === preset.name, 'the preset strip to show ' + preset.name);
  // Every stored value reaches the host (menus and switches as their index).
  for (const [key, value] of Object.entries(preset.values)) {
    if (key.endsWith('/Master/BPM')) continue;
    const now = await ask(`get 0 ${key}`);
    assert.ok(near(now, value, 1e-3), `${key}: host has ${now}, the preset ${value}`);
  }
  const cutoff = preset.values[P + 'VCF/Cutoff'];
  await until(async () => near(await page.evaluate((p) => window.getParam(p), P + 'VCF/Cutoff'), cutoff, 1e-4), 'the page to show the preset');
});

test('save as writes a user preset that appears in the list', async () => {
  await page.getByRole('button', { name: 'SAVE AS', exact: true }).click();
  await page.locator('[data-field="name"]').fill('Loop Check');
  await page.locator('[data-field="author"]').fill('Tester');
  await page.locator('[data-field="tags"]').fill('test');
  await page.getByRole('button', { name: 'WRITE', exact: true }).click();
  await until(() => fs.existsSync(userPresets) && fs.readdirSync(userPresets).some((f) => f.endsWith('.broltpreset')), 'the user preset file');
  const files = fs.readdirSync(userPresets);
  const doc = JSON.parse(fs.readFileSync(path.join(userPresets, files[0]), 'utf8'));
  assert.equal(doc.name, 'Loop Check');
  assert.equal(doc.author, 'Tester');
  await page.locator('[data-role="preset"]').click();
  await until(async () => (await page.locator('[data-role="browser"] .prow .c-name').allTextContents()).includes('Loop Check'), 'the list to show it');
  const userRow = page.locator('[data-role="browser"] .prow', { hasText: 'Loop Check' });
  assert.equal(await userRow.locator('[data-role="delete"]').count(), 1, 'listed as a user preset');
  await page.keyboard.press('Escape');
});

test('no request leaves the machine and no script fails', () => {
  assert.deepEqual(foreign, []);
  assert.deepEqual(errors, []);
});
