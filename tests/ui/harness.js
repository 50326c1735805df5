// Page test fixture: serves ui/ from a local server, opens it in Debian's Chromium with a
// recording stand-in for the editor's bridge, and collects everything a test must not
// see: script errors, error reports and requests leaving the machine.
'use strict';
const fs = require('fs');
const http = require('http');
const path = require('path');
const { chromium } = require('playwright-core');
const { placeholderArt } = require('./placeholderArt');
const { chromiumTempDir } = require('../common/chromiumTemp');

const ROOT = path.resolve(__dirname, '..', '..');
const UI = path.join(ROOT, 'ui');
const FIXTURES = path.join(__dirname, 'fixtures');
const CHROMIUM = process.env.ORVAN_CHROMIUM || '/usr/bin/chromium';
const P = '/Orvandelium/';

// The public addresses the page runtime asks for, mapped to local paths below the base.
const LIBRARY_PATHS = {
  'https://unpkg.com/react@18.3.1/umd/react.production.min.js': 'vendor/react.production.min.js',
  'https://unpkg.com/react-dom@18.3.1/umd/react-dom.production.min.js': 'vendor/react-dom.production.min.js',
  'https://unpkg.com/@babel/standalone@7.29.0/babel.min.js': 'vendor/babel.min.js',
};

const TYPES = { '.html': 'text/html', '.js': 'application/javascript', '.png': 'image/png', '.jpg': 'image/jpeg' };

// The editor's bridge script, recording what it would emit instead of emitting it.
function bridgeScript(libraryPaths) {
  return `(() => {
    const events = [];
    window.__bridge = { events, uiReadyCalls: 0, setParamAtUiReady: null };
    const emit = (name, payload) => events.push({ name, payload: JSON.parse(JSON.stringify(payload)) });
    window.__resources = Object.assign(window.__resources || {}, ${JSON.stringify(libraryPaths)});
    const report = (message, source, line) => {
      try { emit('uiJsError', { message: String(message), source: source ? String(source) : '', line: line || 0 }); } catch (e) {}
    };
    window.onParamChange = (path, value) => emit('uiParamChange', { path, value });
    window.onPresetAction = (action, payload) => emit('uiPresetAction', { action, payload: payload || {} });
    let sent = false;
    const trySignal = () => {
      if (sent || typeof window.setParam !== 'function') return;
      sent = true;
      emit('uiReady', {});
    };
    window.uiReady = () => {
      window.__bridge.uiReadyCalls++;
      window.__bridge.setParamAtUiReady = typeof window.setParam;
      trySignal();
    };
    const timer = setInterval(() => { trySignal(); if (sent) clearInterval(timer); }, 50);
    trySignal();
    window.addEventListener('error', (e) => {
      const t = e.target;
      const failed = t && t !== window && (t.src || t.href);
      report(failed ? 'Failed to load resource: ' + (t.src || t.href) : (e.message || 'unknown error'),
             e.filename || (t && t.tagName) || '', e.lineno);
    }, true);
    window.addEventListener('unhandledrejection', (e) => report('Unhandled promise rejection: ' + String(e.reason), '', 0));
  })();`;
}

function scratchDir() {
  const base = process.env.ORVAN_TEST_SCRATCH || path.join(ROOT, 'build', 'page-tests');
  fs.mkdirSync(base, { recursive: true });
  return base;
}

// Like the editor, everything lives below a token folder, so the page must use
// relative addresses.
const BASE = '/0f3c9a/';

// Serves BASE as the page, the runtime, vendor libraries, assets (the drawn ones when
// present, else stand-ins) and test fixtures under "fixture/".
function startServer() {
  const art = placeholderArt(path.join(scratchDir(), 'placeholder-art'));
  const resolveFile = (fullPath) => {
    if (!fullPath.startsWith(BASE)) return null;
    const urlPath = '/' + fullPath.slice(BASE.length);
    if (urlPath === '/') return path.join(UI, 'Orvandelium.dc.html');
    if (urlPath.startsWith('/fixture/')) return path.join(FIXTURES, path.basename(urlPath));
    if (urlPath.startsWith('/assets/')) {
      const drawn = path.join(UI, 'assets', path.basename(urlPath));
      return fs.existsSync(drawn) ? drawn : path.join(art, path.basename(urlPath));
    }
    if (urlPath === '/support.js' || urlPath.startsWith('/vendor/')) return path.join(UI, urlPath);
    return null;
  };
  const server = http.createServer((req, res) => {
    const urlPath = decodeURIComponent(new URL(req.url, 'http://x').pathname);
    const file = resolveFile(urlPath);
    if (!file || !fs.existsSync(file)) {
      res.writeHead(urlPath === '/favicon.ico' ? 204 : 404);
      res.end();
      return;
    }
    res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] || 'application/octet-stream' });
    fs.createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    const origin = `http://127.0.0.1:${server.address().port}`;
    resolve({ origin, base: origin + BASE, close: () => new Promise((r) => server.close(r)) });
  }));
}

