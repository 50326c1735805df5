// The editor's test host (the program ORVAN_BRIDGE_HOST names) as a child process driven over
// its standard streams: one command line in, one JSON answer back; and waiting for a condition.
'use strict';
const assert = require('node:assert/strict');
const { spawn } = require('node:child_process');
const { createInterface } = require('node:readline');

// Lines that are not a JSON value are the host's own chatter, not answers.
const isAnswer = (line) => /^[{["\-\d]|^true|^false|^null/.test(line);

function startBridgeHost(args, env) {
  const child = spawn(process.env.ORVAN_BRIDGE_HOST, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  const answers = [];
  createInterface({ input: child.stdout }).on('line', (line) => {
    if (isAnswer(line)) answers.shift()?.(JSON.parse(line));
  });
  return {
    ask(line) {
      return new Promise((resolve) => {
        answers.push(resolve);
        child.stdin.write(line + '\n');
      });
    },
    async quit() {
      if (child.exitCode !== null || child.signalCode !== null) return;
      const exited = new Promise((r) => child.once('exit', r));
      child.stdin.end('quit\n');
      await exited;
    },
  };
}

// Polls until condition() gives something truthy and returns it; fails naming what was awaited.
async function until(condition, what, timeoutMs = 10000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const v = await condition();
    if (v) return v;
    if (Date.now() > end) assert.fail('timed out waiting for ' + what);
    await new Promise((r) => setTimeout(r, 10));
  }
}

module.exports = { startBridgeHost, until };
