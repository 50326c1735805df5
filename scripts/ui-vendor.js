#!/usr/bin/env node
// Copies the page's libraries and font licences from node_modules into ui/vendor and
// inlines the fonts into the page as WOFF2 data, so the editor needs no network.
//   node scripts/ui-vendor.js          rewrite the files
//   node scripts/ui-vendor.js --check  report files that differ from what would be written
'use strict';
const fs = require('fs');
const path = require('path');

const root = path.resolve(__dirname, '..');
const modules = path.join(root, 'node_modules');
const ui = path.join(root, 'ui');
const page = path.join(ui, 'Orvandelium.dc.html');

const libraries = [
  { pkg: 'react', version: '18.3.1', from: 'umd/react.production.min.js', to: 'react.production.min.js' },
  { pkg: 'react-dom', version: '18.3.1', from: 'umd/react-dom.production.min.js', to: 'react-dom.production.min.js' },
  { pkg: '@babel/standalone', version: '7.29.0', from: 'babel.min.js', to: 'babel.min.js' },
  { pkg: '@fontsource/barlow-condensed', from: 'LICENSE', to: 'OFL-Barlow-Condensed.txt' },
  { pkg: '@fontsource/ibm-plex-mono', from: 'LICENSE', to: 'OFL-IBM-Plex-Mono.txt' },
];

// Latin subsets only: the panel's texts are upper-case Latin, digits and a few signs.
const fonts = [
  { pkg: '@fontsource/barlow-condensed', family: 'Barlow Condensed', file: 'barlow-condensed', weights: [400, 500, 600, 700] },
  { pkg: '@fontsource/ibm-plex-mono', family: 'IBM Plex Mono', file: 'ibm-plex-mono', weights: [400, 500] },
];

const FONT_BEGIN = '/* fonts:begin (written by scripts/ui-vendor.js) */';
const FONT_END = '/* fonts:end */';

function packageVersion(pkg) {
  return JSON.parse(fs.readFileSync(path.join(modules, pkg, 'package.json'), 'utf8')).version;
}

function fontFaces() {
  const faces = [];
  for (const font of fonts) {
    for (const weight of font.weights) {
      const file = path.join(modules, font.pkg, 'files', `${font.file}-latin-${weight}-normal.woff2`);
      const data = fs.readFileSync(file).toString('base64');
      faces.push(`@font-face{font-family:'${font.family}';font-style:normal;font-weight:${weight};` +
        `font-display:block;src:url(data:font/woff2;base64,${data}) format('woff2');}`);
    }
  }
  return faces.join('\n');
}

function pageWithFonts(text) {
  const begin = text.indexOf(FONT_BEGIN);
  const end = text.indexOf(FONT_END);
  if (begin < 0 || end < begin)
    throw new Error(`${page}: font markers not found`);
  return text.slice(0, begin + FONT_BEGIN.length) + '\n' + fontFaces() + '\n' + text.slice(end);
}

function outputs() {
  const out = [];
  for (const lib of libraries) {
    if (lib.version && packageVersion(lib.pkg) !== lib.version)
      throw new Error(`${lib.pkg} is ${packageVersion(lib.pkg)} in node_modules, the page needs ${lib.version} (run npm ci)`);
    out.push({ file: path.join(ui, 'vendor', lib.to), data: fs.readFileSync(path.join(modules, lib.pkg, lib.from)) });
  }
  out.push({ file: page, data: Buffer.from(pageWithFonts(fs.readFileSync(page, 'utf8'))) });
  return out;
}

function main() {
  const check = process.argv.includes('--check');
  const differing = [];
  for (const { file, data } of outputs()) {
    const same = fs.existsSync(file) && fs.readFileSync(file).equals(data);
    if (same) continue;
    if (check) {
      differing.push(path.relative(root, file));
    } else {
      fs.mkdirSync(path.dirname(file), { recursive: true });
      fs.writeFileSync(file, data);
      console.log(`wrote ${path.relative(root, file)}`);
    }
  }
  if (differing.length) {
    console.error(`Not what scripts/ui-vendor.js writes from node_modules: ${differing.join(', ')}`);
    process.exit(1);
  }
}

main();
