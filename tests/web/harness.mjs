// What the web page's tests and figures share: the system's Chromium or Firefox, headless,
// started for them; the built site served on the loopback; the pictures and tones the page
// must show and sound, from the show run on the simulated machine (web_expected); and reading
// the page's canvas and sound.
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

// The browser the tests and figures run in: QUILLMOR_BROWSER, chromium (the default) or
// firefox. Chromium is driven over the DevTools protocol, Firefox over WebDriver BiDi; a test
// that needs what only one of them offers says so where it is skipped.
export const browserName = process.env.QUILLMOR_BROWSER || 'chromium';
if (!['chromium', 'firefox'].includes(browserName))
  throw new Error(`QUILLMOR_BROWSER=${browserName}: chromium or firefox`);
export const inFirefox = browserName === 'firefox';

// The first of these names that is an executable on PATH.
function onPath(names) {
  for (const name of names) {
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
  return null;
}

// The browser's executable: QUILLMOR_CHROMIUM or QUILLMOR_FIREFOX, else the first of the usual
// names on PATH.
export function findBrowser(name = browserName) {
  if (name === 'firefox') {
    const found = process.env.QUILLMOR_FIREFOX || onPath(['firefox-esr', 'firefox']);
    if (found) return found;
    throw new Error('no Firefox found: install firefox-esr (scripts/install-deps.sh --web) or set QUILLMOR_FIREFOX');
  }
  const found = process.env.QUILLMOR_CHROMIUM ||
                onPath(['chromium', 'chromium-browser', 'google-chrome-stable', 'google-chrome']);
  if (found) return found;
  throw new Error('no Chromium found: install it (scripts/install-deps.sh --web) or set QUILLMOR_CHROMIUM');
}

// Headless, with nothing of its own going to the network, in a profile of its own that goes
// with it, and with only these flags (none of the driver's own, which mute the audio and keep
// timers from being throttled): audio starts only after a user's gesture, as in a browser as
// it is installed. The sandbox is off only for root, which Chromium refuses to sandbox.
async function launchChromium(profile, extraArgs) {
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--autoplay-policy=user-gesture-required', `--user-data-dir=${profile}`, ...extraArgs];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  args.push('about:blank');
  return puppeteer.launch({
    executablePath: findBrowser('chromium'), ignoreDefaultArgs: true, args, pipe: true,
    defaultViewport: {width: 800, height: 600},
  });
}

// Firefox headless over WebDriver BiDi, with a home of its own as well as a profile (it keeps
// caches and settings under HOME, which for root or a user without a home may not be
// writable): the driver's profile settings keep it off the network and away from updates;
// audio starts after a user's gesture, as installed. It plays sound only through a sound
// server: QUILLMOR_PULSE_SERVER (scripts/lib-pulse.sh starts one) or the user's own.
async function launchFirefox(profile, extraArgs) {
  const home = path.join(profile, 'home');
  fs.mkdirSync(home);
  return puppeteer.launch({
    browser: 'firefox', executablePath: findBrowser('firefox'), headless: true,
    userDataDir: path.join(profile, 'profile'), args: extraArgs,
    env: {...process.env, ...(process.env.QUILLMOR_PULSE_SERVER && {PULSE_SERVER: process.env.QUILLMOR_PULSE_SERVER}),
          HOME: home, XDG_CACHE_HOME: path.join(home, '.cache'),
          XDG_CONFIG_HOME: path.join(home, '.config'), MOZ_CRASHREPORTER_DISABLE: '1'},
    extraPrefsFirefox: {
      // Nothing of its own to the network, and no pages of its own at the start.
      'network.captive-portal-service.enabled': false, 'network.connectivity-service.enabled': false,
      'browser.aboutwelcome.enabled': false, 'toolkit.telemetry.reportingpolicy.firstRun': false,
      'extensions.systemAddon.update.enabled': false, 'browser.region.update.enabled': false,
    },
    defaultViewport: {width: 800, height: 600},
  });
}

// The browser chosen, in a profile made for it and removed when it closes. extraArgs go on
// its command line.
export async function launchBrowser({name = browserName, extraArgs = []} = {}) {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), `quillmor-${name}-`));
  let browser;
  try {
    browser = await (name === 'firefox' ? launchFirefox : launchChromium)(profile, extraArgs);
  } catch (error) {
    fs.rmSync(profile, {recursive: true, force: true});
    throw error;
  }
  const close = browser.close.bind(browser);
  browser.close = async () => {
    await close();
    fs.rmSync(profile, {recursive: true, force: true});
  };
  return browser;
}

