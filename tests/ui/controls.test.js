// The panel's controls in Chromium against a recording bridge: mounting, values pushed
// by the editor, mouse and touch gestures, value texts and relabelling.
'use strict';
const { describe, test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

let server, browser;
before(async () => { server = await h.startServer(); browser = await h.launchBrowser(); });
after(async () => { if (browser) await browser.close(); if (server) await server.close(); });

// One page for a group of cases (mounting takes seconds); each case starts with an
// empty event record and also checks that nothing went wrong on the way.
function sharedPage(opts) {
  const held = {};
  before(async () => { held.p = await h.openPage(browser, server, opts); });
  after(async () => { if (held.p) await held.p.close(); });
  return async (body) => {
    await held.p.clearEvents();
    await body(held.p);
    assert.deepEqual(await held.p.faults(), []);
  };
}

const near = (actual, expected, tol, what) =>
  assert.ok(Math.abs(actual - expected) <= tol, `${what}: ${actual} is not within ${tol} of ${expected}`);

const last = (list) => list[list.length - 1];

describe('mounting', () => {
  test('builds the panel, sends nothing and signals ready once', async () => {
    const p = await h.openPage(browser, server);
    try {
      await p.page.waitForTimeout(300);
      assert.deepEqual(await p.events(), [{ name: 'uiReady', payload: {} }]);
      const bridge = await p.page.evaluate(() => window.__bridge);
      assert.equal(bridge.uiReadyCalls, 1);
      assert.equal(bridge.setParamAtUiReady, 'function');
      assert.equal(await p.page.locator('.ctl').count(), 89);
      assert.equal(await p.getParam('VCF/Cutoff'), 0.7274);
      assert.equal(await p.getParam('Nebula/Mode'), 'ALL+R');
      assert.equal(await p.getParam('Master/BPM'), 120);
      assert.equal(await p.page.locator('[data-role="bpm"]').textContent(), '120.0');
      assert.deepEqual(await p.faults(), []);
    } finally {
      await p.close();
    }
  });
});

describe('film strips that fail to load', () => {
  test('leave the canvases empty; the controls still work and the failure is reported', async () => {
    const p = await h.openPage(browser, server, { failing: ['knob.png'] });
    try {
      await p.page.waitForFunction(() => window.__bridge.events.some((e) => e.name === 'uiJsError'));
      const reports = await p.events('uiJsError');
      assert.equal(reports.length, 1);
      assert.match(reports[0].message, /^Failed to load resource: .*\/assets\/knob\.png$/);
      assert.equal(reports[0].source, 'IMG');
      await p.clearEvents();
      await p.drag('VCF/Cutoff', 100);
      near(last(await p.sent('VCF/Cutoff')), 0.2274, 0.002, 'drag without artwork');
      assert.equal(await p.valueText('VCF/Cutoff'), '0.23');
    } finally {
      await p.close();
    }
  });
});

describe('setParam moves a control without sending', () => {
  const onPage = sharedPage({});
  // [path, value pushed, value held afterwards, text shown (value text or control text)]
  const cases = [
    ['VCF/Cutoff', 0.5, 0.5, '0.50'],
    ['Nebula/Bass_EQ', 40, 12, '12.0 dB'],
    ['Mixer/VCO2', 0.25, 0.25, '0.25'],
    ['VCO2/Sub_Range', 3.6, 4, '4'],
    ['HPF/Position', 3, 'Step3', 'Step3'],
    ['HPF/Position', 'Boost', 'Boost', 'Boost'],
    ['HPF/Position', 'nonsense', 'Boost', 'Boost'],
    ['Perform/Mod', 0.5, 0.5, null],
    ['VCO2/Wave', 2, 'Tri', 'Tri'],
    ['VCO2/Wave', 7, 'Noise', 'Noise'],
    ['VCO2/Wave', 'Sine', 'Saw', 'Saw'],
    ['Nebula/Mode', 8, 'ALL+R', 'ALL+R'],
    ['VCF/Env_Polarity', 1, '\u2212', '\u2212'],
    ['Env1/Type', 'Stepped firmware', 'Stepped firmware', 'STEP FW'],
    ['Chorus/On', 1, 1, 'ON'],
    ['Chorus/On', 'On', 1, 'ON'],
    ['Chorus/On', true, 1, 'ON'],
    ['Chorus/On', 0, 0, 'OFF'],
    ['Master/BPM', 133.333, 133.333, null],
  ];
  for (const [path, value, held, shown] of cases) {
    test(`${path} ← ${JSON.stringify(value)}`, async () => {
      await onPage(async (p) => {
        await p.setParam(path, value);
        assert.deepEqual(await p.getParam(path), held);
        if (shown !== null) {
          const valueEl = await p.page.locator(`[data-value-of="${h.P + path}"]`).count();
          assert.equal(valueEl ? await p.valueText(path) : await p.controlText(path), shown);
        }
        await p.setParam('No/Such_Path', 1);
        assert.deepEqual(await p.sent(), []);
      });
    });
  }
  test('the tempo readout shows one decimal', async () => {
    await onPage(async (p) => {
      await p.setParam('Master/BPM', 133.333);
      assert.equal(await p.page.locator('[data-role="bpm"]').textContent(), '133.3');
    });
  });
});

describe('drags', () => {
  // Window sizes giving stage scales 1 and 0.5 (the latter reached by a resize).
  const SCALE = { 1: { width: 1651, height: 922 }, 0.5: { resizeTo: { width: 826, height: 461 } } };
  const pages = { 1: sharedPage(SCALE[1]), 0.5: sharedPage(SCALE[0.5]) };
  const onPage = pages[1];
  // [what, path, start value, stage scale, screen dy, Shift, expected final value]
  const cases = [
    ['knob, 100 px down is half the range', 'VCF/Cutoff', 0.7274, 1, 100, false, 0.2274],
    ['knob with Shift, a quarter as far', 'VCF/Cutoff', 0.7274, 1, 100, true, 0.6024],
    ['knob on a half-scale stage, half the screen pixels', 'VCF/Cutoff', 0.7274, 0.5, 50, false, 0.2274],
    ['knob on a half-scale stage with Shift', 'VCF/Cutoff', 0.7274, 0.5, 50, true, 0.6024],
    ['knob, 200 px cover the whole range', 'LFO/Delay', 0, 1, -200, false, 3],
    ['knob with Shift, 200 px cover a quarter', 'LFO/Delay', 0, 1, -200, true, 0.75],
    ['knob stops at its ends', 'LFO/Delay', 1.5, 1, -300, false, 3],
    ['integer knob sends whole numbers', 'Master/Bend_Range', 2, 1, -50, false, 5],
    ['centre detent snaps near zero', 'Pitch/Env_Depth', 0.3, 1, 28, false, 0],
    ['centre detent leaves larger values', 'Pitch/Env_Depth', 0.3, 1, 20, false, 0.1],
    ['fader travel is 1.1 times its height', 'Mixer/VCO2', 0, 1, -102.3, false, 0.5],
    ['fader on a half-scale stage', 'Mixer/VCO2', 0, 0.5, -51.15, false, 0.5],
    ['integer fader', 'VCO2/Sub_Range', 0, 1, -40, false, 6],
  ];
  for (const [what, path, start, scale, dy, shift, expected] of cases) {
    test(what, async () => {
      await pages[scale](async (p) => {
        await p.setParam(path, start);
        await p.drag(path, dy, { shift });
        const sent = await p.sent(path);
        assert.ok(sent.length > 0, 'the drag sends');
        near(last(sent), expected, 0.002, path);
        near(await p.getParam(path), expected, 0.002, 'shown value');
        if (path === 'Master/Bend_Range' || path === 'VCO2/Sub_Range')
          assert.ok(sent.every(Number.isInteger), `whole numbers only: ${sent}`);
      });
    });
  }

  // [path, value before, default]
  const defaults = [['VCF/Cutoff', 0.1, 0.7274], ['Mixer/VCO1', 0.1, 0.8], ['Pitch/Env_Depth', 0.5, 0]];
  for (const [path, before, def] of defaults) {
    test(`double-click resets ${path}`, async () => {
      await onPage(async (p) => {
        await p.setParam(path, before);
        const b = await p.box(path);
        await p.page.mouse.dblclick(b.x + b.width / 2, b.y + b.height / 2);
        assert.deepEqual(await p.sent(path), [def]);
      });
    });
  }

  test('step fader picks the option under the pointer', async () => {
    await onPage(async (p) => {
      const b = await p.box('HPF/Position');
      // [fraction of the height from the top, option]
      const picks = [[0.02, 'Step3'], [0.4, 'Step2'], [0.6, 'Flat'], [0.98, 'Boost']];
      for (const [f, option] of picks) {
        await p.clearEvents();
        await p.page.mouse.click(b.x + b.width / 2, b.y + f * b.height);
        assert.deepEqual(await p.sent('HPF/Position'), [option]);
        assert.equal(await p.valueText('HPF/Position'), option);
      }
      await p.clearEvents();
      await p.drag('HPF/Position', -0.96 * b.height, { from: 0.98, steps: 20 });
      assert.deepEqual(await p.sent('HPF/Position'), ['Boost', 'Flat', 'Step2', 'Step3']);
    });
  });

  test('the bend strip springs back, the mod strip holds', async () => {
    await onPage(async (p) => {
      // [path, values sent by pressing a quarter from the top and releasing]
      const strips = [['Perform/Bend', [0.5, 0]], ['Perform/Mod', [0.75]]];
      for (const [path, expected] of strips) {
        const b = await p.box(path);
        await p.page.mouse.move(b.x + b.width / 2, b.y + b.height / 4);
        await p.page.mouse.down();
        await p.page.mouse.up();
        const sent = await p.sent(path);
        assert.equal(sent.length, expected.length, `${path}: ${sent}`);
        sent.forEach((v, i) => near(v, expected[i], 0.01, path));
      }
    });
  });
});

describe('menus and switches', () => {
  const onPage = sharedPage({});
  // [path, value before, button, option sent, text shown]
  const cases = [
    ['VCO2/Range', 'LOW', 'left', "16'", "16'"],
    ['VCO2/Range', "16'", 'right', 'LOW', 'LOW'],
    ['LFO/Wave', 'Sin', 'left', 'Saw', 'Saw'],
    ['Play/Mode', 'POLY-1', 'right', 'SOLO', 'SOLO'],
    ['VCF/Env_Polarity', '\u2212', 'left', '+', '+'],
    ['Mixer/Noise_Src', 'Noise', 'left', 'Ring Mod', 'RM'],
    ['Env2/Type', 'Stepped firmware', 'left', 'RC analog', 'RC ANLG'],
    ['Chorus/On', 0, 'left', 1, 'ON'],
    ['Chorus/On', 1, 'right', 0, 'OFF'],
    ['LFO/Sync', 0, 'right', 1, 'ON'],
  ];
  for (const [path, before, button, sent, shown] of cases) {
    test(`${button} click on ${path} at ${before}`, async () => {
      await onPage(async (p) => {
        await p.setParam(path, before);
        await p.page.locator(`.ctl[data-path="${h.P + path}"]`).click({ button });
        assert.deepEqual(await p.sent(path), [sent]);
        assert.equal(await p.controlText(path), shown);
      });
    });
  }
});

describe('touch', () => {
  const onPage = sharedPage({ hasTouch: true });
  // Raw touch points through the DevTools protocol: several fingers at once.
  // Touch state lives in the protocol session, so one session serves a whole gesture.
  const sessions = new WeakMap();
  async function touch(p, type, points) {
    if (!sessions.has(p)) sessions.set(p, await p.context.newCDPSession(p.page));
    await sessions.get(p).send('Input.dispatchTouchEvent', { type, touchPoints: points.map(([id, x, y]) => ({ id, x, y })) });
  }
  const centre = async (p, path) => { const b = await p.box(path); return [b.x + b.width / 2, b.y + b.height / 2]; };

  test('two fingers drag two knobs at once; a second finger taps a menu', async () => {
    await onPage(async (p) => {
      const [ax, ay] = await centre(p, 'VCF/Cutoff');
      const [bx, by] = await centre(p, 'VCF/Resonance');
      const [mx, my] = await centre(p, 'VCO1/Wave');
      await touch(p, 'touchStart', [[1, ax, ay]]);
      await touch(p, 'touchStart', [[1, ax, ay], [2, bx, by]]);
      for (let i = 1; i <= 5; i++) await touch(p, 'touchMove', [[1, ax, ay - 10 * i], [2, bx, by + 10 * i]]);
      await touch(p, 'touchMove', [[1, ax, ay - 50]]);
      await touch(p, 'touchEnd', []);
      near(last(await p.sent('VCF/Cutoff')), 0.9774, 0.002, 'first finger');
      near(last(await p.sent('VCF/Resonance')), 0.0208, 0.002, 'second finger');

      await p.clearEvents();
      await touch(p, 'touchStart', [[3, ax, ay]]);
      await touch(p, 'touchStart', [[3, ax, ay], [4, mx, my]]);
      await touch(p, 'touchMove', [[3, ax, ay]]);
      await touch(p, 'touchEnd', []);
      assert.deepEqual(await p.sent('VCO1/Wave'), ['Pulse']);
    });
  });
});

describe('value texts', () => {
  const onPage = sharedPage({});
  // [settings pushed first, path, value, text]
  const cases = [
    [[['Env1/Type', 'Stepped firmware']], 'Env1/Attack', 5, '431 ms'],
    [[['Env1/Type', 'Stepped firmware']], 'Env1/Decay', 10, '13.4 s'],
    [[['Env1/Type', 'Stepped firmware']], 'Env1/Release', 0, '0.8 ms'],
    [[['Env1/Type', 'Stepped firmware']], 'Env1/Attack', 10, '3.21 s'],
    [[['Env1/Type', 'Stepped firmware'], ['Env1/Type', 'RC analog']], 'Env1/Attack', 5, '183 ms'],
    [[], 'Env2/Attack', 0, '2.2 ms'],
    [[], 'Env2/Attack', 2.5, '20 ms'],
    [[], 'Env2/Decay', 9.5, '2.53 s'],
    [[], 'Env2/Release', 10, '3.80 s'],
    [[['Env2/Type', 1]], 'Env2/Decay', 4.5, '541 ms'],
    [[['LFO/Sync', 1]], 'LFO/Rate', 0.05, '2/1'],
    [[['LFO/Sync', 1]], 'LFO/Rate', 20, '1/16'],
    [[['LFO/Sync', 1], ['LFO/Sync', 0]], 'LFO/Rate', 1, '1.00 Hz'],
    [[], 'Nebula/Repeat_Rate', 375, '375 ms'],
    [[], 'Nebula/Repeat_Rate', 1500, '1500 ms'],
    [[], 'Nebula/Bass_EQ', -12, '-12.00 dB'],
    [[], 'Play/Uni_Detune', 12, '12.0 c'],
    [[], 'VCO2/Fine', -50, '-50.00 c'],
    [[], 'Chorus/Rate_Trim', 1, '1.00 \u00d7'],
    [[], 'Play/Glide', 0.001, '0.00 s'],
    [[], 'Master/Bend_Range', 7.4, '7'],
    [[], 'VCF/Cutoff', 0.7274, '0.73'],
    [[], 'HPF/Position', 'Step2', 'Step2'],
  ];
  test('each control shows its value as the table says', async () => {
    await onPage(async (p) => {
      for (const [setup, path, value, text] of cases) {
        for (const [sp, sv] of setup) await p.setParam(sp, sv);
        await p.setParam(path, value);
        assert.equal(await p.valueText(path), text, `${path} = ${value} after ${JSON.stringify(setup)}`);
      }
    });
  });

  test('an envelope type change re-formats its times at once', async () => {
    await onPage(async (p) => {
      await p.setParam('Env1/Attack', 5);
      assert.equal(await p.valueText('Env1/Attack'), '183 ms');
      await p.page.locator(`.ctl[data-path="${h.P}Env1/Type"]`).click();
      assert.equal(await p.valueText('Env1/Attack'), '431 ms');
    });
  });

  // [path set, value, path relabelled, label]
  const relabels = [
    ['VCO2/Range', 'LOW', 'VCO2/Sub_Range', 'V2 RATE'],
    ['VCO2/Range', "8'", 'VCO2/Sub_Range', 'V2 TUNE'],
    ['VCO2/Range', 4, 'VCO2/Sub_Range', 'V2 RATE'],
    ['Mixer/Noise_Src', 'Ring Mod', 'Mixer/Noise', 'RING MOD'],
    ['Mixer/Noise_Src', 'Noise', 'Mixer/Noise', 'NOISE'],
  ];
  test('menus rename the controls they steer', async () => {
    await onPage(async (p) => {
      assert.equal(await p.labelText('VCO2/Sub_Range'), 'V2 TUNE');
      for (const [path, value, target, label] of relabels) {
        await p.setParam(path, value);
        assert.equal(await p.labelText(target), label, `${path} = ${value}`);
      }
    });
  });
});
