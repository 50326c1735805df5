// The preset strip, the preset browser, the save-as dialog and the settings panel in
// Chromium against a recording bridge.
'use strict';
const { describe, test, before, after, beforeEach } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const LIST = [
  { index: 0, tier: 'factory', name: 'Init', author: 'Quellmark', tags: 'init' },
  { index: 1, tier: 'factory', name: 'Glass Harp', author: 'Quellmark', tags: 'keys, bright' },
  { index: 2, tier: 'factory', name: 'Slow Tide', author: 'Quellmark', tags: 'pad, Warm, ensemble' },
  { index: 3, tier: 'user', name: 'My Warmth', author: '', tags: 'lead' },
  { index: 4, tier: 'user', name: 'Night Bass', author: 'me', tags: 'bass, warm' },
];

let server, browser, p;
before(async () => {
  server = await h.startServer();
  browser = await h.launchBrowser();
  p = await h.openPage(browser, server);
});
after(async () => { if (browser) await browser.close(); if (server) await server.close(); });

// Every case starts from the same state: overlays closed, "Init" of LIST shown
// unmodified, settings off, nothing recorded.
beforeEach(async () => {
  await p.page.keyboard.press('Escape');
  await presetState({ name: 'Init', author: '', tags: '', modified: false, list: LIST });
  for (const path of ['Osc_Character', 'Echo_To_Tank', 'VCA_Thump']) await p.setParam('Settings/' + path, 0);
  await p.clearEvents();
});

const text = (sel) => p.page.locator(sel).textContent();
const presetState = (s) => p.call('setPresetState', s);
const exportIndex = async () => {
  await p.clearEvents();
  await p.page.getByRole('button', { name: 'EXPORT', exact: true }).click();
  return (await p.actions())[0].payload.index;
};
const visibleRows = () => p.page.locator('[data-role="browser"] .prow .c-name').allTextContents();

async function noFaults() {
  assert.deepEqual(await p.faults(), []);
}

describe('setPresetState', () => {
  // [state pushed, name shown, author and tags line, "*" shown, pIndex afterwards]
  const cases = [
    [{ name: 'Slow Tide', author: 'Quellmark', tags: 'pad', modified: false, list: LIST }, 'Slow Tide', 'Quellmark  \u00b7  pad', '', 2],
    [{ name: 'My Warmth', author: '', tags: '', modified: true, list: LIST }, 'My Warmth', '\u2014', '*', 3],
    [{ name: 'Unlisted', author: 'x', tags: 'y', modified: false, list: LIST }, 'Unlisted', 'x  \u00b7  y', '', 0],
    [{ name: 'TETHYS PAD' }, 'TETHYS PAD', '\u2014', '', 0],
    [{ list: [{ name: 'A' }, { name: 'Init', tier: 'odd' }] }, 'Init', '\u2014', '', 1],
  ];
  for (const [state, name, meta, mark, index] of cases) {
    test(JSON.stringify(state).slice(0, 70), async () => {
      await presetState(state);
      assert.equal(await text('[data-role="name"]'), name);
      assert.equal(await text('[data-role="meta"]'), meta);
      assert.equal(await text('.star'), mark);
      assert.equal(await exportIndex(), index);
      await noFaults();
    });
  }

  test('rows without an author show "—", a foreign tier counts as factory', async () => {
    await presetState({ list: [{ name: 'A', tier: 'odd', author: '' }, { name: 'B', tier: 'user' }] });
    await p.page.locator('[data-role="preset"]').click();
    const sections = await p.page.locator('[data-role="browser"] .prow').allTextContents();
    assert.deepEqual(sections, ['A\u2014', 'B\u2014\u00d7']);
    await noFaults();
  });
});

describe('preset strip', () => {
  test('the first change marks the preset modified; SAVE clears it', async () => {
    assert.equal(await text('.star'), '');
    await p.page.locator(`.ctl[data-path="${h.P}LFO/Wave"]`).click();
    assert.equal(await text('.star'), '*');
    await p.page.getByRole('button', { name: 'SAVE', exact: true }).click();
    assert.equal(await text('.star'), '');
    assert.deepEqual((await p.actions()).map((a) => a.action), ['save']);
    await presetState({ modified: true });
    assert.equal(await text('.star'), '*');
    await noFaults();
  });

  // [button, steps, name shown, action]
  const steps = [
    ['Previous preset', 1, 'Night Bass', 'prev'],
    ['Next preset', 1, 'Glass Harp', 'next'],
    ['Next preset', 5, 'Init', 'next'],
  ];
  for (const [button, count, name, action] of steps) {
    test(`${button} × ${count} wraps around the list`, async () => {
      for (let i = 0; i < count; i++) await p.page.getByTitle(button).click();
      assert.equal(await text('[data-role="name"]'), name);
      assert.deepEqual((await p.actions()).map((a) => a.action), Array(count).fill(action));
      await noFaults();
    });
  }

  test('IMPORT and EXPORT ask the editor', async () => {
    await p.page.getByRole('button', { name: 'IMPORT', exact: true }).click();
    assert.deepEqual(await p.actions(), [{ action: 'import', payload: {} }]);
    assert.equal(await exportIndex(), 0);
    await noFaults();
  });
});

