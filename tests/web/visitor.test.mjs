// The page as a visitor without a keyboard meets it, and as every visitor sees it: on phones
// held upright and sideways (touch emulation at 390 x 844 and 844 x 390, three display pixels a
// CSS pixel) a tap starts the show, Pause holds it and a tap goes on, Stop ends it; the start
// line is there at the key wait and gone after, and the screen's text stands in the canvas for
// a reader; at every size nothing is cut off, the page is no taller than its window and the
// controls are never over the picture; the controls take no focus from the show's keys; every
// text has a contrast of 4.5:1; a query's mistakes are named and the show does not start; a
// page opened from a file says to serve it; full screen locks every key but Escape, and one
// real Escape (a windowed Chromium on an Xvfb of the test's own, the key from xdotool) leaves it.
import assert from 'node:assert/strict';
import {execFileSync, spawn} from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import {before, test} from 'node:test';
import puppeteer from 'puppeteer-core';

import {endedLine, findBrowser, giveExpected, openPage, picturesWithEnded, serveSite, siteDir,
        siteInBrowser, sleep, statusLine, symbolsDrawn, waitForPicture} from './harness.mjs';

const time = '12:57:30.00';
const pages = siteInBrowser();
let expected;

before(() => {
  expected = picturesWithEnded(time);
});

const phones = [['upright', 390, 844], ['sideways', 844, 390]];
const asPhone = (width, height) => (page) =>
  page.setViewport({width, height, deviceScaleFactor: 3, isMobile: true, hasTouch: true});

// The boxes of the page's parts, the window's size and how tall the page is, in CSS pixels.
function layout(page) {
  return page.evaluate(() => {
    const box = (id) => {
      const r = document.getElementById(id).getBoundingClientRect();
      return {left: r.left, top: r.top, right: r.right, bottom: r.bottom};
    };
    return {frame: box('frame'), canvas: box('quillmor'), status: box('status'),
            controls: box('controls'), buttons: [...document.querySelectorAll('#controls button')]
                .filter((button) => !button.hidden).map((button) => box(button.id)),
            width: innerWidth, height: innerHeight, ratio: devicePixelRatio,
            pageHeight: document.documentElement.scrollHeight,
            pageWidth: document.documentElement.scrollWidth};
  });
}

const overlaps = (a, b) => a.left < b.right - 0.01 && b.left < a.right - 0.01 &&
                           a.top < b.bottom - 0.01 && b.top < a.bottom - 0.01;
const inside = (box, width, height) =>
  box.left >= -0.01 && box.top >= -0.01 && box.right <= width + 0.01 && box.bottom <= height + 0.01;

function assertFits(got, what) {
  for (const part of ['frame', 'status', 'controls'])
    assert.ok(inside(got[part], got.width, got.height), `${what}: ${part} cut off: ${JSON.stringify(got)}`);
  for (const button of got.buttons)
    assert.ok(inside(button, got.width, got.height), `${what}: a button cut off: ${JSON.stringify(got)}`);
  assert.ok(got.pageHeight <= got.height, `${what}: the page is ${got.pageHeight} px tall in ${got.height}`);
  assert.ok(got.pageWidth <= got.width, `${what}: the page is ${got.pageWidth} px wide in ${got.width}`);
  assert.ok(!overlaps(got.frame, got.controls), `${what}: the controls over the picture`);
  assert.ok(!overlaps(got.frame, got.status), `${what}: the line over the picture`);
  // The canvas in its border: the border's padding, 16 dots of the text area's 640 x 400, to
  // within a display pixel.
  const across = (got.canvas.right - got.canvas.left) / 640;
  const down = (got.canvas.bottom - got.canvas.top) / 400;
  const pixel = 1 / got.ratio + 0.05;
  assert.ok(Math.abs(got.canvas.left - got.frame.left - 16 * across) <= pixel, `${what}: the border's width`);
  assert.ok(Math.abs(got.canvas.top - got.frame.top - 16 * down) <= pixel, `${what}: the border's height`);
}

async function tap(page, selector) {
  const box = await (await page.$(selector)).boundingBox();
  await page.touchscreen.tap(box.x + box.width / 2, box.y + box.height / 2);
}