function launchBrowser() {
  // Chromium writes its profile and caches under HOME: keep them in the build tree.
  const home = path.join(scratchDir(), 'home');
  fs.mkdirSync(home, { recursive: true });
  const env = Object.assign({}, process.env, { HOME: home, TMPDIR: chromiumTempDir(), XDG_CONFIG_HOME: home, XDG_CACHE_HOME: home });
  return chromium.launch({ executablePath: CHROMIUM, headless: true, env, args: ['--no-sandbox', '--disable-gpu', '--font-render-hinting=none'] });
}

// Opens the page (or a fixture) and waits until it has mounted and signalled ready.
async function openPage(browser, server, opts = {}) {
  const context = await browser.newContext({
    viewport: { width: opts.width || 1651, height: opts.height || 922 },
    hasTouch: !!opts.hasTouch,
    deviceScaleFactor: 1,
  });
  const foreign = [];
  await context.route('**/*', (route) => {
    const url = route.request().url();
    if ((opts.failing || []).some((name) => url.endsWith('/' + name))) return route.fulfill({ status: 404 });
    if (url.startsWith(server.origin + '/')) return route.continue();
    foreign.push(url);
    return route.abort();
  });
  const mapped = {};
  for (const [address, local] of Object.entries(opts.libraryPaths || LIBRARY_PATHS)) mapped[address] = BASE + local;
  await context.addInitScript(bridgeScript(mapped));
  const page = await context.newPage();
  const errors = [];
  page.on('pageerror', (e) => errors.push('page error: ' + e.message));
  page.on('console', (m) => { if (m.type() === 'error') errors.push('console: ' + m.text()); });
  await page.goto(server.base + (opts.path || ''));
  if (opts.resizeTo) await page.setViewportSize(opts.resizeTo);
  if (opts.waitReady !== false)
    await page.waitForFunction(() => window.__bridge.events.some((e) => e.name === 'uiReady'), null, { timeout: 20000 });
  return new PageUnderTest(page, context, foreign, errors);
}

class PageUnderTest {
  constructor(page, context, foreign, errors) {
    this.page = page;
    this.context = context;
    this.foreign = foreign;
    this.errors = errors;
  }

  async events(name) {
    const all = await this.page.evaluate(() => window.__bridge.events);
    return name ? all.filter((e) => e.name === name).map((e) => e.payload) : all;
  }

  async sent(path) {
    const changes = await this.events('uiParamChange');
    return path ? changes.filter((c) => c.path === P + path).map((c) => c.value) : changes;
  }

  async actions() {
    return this.events('uiPresetAction');
  }

  async clearEvents() {
    await this.page.evaluate(() => { window.__bridge.events.length = 0; });
  }

  // Everything that must never happen, as one list for a single assertion.
  async faults() {
    const reported = (await this.events('uiJsError')).map((e) => 'reported: ' + e.message);
    return [...this.foreign.map((u) => 'request left the machine: ' + u), ...this.errors, ...reported];
  }

  // Lets React commit what the last call scheduled (updates outside events are batched).
  settle() {
    return this.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  }

  async setParam(path, value) {
    await this.page.evaluate(([p, v]) => window.setParam(p, v), [P + path, value]);
    await this.settle();
  }

  async call(name, arg) {
    await this.page.evaluate(([n, a]) => window[n](a), [name, arg]);
    await this.settle();
  }

  getParam(path) {
    return this.page.evaluate((p) => window.getParam(p), P + path);
  }

  async box(path) {
    const b = await this.page.locator(`.ctl[data-path="${P + path}"]`).boundingBox();
    if (!b) throw new Error('no control for ' + path);
    return b;
  }

  valueText(path) {
    return this.page.locator(`[data-value-of="${P + path}"]`).textContent();
  }

  labelText(path) {
    return this.page.locator(`[data-label-of="${P + path}"]`).textContent();
  }

  controlText(path) {
    return this.page.locator(`.ctl[data-path="${P + path}"]`).textContent();
  }

  // A mouse drag from the control's centre by dy screen pixels (negative is up).
  async drag(path, dy, { shift = false, steps = 8, from } = {}) {
    const b = await this.box(path);
    const x = b.x + b.width / 2;
    const y = from === undefined ? b.y + b.height / 2 : b.y + from * b.height;
    const m = this.page.mouse;
    if (shift) await this.page.keyboard.down('Shift');
    await m.move(x, y);
    await m.down();
    await m.move(x, y + dy, { steps });
    await m.up();
    if (shift) await this.page.keyboard.up('Shift');
  }

  async close() {
    await this.context.close();
  }
}

module.exports = { startServer, launchBrowser, openPage, scratchDir, P, LIBRARY_PATHS, ROOT };
