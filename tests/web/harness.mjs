// What the web page's tests and figures share: the system's Chromium, headless, started for
// them; the built site served on the loopback; the pictures and tones the page must show and
// sound, from the show run on the simulated machine (web_expected); and reading the page's
// canvas and sound.
import {spawnSync} from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import {after, before} from 'node:test';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const root = path.resolve(here, '../..');
export const siteDir = process.env.QUILLMOR_SITE || path.join(root, 'build-web/site');
export const expectedTool =
    process.env.QUILLMOR_WEB_EXPECTED || path.join(root, 'build/tests/web_expected');

export const width = 672;   // the canvas at ?scale=1: the picture with a border of 16 dots
export const height = 432;
export const endedLine = 'The show has ended. Reload the page to see it again.';
export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// The browser: QUILLMOR_CHROMIUM, else the first of the usual names on PATH.
export function findChromium() {
  if (process.env.QUILLMOR_CHROMIUM) return process.env.QUILLMOR_CHROMIUM;
  for (const name of ['chromium', 'chromium-browser', 'google-chrome-stable', 'google-chrome']) {
    for (const dir of (process.env.PATH || '').split(path.delimiter)) {
      const candidate = path.join(dir, name);
      try {
        fs.accessSync(candidate, fs.constants.X_OK);
        return candidate;
      } catch {
        // not here
      }
    }
  }
  throw new Error('no Chromium found: install it (scripts/install-deps.sh --web) or set QUILLMOR_CHROMIUM');
}

// Headless, with nothing of its own going to the network, in a profile of its own that goes
// with it, and with only these flags (none of the driver's own, which mute the audio and keep
// timers from being throttled): audio starts only after a user's gesture, as in a browser as
// it is installed. The sandbox is off only for root, which Chromium refuses to sandbox.
export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmor-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--autoplay-policy=user-gesture-required', `--user-data-dir=${profile}`];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  args.push('about:blank');
  const browser = await puppeteer.launch({
    executablePath: findChromium(), ignoreDefaultArgs: true, args, pipe: true,
    defaultViewport: {width: 800, height: 600},
  });
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

const types = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript',
               '.wasm': 'application/wasm'};

// The site on a free port of the loopback; anything not in it is 404.
export async function serveSite() {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(siteDir, name === '/' ? 'index.html' : path.normalize(name));
    if (!file.startsWith(siteDir + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
      response.writeHead(404).end();
      return;
    }
    response.writeHead(200, {'Content-Type': types[path.extname(file)] || 'application/octet-stream'});
    fs.createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {url: `http://127.0.0.1:${server.address().port}/`,
          close: () => new Promise((resolve) => server.close(resolve))};
}

// What the page must show and sound for a start time: pictures by name (NAME-shown,
// NAME-hidden) as RGBA bytes, and the first symbol row's tones as [divisor, ticks].
export function expectedFor(time) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmor-expected-'));
  try {
    const run = spawnSync(expectedTool, [time, dir], {encoding: 'utf8'});
    if (run.status !== 0) throw new Error(`${expectedTool}: ${run.error || run.stderr}`);
    const pictures = {};
    for (const file of fs.readdirSync(dir)) {
      if (file.endsWith('.rgba')) pictures[file.slice(0, -5)] = fs.readFileSync(path.join(dir, file));
    }
    return {pictures, tones: JSON.parse(fs.readFileSync(path.join(dir, 'tones.json'), 'utf8'))};
  } finally {
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

// Put into every page before its own scripts: the RGBA pixels of a rectangle of the canvas,
// read through a copy made for reading, so that the page's own canvas stays as it is.
function installCanvasReader() {
  window.quillmorCanvasPixels = (x, y, width, height) => {
    const canvas = document.getElementById('quillmor');
    const reader = window.quillmorReader ||= document.createElement('canvas');
    reader.width = canvas.width;
    reader.height = canvas.height;
    const context = reader.getContext('2d', {willReadFrequently: true});
    context.drawImage(canvas, 0, 0);
    return context.getImageData(x, y, width, height).data;
  };
}

// A page of the site with everything it says to the browser's console, its uncaught errors
// and its failed or refused requests kept in page.problems.
export async function openPage(browser, site, query, {beforeLoad} = {}) {
  const page = await browser.newPage();
  page.problems = [];
  page.on('console', (message) => page.problems.push(`console ${message.type()}: ${message.text()}`));
  page.on('pageerror', (error) => page.problems.push(`uncaught: ${error.message}`));
  page.on('requestfailed', (request) => page.problems.push(`request failed: ${request.url()}`));
  page.on('response', (response) => {
    if (response.status() >= 400) page.problems.push(`${response.status()}: ${response.url()}`);
  });
  await page.evaluateOnNewDocument(installCanvasReader);
  if (beforeLoad) await beforeLoad(page);
  await page.goto(site.url + query);
  return page;
}

// For a file of tests: the site served and the browser started before its tests, both closed
// after them; open(query, options) opens a page of the site as openPage does.
export function siteInBrowser() {
  let browser;
  let site;
  before(async () => {
    site = await serveSite();
    browser = await launchBrowser();
  });
  after(async () => {
    await browser?.close();
    await site?.close();
  });
  return {open: (query, options) => openPage(browser, site, query, options)};
}

// The expected pictures, handed to the page once, so that it compares its canvas itself.
export async function giveExpected(page, pictures) {
  for (const [name, bytes] of Object.entries(pictures)) {
    await page.evaluate((name, base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      (window.quillmorExpected ||= {})[name] = bytes;
    }, name, Buffer.from(bytes).toString('base64'));
  }
}

// For each expected picture, the number of the canvas's pixels that differ from it now.
export function differences(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('quillmor');
    const data = window.quillmorCanvasPixels(0, 0, canvas.width, canvas.height);
    const out = {};
    for (const [name, want] of Object.entries(window.quillmorExpected)) {
      if (want.length != data.length) {
        out[name] = canvas.width * canvas.height;
        continue;
      }
      let differing = 0;
      for (let i = 0; i < want.length; i += 4) {
        if (want[i] != data[i] || want[i + 1] != data[i + 1] || want[i + 2] != data[i + 2]) ++differing;
      }
      out[name] = differing;
    }
    return out;
  });
}

// Polls until the canvas is exactly one of the pictures named, for up to `timeout` ms; returns
// the names it was seen as (several polls: a blinking screen shows both of its phases), or
// throws with the fewest differences seen.
export async function waitForPicture(page, names, {timeout = 10000, watch = 0} = {}) {
  const seen = new Set();
  const fewest = {};
  const start = Date.now();
  let firstSeen = 0;
  while (Date.now() - start < timeout) {
    const diffs = await differences(page);
    for (const name of names) {
      fewest[name] = Math.min(fewest[name] ?? Infinity, diffs[name]);
      if (diffs[name] === 0) {
        seen.add(name);
        firstSeen ||= Date.now();
      }
    }
    if (seen.size > 0 && Date.now() - firstSeen >= watch) return seen;
    await sleep(40);
  }
  if (seen.size > 0) return seen;
  // What the page said under the canvas and to the browser tells a page that never ran.
  const said = await statusLine(page).catch(() => '');
  throw new Error(`the canvas never showed ${names.join(' or ')}: fewest differing pixels ` +
                  `${JSON.stringify(fewest)}${said ? `; the page says "${said}"` : ''}` +
                  `${page.problems?.length ? `; ${page.problems.join('; ')}` : ''}`);
}

export function statusLine(page) {
  return page.$eval('#status', (element) => element.textContent);
}
