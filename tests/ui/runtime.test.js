// The page runtime on a small template that uses each of its features.
'use strict';
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('fs');
const path = require('path');
const h = require('./harness');

let server, browser;
before(async () => { server = await h.startServer(); browser = await h.launchBrowser(); });
after(async () => { if (browser) await browser.close(); if (server) await server.close(); });

const FIXTURE = { path: 'fixture/runtime.html' };

test('page and runtime are plain ASCII, whatever charset they are served with', () => {
  for (const file of ['Orvandelium.dc.html', 'support.js']) {
    const text = fs.readFileSync(path.join(h.ROOT, 'ui', file), 'latin1');
    const line = text.split('\n').findIndex((l) => /[^\x00-\x7f]/.test(l));
    assert.equal(line, -1, `${file}:${line + 1} has a non-ASCII character`);
  }
});

test('template features render and react', async () => {
  const p = await h.openPage(browser, server, FIXTURE);
  const page = p.page;
  const text = (sel) => page.locator(sel).textContent();

  assert.equal(await text('#title'), 'Count 1 of 3');
  assert.equal(await page.locator('#title').getAttribute('title'), 'n=1');
  assert.equal(await page.locator('#title').evaluate((e) => getComputedStyle(e).color), 'rgb(1, 2, 3)', 'helmet style applies');
  assert.equal(await page.evaluate(() => !!document.head.querySelector('style') && !document.querySelector('x-dc, helmet')), true);
  assert.equal(await page.evaluate(() => window.refId), 'reffed');
  assert.equal(await text('#jsx'), 'object', 'the logic is compiled with JSX');

  await page.click('#inc');
  await page.click('#inc');
  assert.equal(await text('#title'), 'Count 3 of 3');

  await page.fill('#field', 'hello');
  assert.equal(await text('#echo'), 'hello');

  const color = () => page.locator('#inc').evaluate((e) => getComputedStyle(e).color);
  await page.mouse.move(0, 0);
  assert.equal(await color(), 'rgb(0, 0, 0)');
  await page.hover('#inc');
  assert.equal(await color(), 'rgb(9, 9, 9)');
  assert.equal(await page.locator('#inc').evaluate((e) => e.style.paddingLeft), '3px');

  assert.deepEqual(await page.locator('li.row').allTextContents(), ['0:x:t1', '1:y:t2']);
  assert.equal(await page.locator('#shown').count(), 1);
  await page.evaluate(() => window.fixture.setState({ shown: false }));
  assert.equal(await page.locator('#shown').count(), 0);

  await page.click('#inline');
  assert.equal(await page.evaluate(() => window.inlineRan), undefined, 'inline handler text never runs');

  assert.deepEqual(await p.faults(), []);
  await p.close();
});

test('libraries come from the mapped local paths, else from their public address', async () => {
  const mapped = await h.openPage(browser, server, FIXTURE);
  assert.deepEqual(mapped.foreign, []);
  await mapped.close();

  const unmapped = await h.openPage(browser, server, Object.assign({ libraryPaths: {}, waitReady: false }, FIXTURE));
  await unmapped.page.waitForFunction(() => window.__bridge.events.some((e) => e.name === 'uiJsError'));
  assert.deepEqual(unmapped.foreign, Object.keys(h.LIBRARY_PATHS).slice(0, 1), 'asks the public address and stops there');
  const reports = (await unmapped.events('uiJsError')).map((e) => e.message);
  assert.ok(reports.some((m) => m.startsWith('Failed to load resource: https://unpkg.com/react@18.3.1/')), reports.join('\n'));
  await unmapped.close();
});