// The name the driver needs for a key: the DevTools protocol takes 'Space', WebDriver only the
// character; WebDriver's key for 'Enter' is the keypad's (NumpadEnter), its Return the main one.
export function key(name) {
  if (name === 'Space') return ' ';
  if (name === 'Enter' && inFirefox) return '\uE006';
  return name;
}

const types = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript',
               '.wasm': 'application/wasm'};

// The site (or another folder) on a free port of the loopback; anything not in it is 404.
export async function serveSite(dir = siteDir) {
  const server = http.createServer((request, response) => {
    const name = decodeURIComponent(new URL(request.url, 'http://x').pathname);
    const file = path.join(dir, name === '/' ? 'index.html' : path.normalize(name));
    if (!file.startsWith(dir + path.sep) || !fs.existsSync(file) || fs.statSync(file).isDirectory()) {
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
// With `pauses` (more than the first three), also the later pauses' pictures (pause-N).
export function expectedFor(time, pauses = 3) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmor-expected-'));
  try {
    const run = spawnSync(expectedTool, [time, dir, String(pauses)], {encoding: 'utf8'});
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

// The pictures of expectedFor, and `ended`: the screen as F10 leaves it, cleared in light grey
// on black, the border black.
export function picturesWithEnded(time) {
  const pictures = expectedFor(time).pictures;
  pictures.ended = Buffer.alloc(pictures['intro-shown'].length);
  for (let i = 3; i < pictures.ended.length; i += 4) pictures.ended[i] = 255;
  return pictures;
}

// Put into every page before its own scripts: the RGBA pixels of a rectangle of the picture as
// the page shows it, the canvas (the text area) with the border around it in the colour of the
// element around the canvas, as wide as that element's padding, in the canvas's pixels. Read
// through a copy made for reading, so that the page's own canvas stays as it is.
function installCanvasReader() {
  window.quillmorPictureSize = () => {
    const canvas = document.getElementById('quillmor');
    const style = getComputedStyle(document.getElementById('frame'));
    const across = canvas.width / parseFloat(canvas.style.width || canvas.width);
    const down = canvas.height / parseFloat(canvas.style.height || canvas.height);
    const borderX = Math.round(parseFloat(style.paddingLeft) * across);
    const borderY = Math.round(parseFloat(style.paddingTop) * down);
    return {width: canvas.width + 2 * borderX, height: canvas.height + 2 * borderY, borderX, borderY,
            colour: style.backgroundColor};
  };
  window.quillmorCanvasPixels = (x, y, width, height) => {
    const canvas = document.getElementById('quillmor');
    const size = window.quillmorPictureSize();
    const reader = window.quillmorReader ||= document.createElement('canvas');
    reader.width = size.width;
    reader.height = size.height;
    const context = reader.getContext('2d', {willReadFrequently: true});
    context.fillStyle = size.colour;
    context.fillRect(0, 0, size.width, size.height);
    context.drawImage(canvas, size.borderX, size.borderY);
    return context.getImageData(x, y, width, height).data;
  };
}

// A page of the site (or of `url`) with everything it says to the browser's console, its
// uncaught errors and its failed or refused requests kept in page.problems.
export async function openPage(browser, site, query, {beforeLoad, url} = {}) {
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
  await page.goto(url ?? site.url + query);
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

// For each expected picture, the number of the picture's pixels (the canvas and its border)
// that differ from it now.
export function differences(page) {
  return page.evaluate(() => {
    const {width, height} = window.quillmorPictureSize();
    const data = window.quillmorCanvasPixels(0, 0, width, height);
    const out = {};
    for (const [name, want] of Object.entries(window.quillmorExpected)) {
      if (want.length != data.length) {
        out[name] = width * height;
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

// How many cells of the symbol rows (rows 3 to 8) show something, over `ms`: the most seen, so
// that blinking cells count in their shown phase.
export async function symbolsDrawn(page, ms) {
  let most = 0;
  const end = Date.now() + ms;
  do {
    most = Math.max(most, await page.evaluate(() => {
      const data = window.quillmorCanvasPixels(16, 16 + 2 * 16, 640, 6 * 16);
      let cells = 0;
      for (let row = 0; row < 6; ++row) {
        for (let column = 0; column < 80; ++column) {
          let lit = false;
          for (let y = row * 16; y < row * 16 + 16 && !lit; ++y) {
            for (let x = column * 8; x < column * 8 + 8 && !lit; ++x) {
              const at = (y * 640 + x) * 4;
              lit = data[at] != 0 || data[at + 1] != 0 || data[at + 2] != 0;
            }
          }
          if (lit) ++cells;
        }
      }
      return cells;
    }));
    await sleep(40);
  } while (Date.now() < end);
  return most;
}
