// Needs the locked node modules (the page tests' set-up installs them).
// The page bridge end to end: two real editors (processor + editor in a test host, under
// Xvfb) serve a fixture page that keeps the bridge contract; headless Chromium opens it.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, mkdirSync, readFileSync, readdirSync, rmSync, existsSync } from "node:fs";
import http from "node:http";
import path from "node:path";
import { createRequire } from "node:module";

const require = createRequire(import.meta.url);
const repo = path.resolve(path.dirname(new URL(import.meta.url).pathname), "../..");
const fixture = process.env.ORVAN_EDITOR_FIXTURE;
const scratchRoot = process.env.ORVAN_TEST_SCRATCH;
mkdirSync(scratchRoot, { recursive: true });

const { chromium } = require(path.join(repo, "node_modules/playwright-core"));
const { startBridgeHost, until } = require(path.join(repo, "tests/common/bridgeHost.js"));
const { chromiumTempDir } = require(path.join(repo, "tests/common/chromiumTemp.js"));
const scratch = mkdtempSync(path.join(scratchRoot, "bridge-"));
const traceFile = path.join(scratch, "Quellmark_Orvandelium", "ui_trace.log");
const pollMs = 33;

const cutoff = "/Orvandelium/VCF/Cutoff";
const polarity = "/Orvandelium/VCF/Env_Polarity";
const nebulaMode = "/Orvandelium/Nebula/Mode";

let host, ask, browser, page, address, otherAddress;

const traceText = () => (existsSync(traceFile) ? readFileSync(traceFile, "utf8") : "");
const traceLines = () => traceText().split(/\r?\n/);
const count = (part) => traceLines().filter((l) => l.includes(part)).length;

const received = () => page.evaluate(() => window.received);

function rawGet(url, headers = {}) {
  return new Promise((resolve, reject) => {
    const req = http.get(url, { headers }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, type: res.headers["content-type"], body: Buffer.concat(chunks) }));
    });
    req.on("error", reject);
  });
}

before(async () => {
  host = startBridgeHost([], { ...process.env, TMPDIR: scratch, HOME: scratch, XDG_CONFIG_HOME: path.join(scratch, ".config") });
  ask = host.ask;
  address = await ask("address 0");
  otherAddress = await ask("address 1");
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/[0-9a-f]{32}\/$/);
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox"],
    env: { ...process.env, TMPDIR: chromiumTempDir() },
  });
  page = await browser.newPage();
  await page.goto(address);
  await until(async () => (await received()).buildInfo.length > 0, "the first full sync");
});

after(async () => {
  await browser?.close();
  await host?.quit();
  rmSync(scratch, { recursive: true, force: true });
});

test("resources are served byte-exact with their types", async () => {
  const files = [
    ["support.js", "support.js", "application/javascript"],
    ["assets/bg.jpg", "assets/bg.jpg", "image/jpeg"],
    ["assets/knob.png", "assets/knob.png", "image/png"],
    ["assets/slider02.png", "assets/slider02.png", "image/png"],
    ["vendor/react.production.min.js", "vendor/react.production.min.js", "application/javascript"],
    ["vendor/react-dom.production.min.js", "vendor/react-dom.production.min.js", "application/javascript"],
    ["vendor/babel.min.js", "vendor/babel.min.js", "application/javascript"],
  ];
  for (const [url, file, type] of files) {
    const r = await rawGet(address + url);
    assert.equal(r.status, 200, url);
    assert.equal(r.type, type, url);
    assert.ok(r.body.equals(readFileSync(path.join(fixture, file))), url + " bytes");
  }

  // The page: its own bytes with the bridge put in ahead of its scripts.
  const r = await rawGet(address);
  assert.equal(r.type, "text/html");
  const served = r.body.toString("utf8");
  const original = readFileSync(path.join(fixture, "Orvandelium.dc.html"), "utf8");
  const at = served.indexOf("<script>");
  const end = served.indexOf("</script>", at) + "</script>".length;
  assert.ok(at > 0 && at < served.indexOf('<script src="./support.js">'), "bridge first");
  assert.equal(served.slice(0, at) + served.slice(end), original);

  // The libraries load from the local copies the bridge maps their public addresses to.
  await page.evaluate(() => window.librariesLoaded);
  assert.deepEqual((await page.evaluate(() => window.fixtureLibraries)).sort(), ["babel", "react", "react-dom"]);
  assert.ok(count("[ResourceRequest] /vendor/babel.min.js") >= 1);
  assert.ok(count("[ResourceRequest] /") >= 1);
});