const buttonName = (page, id) => page.$eval(`#${id}`, (button) =>
  [...button.querySelectorAll('span')].filter((span) => !span.hidden).map((span) => span.textContent).join(''));

for (const [held, width, height] of phones) {
  test(`a phone held ${held}: a tap starts the show, Pause holds it, a tap goes on, Stop ends it`,
       {timeout: 60000}, async () => {
    const page = await pages.open(`?scale=1&mute&time=${time}`, {beforeLoad: asPhone(width, height)});
    await giveExpected(page, expected);
    await waitForPicture(page, ['intro-shown', 'intro-hidden']);
    // The key wait: what to do (a phone has no keyboard: only the tap), and the introduction's
    // text for a reader, row by row.
    assert.equal(await statusLine(page), 'Tap the picture to start.');
    const text = await page.$eval('#screen-text', (element) => element.textContent);
    assert.ok(text.split('\n').length >= 5 && text.split('\n').every((row) => row.length <= 80), text);
    assert.match(text, /[A-Za-z]{3,}/);
    assert.equal(await page.$eval('#controls', (element) => getComputedStyle(element).visibility), 'visible');
    assertFits(await layout(page), `${width} x ${height}`);

    await tap(page, '#frame');
    await waitForPicture(page, ['notice-shown', 'notice-hidden'], {timeout: 3000});
    assert.equal(await statusLine(page), '');
    assert.equal(await page.$eval('#screen-text', (element) => element.textContent), "The show's screen.");

    while (await symbolsDrawn(page, 0) < 5) await sleep(50);
    assert.equal(await buttonName(page, 'pause'), 'Pause');
    await tap(page, '#pause');
    await sleep(200);
    assert.equal(await buttonName(page, 'pause'), 'Resume');
    const stopped = await symbolsDrawn(page, 700);
    assert.equal(await symbolsDrawn(page, 700), stopped, 'held');
    await tap(page, '#frame');
    await sleep(300);
    assert.equal(await buttonName(page, 'pause'), 'Pause');
    assert.ok(await symbolsDrawn(page, 700) > stopped, 'going on after the tap');
    // Pause and then Resume on the button itself.
    await tap(page, '#pause');
    await sleep(200);
    const again = await symbolsDrawn(page, 500);
    assert.equal(await symbolsDrawn(page, 500), again, 'held again');
    await tap(page, '#pause');
    await sleep(300);
    assert.ok(await symbolsDrawn(page, 700) > again, 'going on after Resume');

    await tap(page, '#stop');
    await waitForPicture(page, ['ended'], {timeout: 3000});
    assert.equal(await statusLine(page), endedLine);
    assert.deepEqual(await page.$$eval('#pause, #stop', (buttons) => buttons.map((b) => b.disabled)), [true, true]);
    assertFits(await layout(page), `${width} x ${height}, ended`);
    assert.deepEqual(page.problems, []);
    await page.close();
  });
}

test('nothing is cut off at any size, the controls never over the picture', {timeout: 60000}, async () => {
  const cases = [
    // [query, width, height, display pixels a CSS pixel, touch, display pixels a dot]
    ['', 390, 844, 3, true, null],
    ['', 844, 390, 3, true, null],
    ['?scale=2', 390, 844, 3, true, 1],   // 2 does not fit: the largest whole number that does
    ['?scale=1', 390, 844, 3, true, 1],
    ['', 1280, 800, 1, false, null],
    ['', 700, 420, 1, false, null],
    ['?scale=2', 1600, 1000, 1, false, 2],
    ['?scale=2', 1440, 900, 1, false, 1],  // 2 with the controls and the line needs 1454 x 939
    ['?scale=3', 1440, 900, 2, false, 3],  // fits in the display's 2880 x 1800
    ['?scale=1', 500, 400, 1, false, 0.5],  // not even one: smaller, square, above 0.5
    ['', 300, 200, 1, false, null],
  ];
  for (const [query, width, height, ratio, touch, dot] of cases) {
    const what = `${query || 'fitted'} at ${width} x ${height} x ${ratio}`;
    const page = await pages.open(`${query}${query ? '&' : '?'}mute&time=${time}`, {
      beforeLoad: (page) => page.setViewport({width, height, deviceScaleFactor: ratio, isMobile: touch, hasTouch: touch}),
    });
    await page.waitForFunction(() => document.getElementById('status').textContent != '');
    await sleep(100);
    const got = await layout(page);
    assertFits(got, what);
    // Display pixels a dot, as the page sized the canvas (its box is in layout units).
    const shown = await page.$eval('#quillmor', (c, ratio) => parseFloat(c.style.width) * ratio / 640, ratio);
    if (dot != null && dot >= 1) assert.ok(Math.abs(shown - dot) < 1e-3, `${what}: ${shown} pixels a dot`);
    if (dot != null && dot < 1) assert.ok(shown < 1 && shown >= dot, `${what}: ${shown} pixels a dot`);
    if (dot == null) {
      // Fitted: the canvas's own pixels are the display's, at 4:3, and fill the room on one side.
      const canvas = await page.$eval('#quillmor', (c) => [c.width, c.height]);
      assert.ok(Math.abs(canvas[0] - (got.canvas.right - got.canvas.left) * ratio) < 0.1, `${what}: ${canvas}`);
      assert.ok(Math.abs(canvas[1] / canvas[0] - 0.75) < 2 / canvas[0], `${what}: ${canvas}`);
    }
    assert.deepEqual(page.problems, [], what);
    await page.close();
  }
});