describe('preset browser', () => {
  const open = () => p.page.locator('[data-role="preset"]').click();

  // [query typed, rows listed]
  const searches = [
    ['WARM', ['Slow Tide', 'My Warmth', 'Night Bass']],
    ['  bass ', ['Night Bass']],
    ['quellmark', ['Init', 'Glass Harp', 'Slow Tide']],
    ['', ['Init', 'Glass Harp', 'Slow Tide', 'My Warmth', 'Night Bass']],
    ['nothing like it', []],
  ];
  for (const [query, rows] of searches) {
    test(`search ${JSON.stringify(query)}`, async () => {
      await open();
      await p.page.locator('.search').fill(query);
      assert.deepEqual(await visibleRows(), rows);
      await noFaults();
    });
  }

  test('opening clears the search; an empty user section says so', async () => {
    await open();
    await p.page.locator('.search').fill('bass');
    await p.page.keyboard.press('Escape');
    await presetState({ list: LIST.slice(0, 3) });
    await p.page.locator('[data-role="preset"]').click();
    assert.equal(await p.page.locator('.search').inputValue(), '');
    assert.equal(await text('.empty'), '\u2014 NO USER PRESETS \u2014');
    await noFaults();
  });

  test('clicking a row loads it and closes the browser', async () => {
    await open();
    await p.clearEvents();
    await p.page.locator('[data-role="browser"] .prow[data-index="2"]').click();
    assert.deepEqual(await p.actions(), [{ action: 'load', payload: { index: 2 } }]);
    assert.equal(await p.page.locator('[data-role="browser"]').count(), 0);
    assert.equal(await text('[data-role="name"]'), 'Slow Tide');
    assert.equal(await text('.star'), '');
    assert.equal(await exportIndex(), 2);
    await noFaults();
  });

  test('the × of a user row deletes it without loading it', async () => {
    await open();
    await p.clearEvents();
    await p.page.locator('[data-role="browser"] .prow[data-index="4"] [data-role="delete"]').click();
    assert.deepEqual(await p.actions(), [{ action: 'delete', payload: { index: 4 } }]);
    assert.deepEqual(await visibleRows(), ['Init', 'Glass Harp', 'Slow Tide', 'My Warmth']);
    assert.equal(await text('[data-role="name"]'), 'Init');
    assert.equal(await p.page.locator('[data-role="browser"] .prow[data-index="0"] [data-role="delete"]').count(), 0);
    await noFaults();
  });
});

describe('save as', () => {
  const field = (name) => p.page.locator(`[data-field="${name}"]`);
  const write = () => p.page.getByRole('button', { name: 'WRITE', exact: true }).click();

  test('opens filled with the current preset', async () => {
    await presetState({ name: 'Slow Tide', author: '', tags: 'pad, warm', list: LIST });
    await p.page.getByRole('button', { name: 'SAVE AS', exact: true }).click();
    assert.equal(await field('name').inputValue(), 'Slow Tide');
    assert.equal(await field('author').inputValue(), '');
    assert.equal(await field('tags').inputValue(), 'pad, warm');
    assert.equal(await field('tags').getAttribute('placeholder'), 'pad, warm, analog');
    assert.equal(await field('notes').inputValue(), '');
    await noFaults();
  });

  // [fields typed, payload sent]
  const cases = [
    [{ name: '', author: '', tags: '' }, { name: 'UNTITLED', author: '\u2014', tags: '', notes: '' }],
    [{ name: '  Dusk  ', author: ' Ana ', tags: ' pad ', notes: 'soft\nattack' }, { name: 'Dusk', author: 'Ana', tags: 'pad', notes: 'soft\nattack' }],
  ];
  for (const [typed, payload] of cases) {
    test(`WRITE with ${JSON.stringify(typed)}`, async () => {
      await presetState({ name: 'Slow Tide', author: 'Quellmark', tags: 'pad', modified: true, list: LIST });
      await p.clearEvents();
      await p.page.getByRole('button', { name: 'SAVE AS', exact: true }).click();
      for (const [name, value] of Object.entries(typed)) await field(name).fill(value);
      await write();
      assert.deepEqual(await p.actions(), [{ action: 'saveAs', payload }]);
      assert.equal(await p.page.locator('[data-role="save"]').count(), 0);
      assert.equal(await text('[data-role="name"]'), payload.name);
      assert.equal(await text('.star'), '');
      assert.equal(await exportIndex(), 5, 'the new row follows the highest index');
      await p.page.locator('[data-role="preset"]').click();
      assert.deepEqual((await visibleRows()).slice(-1), [payload.name]);
      await noFaults();
    });
  }

  test('CANCEL sends nothing', async () => {
    await p.page.getByRole('button', { name: 'SAVE AS', exact: true }).click();
    await p.page.getByRole('button', { name: 'CANCEL', exact: true }).click();
    assert.equal(await p.page.locator('[data-role="save"]').count(), 0);
    assert.deepEqual(await p.actions(), []);
    await noFaults();
  });
});

