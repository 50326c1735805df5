// Chromium puts its single-instance socket in a folder under TMPDIR, and a Unix socket path
// holds at most 107 bytes: under a deep build folder it no longer fits and Chromium stops.
// Chromium's TMPDIR is therefore a short folder of this run's own under /tmp, removed at exit.
'use strict';
const fs = require('node:fs');

let dir;
function chromiumTempDir() {
  if (!dir) {
    dir = fs.mkdtempSync('/tmp/orvan-');
    process.on('exit', () => fs.rmSync(dir, { recursive: true, force: true }));
  }
  return dir;
}

module.exports = { chromiumTempDir };