test('a window resized, and a page whose room changes without a resize event, are laid out again', {timeout: 30000}, async () => {
  const page = await pages.open(`?mute&time=${time}`);
  await page.waitForFunction(() => document.getElementById('status').textContent != '');
  for (const [width, height] of [[1200, 900], [640, 480], [900, 360], [800, 600]]) {
    await page.setViewport({width, height});
    await sleep(300);
    assertFits(await layout(page), `resized to ${width} x ${height}`);
  }
  // The page's box narrowed with no resize event (as a phone's viewport that shrinks once the
  // page has laid out): the container's size is watched.
  const before = await page.$eval('#quillmor', (c) => c.width);
  await page.evaluate(() => { document.getElementById('screen').style.right = '300px'; });
  await sleep(300);
  const narrowed = await layout(page);
  assert.ok(narrowed.frame.right <= 500 + 0.01, JSON.stringify(narrowed));
  assert.ok(await page.$eval('#quillmor', (c) => c.width) < before);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a desktop: the controls come with the pointer, take no focus and act on no key', {timeout: 30000}, async () => {
  const page = await pages.open(`?scale=1&mute&time=${time}`);
  await giveExpected(page, expected);
  await waitForPicture(page, ['intro-shown', 'intro-hidden']);
  assert.equal(await statusLine(page), 'Press any key or tap the picture to start.');
  const visibility = () => page.$eval('#controls', (element) => getComputedStyle(element).visibility);
  assert.equal(await visibility(), 'hidden');
  await page.mouse.move(100, 100);
  await page.mouse.move(120, 110);
  assert.equal(await visibility(), 'visible');
  // A click on the sound button, then Enter and Space typed: the show takes them, not the
  // button (which would turn the sound back off).
  await page.click('#sound');
  assert.equal(await buttonName(page, 'sound'), 'Sound off');
  assert.equal(await page.evaluate(() => document.activeElement.tagName), 'BODY');
  await page.keyboard.press('Enter');
  await waitForPicture(page, ['notice-shown', 'notice-hidden'], {timeout: 3000});
  await page.keyboard.press('Space');
  await sleep(200);
  assert.equal(await buttonName(page, 'sound'), 'Sound off');
  assert.equal(await statusLine(page), '');
  // Left alone, the controls go after a few seconds; their room stays.
  const before = await layout(page);
  await page.mouse.move(5, 5);
  await sleep(3500);
  assert.equal(await visibility(), 'hidden');
  assert.deepEqual(await layout(page), before);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('a click on the picture ends the wait', async () => {
  const page = await pages.open(`?scale=1&mute&time=${time}`);
  await giveExpected(page, expected);
  await waitForPicture(page, ['intro-shown', 'intro-hidden']);
  await page.click('#quillmor');
  await waitForPicture(page, ['notice-shown', 'notice-hidden'], {timeout: 3000});
  assert.deepEqual(page.problems, []);
  await page.close();
});

// WCAG's contrast of two colours, 'rgb(r, g, b)'.
function contrastIn(page, selector, state) {
  return page.$eval(selector, (element, state) => {
    const rgb = (text) => text.match(/[\d.]+/g).slice(0, 3).map(Number);
    const luminance = (colour) => {
      const [r, g, b] = rgb(colour).map((c) => {
        const v = c / 255;
        return v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4;
      });
      return 0.2126 * r + 0.7152 * g + 0.0722 * b;
    };
    let behind = element;
    while (behind && getComputedStyle(behind).backgroundColor.match(/rgba\(.*, 0\)/)) behind = behind.parentElement;
    const a = luminance(getComputedStyle(element).color);
    const b = luminance(getComputedStyle(behind || document.body).backgroundColor);
    return {state, contrast: (Math.max(a, b) + 0.05) / (Math.min(a, b) + 0.05)};
  }, state);
}

test('every text and control has a contrast of at least 4.5:1, at rest, hovered, pressed and disabled', {timeout: 30000}, async () => {
  const page = await pages.open(`?mute&time=${time}`);
  await page.waitForFunction(() => document.getElementById('status').textContent != '');
  const seen = [];
  seen.push(await contrastIn(page, '#status', 'the line'));
  await page.mouse.move(50, 50);
  for (const id of ['pause', 'stop', 'sound', 'full']) {
    seen.push(await contrastIn(page, `#${id}`, `${id} at rest`));
    await page.hover(`#${id}`);
    seen.push(await contrastIn(page, `#${id}`, `${id} hovered`));
    await page.mouse.move(5, 5);
  }
  await page.evaluate(() => document.getElementById('full').setAttribute('aria-pressed', 'true'));
  seen.push(await contrastIn(page, '#full', 'full pressed'));
  // Focused (the buttons take no focus from the show, but a focus shows as outlined).
  await page.evaluate(() => { const b = document.getElementById('stop'); b.tabIndex = 0; b.focus(); });
  seen.push(await contrastIn(page, '#stop', 'stop focused'));
  await page.keyboard.press('F10');
  await page.waitForFunction(() => document.documentElement.dataset.quillmor == 'ended');
  seen.push(await contrastIn(page, '#status', 'the ended line'));
  seen.push(await contrastIn(page, '#pause', 'pause disabled'));
  for (const {state, contrast} of seen) assert.ok(contrast >= 4.5, `${state}: ${contrast.toFixed(2)}:1`);
  await page.close();
});

test('a query\'s mistakes are named under the canvas, and the show does not start', {timeout: 30000}, async () => {
  const cases = [
    ['?SCALE=2', "quillmor: unknown parameter 'SCALE' (the page takes scale, mute and time)"],
    ['?foo', "quillmor: unknown parameter 'foo' (the page takes scale, mute and time)"],
    ['?time=12:00:00&time=13:00:00', "quillmor: 'time' is given twice"],
    ['?mute=2', "quillmor: invalid value '2' for 'mute' (0 or 1)"],
    ['?scale=9', "quillmor: invalid value '9' for 'scale' (1 to 8)"],
  ];
  for (const [query, line] of cases) {
    const page = await pages.open(query);
    await page.waitForFunction(() => document.documentElement.dataset.quillmor == 'ended');
    assert.equal(await statusLine(page), line, query);
    // No picture, no controls, no keys taken.
    assert.equal(await page.$eval('#quillmor', (c) => c.getBoundingClientRect().width), 0, query);
    assert.equal(await page.$eval('#controls', (element) => getComputedStyle(element).visibility), 'hidden');
    assert.deepEqual(page.problems, [], query);
    await page.close();
  }
});

test('?mute=0 sounds and ?mute=1 does not, as bare ?mute does not', {timeout: 30000}, async () => {
  for (const [query, mute] of [['?mute=0', false], ['?mute=1', true], ['?mute', true], ['', false]]) {
    const page = await pages.open(`${query}${query ? '&' : '?'}scale=1&time=${time}`);
    await page.waitForFunction(() => document.getElementById('status').textContent != '');
    assert.equal(await page.evaluate(() => Module.quillmorPage.mute), mute, query);
    assert.equal(await buttonName(page, 'sound'), mute ? 'Sound on' : 'Sound off', query);
    await page.close();
  }
});

test('a page opened from a file says to serve it', async () => {
  const page = await pages.open('', {url: 'file://' + path.join(siteDir, 'index.html')});
  await page.waitForFunction(() => document.getElementById('status').textContent != '');
  assert.equal(await statusLine(page), 'Open this page from a web server: python3 -m http.server -d build-web/site');
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('full screen locks every key of the PC keyboard but Escape', async () => {
  // What the page asks of the browser; the Escape itself, which the DevTools protocol's key
  // events do not bring to the browser's own handling, is the next test's.
  const page = await pages.open(`?scale=1&mute&time=${time}`, {
    beforeLoad: (page) => page.evaluateOnNewDocument(() => {
      window.locked = [];
      const lock = navigator.keyboard.lock.bind(navigator.keyboard);
      navigator.keyboard.lock = (codes) => {
        window.locked.push(codes);
        return lock(codes);
      };
    }),
  });
  await page.waitForFunction(() => document.getElementById('status').textContent != '');
  await page.mouse.move(50, 50);
  await page.click('#full');
  await page.waitForFunction(() => document.getElementById('full').getAttribute('aria-pressed') == 'true');
  assert.equal(await page.evaluate(() => document.fullscreenElement?.id), 'screen');
  const locked = await page.evaluate(() => window.locked);
  assert.equal(locked.length, 1);
  assert.ok(!locked[0].includes('Escape'));
  for (const code of ['KeyW', 'KeyT', 'KeyN', 'Tab', 'F4', 'F11', 'F10', 'Space', 'ArrowLeft'])
    assert.ok(locked[0].includes(code), code);
  assertFits(await layout(page), 'full screen');
  await page.evaluate(() => document.exitFullscreen());
  await page.waitForFunction(() => document.getElementById('full').getAttribute('aria-pressed') == 'false');
  assert.deepEqual(page.problems, []);
  await page.close();
});

// Chromium in a window on an Xvfb of its own (the keys of the X server reach the browser's own
// handling, as the DevTools protocol's do not), with the flags of launchBrowser but --headless.
async function withWindowedChromium(body) {
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'quillmor-xvfb-'));
  const displayFile = path.join(dir, 'display');
  const displayOut = fs.openSync(displayFile, 'w');
  const xvfb = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x800x24', '-nolisten', 'tcp'],
                     {stdio: ['ignore', 'ignore', 'ignore', displayOut]});
  let browser;
  let site;
  try {
    let display = '';
    for (let i = 0; i < 100 && !display; ++i) {
      await sleep(50);
      display = fs.readFileSync(displayFile, 'utf8').trim();
    }
    assert.ok(display, 'Xvfb did not start');
    const env = {...process.env, DISPLAY: `:${display}`};
    const args = ['--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
                  '--disable-component-update', '--disable-sync', '--autoplay-policy=user-gesture-required',
                  `--user-data-dir=${path.join(dir, 'profile')}`, '--window-size=1280,800'];
    if (process.getuid?.() === 0) args.push('--no-sandbox');
    browser = await puppeteer.launch({executablePath: findBrowser('chromium'), ignoreDefaultArgs: true,
                                      args: [...args, 'about:blank'], pipe: true, env, defaultViewport: null});
    site = await serveSite();
    await body({browser, site, press: (key) => execFileSync('xdotool', ['key', key], {env})});
  } finally {
    await browser?.close();
    await site?.close();
    xvfb.kill();
    fs.closeSync(displayOut);
    fs.rmSync(dir, {recursive: true, force: true});
  }
}

test('one Escape leaves full screen (a real key, in a windowed Chromium)', {timeout: 60000}, async () => {
  await withWindowedChromium(async ({browser, site, press}) => {
    const page = await openPage(browser, site, `?scale=1&mute&time=${time}`);
    await page.waitForFunction(() => document.getElementById('status').textContent != '');
    await page.mouse.move(50, 50);
    await page.click('#full');
    await page.waitForFunction(() => document.getElementById('full').getAttribute('aria-pressed') == 'true');
    await sleep(300);
    press('Escape');
    await page.waitForFunction(() => document.fullscreenElement == null, {timeout: 3000});
    assert.equal(await page.$eval('#full', (b) => b.getAttribute('aria-pressed')), 'false');
    assert.deepEqual(page.problems, []);
  });
});