describe('settings panel', () => {
  const open = () => p.page.locator('button[data-role="settings"]').click();
  const choice = (name) => p.page.locator(`[data-choice="${name}"]`);
  const settingsSent = async () => (await p.sent()).filter((c) => c.path.includes('/Settings/')).map((c) => [c.path.slice(22), c.value]);

  test('build text, fixed and disabled choices', async () => {
    await open();
    assert.equal(await text('[data-role="build"]'), 'v\u2014');
    await p.call('setBuildInfo', 'v1.0.0');
    assert.equal(await text('[data-role="build"]'), 'v1.0.0');
    await p.call('setBuildInfo', '');
    assert.equal(await text('[data-role="build"]'), 'v\u2014');
    assert.equal(await choice('HERA').isDisabled(), true);
    assert.equal(await choice('HERA').getAttribute('title'), 'Coming later');
    assert.equal(await choice('QM-6').getAttribute('title'), 'More models in Orvandelium 2');
    await choice('QM-6').click();
    await choice('ZEUS').click();
    assert.deepEqual(await settingsSent(), [], 'ZEUS while ZEUS is shown, and QM-6, send nothing');
    await p.setParam('Settings/Osc_Character', 0.7);
    assert.match(await choice('HERA').getAttribute('class'), /\bon\b/);
    await choice('ZEUS').click();
    assert.deepEqual(await settingsSent(), [['Osc_Character', 0]]);
    await noFaults();
  });

  test('ECHO → TANK toggles and VCA THUMP sends its value', async () => {
    await open();
    await choice('TANK').click();
    assert.equal(await choice('TANK').textContent(), 'ON');
    await choice('TANK').click();
    assert.equal(await choice('TANK').textContent(), 'OFF');
    // A range input cannot be typed into: set it as a drag would and announce the input.
    await p.page.locator('[data-field="thump"]').evaluate((e) => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(e, '0.37');
      e.dispatchEvent(new Event('input', { bubbles: true }));
    });
    assert.equal(await text('[data-role="thump"]'), '0.37');
    assert.deepEqual(await settingsSent(), [['Echo_To_Tank', 1], ['Echo_To_Tank', 0], ['VCA_Thump', 0.37]]);
    // [value pushed, text shown]
    for (const [value, shown] of [[0.5, '0.50'], ['abc', '0.00'], [3, '1.00']]) {
      await p.setParam('Settings/VCA_Thump', value);
      assert.equal(await text('[data-role="thump"]'), shown);
    }
    await p.setParam('Settings/Echo_To_Tank', 0.6);
    assert.equal(await choice('TANK').textContent(), 'ON');
    await noFaults();
  });
});

describe('overlays close', () => {
  // [overlay, how it opens]
  const overlays = [
    ['browser', () => p.page.locator('[data-role="preset"]').click()],
    ['save', () => p.page.getByRole('button', { name: 'SAVE AS', exact: true }).click()],
    ['settings-panel', () => p.page.locator('button[data-role="settings"]').click()],
  ];
  for (const [role, openIt] of overlays) {
    test(`${role} on Escape and on a click outside`, async () => {
      await openIt();
      assert.equal(await p.page.locator(`[data-role="${role}"]`).count(), 1);
      await p.page.keyboard.press('Escape');
      assert.equal(await p.page.locator(`[data-role="${role}"]`).count(), 0);
      await openIt();
      await p.page.mouse.click(5, 5);
      assert.equal(await p.page.locator(`[data-role="${role}"]`).count(), 0);
      await noFaults();
    });
  }
});