test("requests outside the table, without the token or for another host are refused and logged", async () => {
  const port = new URL(address).port;
  const token = new URL(address).pathname;
  const cases = [
    { url: address + "assets/other.png", status: 404, log: "[ResourceRequest] UNRECOGNISED path (not served locally): /assets/other.png" },
    { url: address + "presets/00 Init.broltpreset", status: 404, log: "UNRECOGNISED path (not served locally): /presets/00" },
    { url: address + "_00_Init_broltpreset", status: 404, log: "UNRECOGNISED path (not served locally): /_00_Init_broltpreset" },
    { url: `http://127.0.0.1:${port}/assets/bg.jpg`, status: 404, log: "[ResourceRequest] refused (no token: GET /assets/bg.jpg)" },
    { url: address, headers: { Host: `localhost:${port}` }, status: 421, log: `[ResourceRequest] refused (Host "localhost:${port}"` },
    { url: address, headers: { Host: `rebound.example:${port}` }, status: 421, log: `refused (Host "rebound.example:${port}"` },
    { url: otherAddress.replace(/\/[0-9a-f]{32}\//, token), status: 404, log: "no token" },
  ];
  for (const c of cases) {
    const r = await rawGet(c.url, c.headers);
    assert.equal(r.status, c.status, c.url);
    await until(() => count(c.log) > 0, c.log);
  }
  assert.deepEqual(traceLines().filter((l) => l.includes(token.slice(1, -1))), [], "the token never reaches the log");
});

test("uiReady brings the full state: every parameter, the tempo, the presets and the build", async () => {
  const r = await received();
  const paths = new Set(r.params.map((p) => p[0]));
  assert.equal(paths.size, 94, "94 parameters with the tempo among them");
  assert.ok(paths.has("/Orvandelium/Master/BPM"));
  const cutoffShown = r.params.find((p) => p[0] === cutoff)[1];
  assert.ok(Math.abs(cutoffShown - (await ask(`get 0 ${cutoff}`))) < 1e-5);
  assert.equal(r.presetStates.length, 1);
  assert.deepEqual(Object.keys(r.presetStates[0]), ["name", "author", "tags", "modified", "list"]);
  const list = r.presetStates[0].list;
  assert.equal(list.length, 77, "the factory bank; the user folder is empty");
  assert.deepEqual(list[0], { index: 0, tier: "factory", name: "Init", author: "Quellmark", tags: "init" });
  assert.match(r.buildInfo[0], /^v\d+\.\d+\.\d+$/);

  assert.equal(count("[READY] uiReady #1"), 1);
  assert.match(traceText(), /\[ed [0-9a-f]{1,6}\] \[READY\] uiReady #1/);
  assert.match(traceText(), /\[UI READY\] full state sync sent \(94 params \+ BPM\), 77 presets listed, build info v/);
  assert.match(traceText(), /\[ed [0-9a-f]{1,6}\] \[EDITOR\] constructed; WebView2 runtime n\/a \(not Windows\); primary display scale \d\.\d\d; build 1\.0\.0-20261008055409/);
});

test("a page change sets the host parameter inside a gesture, labels included", async () => {
  await ask("changes 0");
  await page.evaluate(([c, p, n]) => {
    window.onParamChange(c, 0.5);
    window.onParamChange(p, "\u2212");
    window.onParamChange(n, "ALL");
  }, [cutoff, polarity, nebulaMode]);
  const changes = [];
  await until(async () => changes.push(...(await ask("changes 0"))) >= 3, "three host changes");
  assert.deepEqual(changes.map((c) => [c.path, c.value, c.inGesture]), [
    [cutoff, 0.5, true],
    [polarity, 1, true],
    [nebulaMode, 10, true],
  ]);
  assert.equal(count(`[UI->DSP] path=${polarity} rawValue=\u2212 realValue=1.0000`), 1);

  // A hyphen is not the minus sign.
  await page.evaluate((p) => window.onParamChange(p, "-"), polarity);
  await until(async () => (await ask(`get 0 ${polarity}`)) === 0, "hyphen gives 0");

  // The DSP mode comes back as the page mode that shows it: ALL+R.
  await until(async () => (await received()).params.some((p) => p[0] === nebulaMode && p[1] === 8), "page mode 8");

  // The other instance saw none of it.
  assert.notEqual(await ask(`get 1 ${cutoff}`), 0.5);
  assert.deepEqual(await ask("changes 1"), []);
});

test("a host change reaches the page within two polls", async () => {
  const before = (await received()).params.length;
  const sent = await page.evaluate(() => performance.now());
  await ask(`set 0 ${cutoff} 0.25`);
  const arrival = await until(async () => (await received()).params.slice(before).find((p) => p[0] === cutoff && p[1] === 0.25), "the new cutoff");
  const latency = arrival[2] - sent;
  console.log(`host change to page: ${latency.toFixed(1)} ms (poll ${pollMs} ms)`);
  // The round trip through the test's own command channel comes on top of the polls.
  assert.ok(latency < 2 * pollMs + 200, `took ${latency} ms`);

  await ask("tempo 0 97.5");
  await until(async () => (await received()).params.some((p) => p[0] === "/Orvandelium/Master/BPM" && p[1] === 97.5), "the tempo");
});

test("preset actions: load by index, save as, reload the saved file", async () => {
  const factoryFile = readdirSync(path.join(repo, "presets")).find((f) => f.startsWith("40 "));
  const factory = JSON.parse(readFileSync(path.join(repo, "presets", factoryFile), "utf8"));
  const states = async () => (await received()).presetStates;
  const seen = (await states()).length;

  await page.evaluate(() => window.onPresetAction("load", { index: 40 }));
  await until(async () => (await states()).slice(seen).some((s) => s.name === factory.name), "the loaded preset's state");
  assert.ok(Math.abs((await ask(`get 0 ${cutoff}`)) - factory.values[cutoff]) < 1e-4);
  await until(() => count(`[PRESETS] loaded "${factory.name}" (index 40, applied=94 defaulted=0 ignored=0)`) === 1, "the load line");

  await ask(`set 0 ${cutoff} 0.3125`);
  await page.evaluate(() => window.onPresetAction("saveAs", { name: "Bridge Saved", author: "me", tags: "t" }));
  const saved = path.join(scratch, ".config", "Quellmark", "Orvandelium", "Presets", "Bridge Saved.broltpreset");
  await until(async () => (await states()).some((s) => s.name === "Bridge Saved" && s.list.length === 78), "the saved entry");
  assert.match(readFileSync(saved, "utf8"), /^\{\r\n  "format": 1,\r\n/);

  await page.evaluate(() => window.onPresetAction("next", {}));
  await until(() => count("[PRESETS] loaded") === 2, "next: the last entry again");
  await page.evaluate(() => window.onPresetAction("load", { index: 3 }));
  await until(async () => (await ask(`get 0 ${cutoff}`)) !== 0.3125, "another sound");
  await page.evaluate(() => window.onPresetAction("load", { index: 77 }));
  await until(async () => (await ask(`get 0 ${cutoff}`)) === 0.3125, "the saved sound back");

  await page.evaluate(() => window.onPresetAction("delete", { index: 77 }));
  await until(async () => (await states()).some((s) => s.name === "Untitled" && s.list.length === 77), "deleted, untitled");
  assert.ok(!existsSync(saved));
  assert.equal(await ask(`get 0 ${cutoff}`), 0.3125, "the sound stays");
});

test("an out-of-range value is clamped and the page corrected", async () => {
  const before = (await received()).params.length;
  await page.evaluate((c) => window.onParamChange(c, 5), cutoff);
  await until(async () => (await ask(`get 0 ${cutoff}`)) === 1, "clamped to 1");
  await until(async () => (await received()).params.slice(before).some((p) => p[0] === cutoff && p[1] === 1), "the page corrected");
});

test("script errors and failed loads are reported to the log", async () => {
  await page.evaluate(() => {
    const img = document.createElement("img");
    img.src = "assets/none.png";
    document.body.appendChild(img);
    window.failLater("fixture boom");
    Promise.reject("fixture refusal");
  });
  const port = new URL(address).port;
  const expected = [
    `[UI JS ERROR] Failed to load resource: http://127.0.0.1:${port}/<token>/assets/none.png (IMG)`,
    "[ResourceRequest] UNRECOGNISED path (not served locally): /assets/none.png",
    // a thrown error names the page and its line; the token stays out of the log
    /^\[UI JS ERROR\] Uncaught Error: fixture boom \(http:\/\/127\.0\.0\.1:\d+\/<token>\/:\d+\)$/,
    // a rejection has no line, so no suffix
    "[UI JS ERROR] Unhandled promise rejection: fixture refusal",
  ];
  for (const e of expected)
    await until(() => traceLines().some((l) => (typeof e === "string" ? l === e : e.test(l))), String(e));
});

test("two hundred events in a burst arrive in order", async () => {
  await page.evaluate((c) => { for (let i = 0; i < 200; ++i) window.onParamChange(c, i / 1000); }, cutoff);
  const raw = await until(() => {
    const lines = traceLines().filter((l) => l.startsWith(`[UI->DSP] path=${cutoff} rawValue=`));
    return lines.length >= 200 + 2 ? lines.slice(-200) : null;
  }, "two hundred events");
  assert.deepEqual(raw.map((l) => Number(l.split("rawValue=")[1].split(" ")[0])), [...Array(200).keys()].map((i) => i / 1000));
});

test("a fourth uiReady is ignored and logged once", async () => {
  for (let load = 2; load <= 5; ++load) {
    await page.reload();
    if (load <= 3) await until(() => count(`[READY] uiReady #${load}`) === 1, `uiReady #${load}`);
  }
  await until(() => count("[LOOP GUARD] uiReady #4 ignored (cap 3); the panel keeps what it has") === 1, "the guard");
  await new Promise((r) => setTimeout(r, 300));
  assert.equal(count("[LOOP GUARD] uiReady"), 1);
  assert.equal(count("[UI READY] full state sync sent"), 3);
});

test("closing an editor while its page sends stops its server", async () => {
  const other = await browser.newPage();
  await other.goto(otherAddress);
  await other.evaluate((c) => { window.flood = setInterval(() => window.onParamChange(c, Math.random()), 1); }, cutoff);
  await new Promise((r) => setTimeout(r, 200));
  assert.equal(await ask("close 1"), true);
  await assert.rejects(rawGet(otherAddress));
  assert.equal(await ask("address 0"), address, "the first instance lives on");
  await other.close();
});
