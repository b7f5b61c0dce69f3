// What the page costs the whole browser (a measuring script, not a test), in the browser of
// QUILLMOR_BROWSER: every process of the browser summed from /proc (utime + stime of each
// process of its tree, read at the start and the end of the window) beside its floor, a
// second browser of the same kind measured over the same window with a still page (muted) or
// a still page playing a square wave through an audio worklet (with sound): over a display
// cycle, and over QUILLMOR_HIDDEN_SECONDS (60) with the page hidden behind a second tab brought
// to the front (the floor's page hidden the same way). Beside them, in Chromium, the main
// thread's busy share (the DevTools protocol's TaskDuration); while hidden, the page's
// putImageData calls a second; and after the page is seen again, how far its show is behind
// the same page in a browser of its own never hidden (when the next pause's picture comes in
// each). Run by scripts/measure-web.sh.
import path from 'node:path';
import {fileURLToPath} from 'node:url';

import {browserName, differences, expectedFor, giveExpected, inFirefox, key, launchBrowser,
        openPage, serveSite, sleep} from './harness.mjs';
import {browserProcesses, cpuShares, loadAverage} from './processes.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const time = '12:57:30.00';
const cycleSeconds = 36;  // the notice's pause and one display cycle
const hiddenSeconds = Number(process.env.QUILLMOR_HIDDEN_SECONDS || 60);
const only = process.env.QUILLMOR_COST || 'cycle,hidden';  // which windows to measure

const percent = (share) => `${(share * 100).toFixed(1)} %`;

// Counts the page's putImageData calls, put into the page before its own scripts.
function countPuts() {
  const put = CanvasRenderingContext2D.prototype.putImageData;
  window.quillmorPuts = 0;
  CanvasRenderingContext2D.prototype.putImageData = function (...args) {
    window.quillmorPuts++;
    return put.apply(this, args);
  };
}

// The main thread's busy time so far, in seconds (Chromium only).
async function mainThread(page) {
  if (inFirefox) return null;
  page.cdp ||= await page.createCDPSession();
  await page.cdp.send('Performance.enable');
  const {metrics} = await page.cdp.send('Performance.getMetrics');
  return metrics.find(({name}) => name === 'TaskDuration').value;
}

// A browser with one page in it, for the show or for its floor.
async function browserWith(site, query, options) {
  const browser = await launchBrowser();
  const page = await openPage(browser, site, query, options);
  return {browser, page, pid: browser.process().pid};
}

function describe(name, shares) {
  const kinds = Object.entries(shares.byKind).filter(([, share]) => share >= 0.0005)
      .sort((a, b) => b[1] - a[1]).map(([kind, share]) => `${kind} ${percent(share)}`);
  return `${name} ${percent(shares.total)} (${kinds.join(', ')})`;
}

// Reads both trees (and the show's main thread) at the start and end of a window of `seconds`.
async function window(show, floor, seconds) {
  const busyBefore = await mainThread(show.page);
  const before = [browserProcesses(show.pid), browserProcesses(floor.pid)];
  const start = Date.now();
  await sleep(seconds * 1000);
  const after = [browserProcesses(show.pid), browserProcesses(floor.pid)];
  const elapsed = (Date.now() - start) / 1000;
  const busyAfter = await mainThread(show.page);
  return {
    show: cpuShares(before[0], after[0], elapsed),
    floor: cpuShares(before[1], after[1], elapsed),
    main: busyBefore === null ? null : (busyAfter - busyBefore) / elapsed,
    elapsed,
  };
}

function report(label, measured) {
  console.log(`${label}, ${measured.elapsed.toFixed(0)} s, load average ${loadAverage()}:`);
  console.log(`  ${describe('the page\'s browser', measured.show)}`);
  console.log(`  ${describe('its floor', measured.floor)}`);
  console.log(`  above the floor: ${percent(measured.show.total - measured.floor.total)} of a core` +
              (measured.main === null ? '' : `; the page's main thread ${percent(measured.main)}`));
}

// The later pauses' pictures as each page in `pages` first shows them after a picture that
// is none of them (a pause's beginning, not its middle), in ms of Date.now, until `until`
// says enough was seen or `timeout` ms pass.
async function pauseBeginnings(pages, names, until, timeout) {
  const seen = pages.map(() => ({}));
  const wasPause = pages.map(() => true);
  for (const end = Date.now() + timeout; Date.now() < end && !until(seen);) {
    for (const [i, page] of pages.entries()) {
      const diffs = await differences(page);
      const name = names.find((pause) => diffs[`${pause}-shown`] === 0 || diffs[`${pause}-hidden`] === 0);
      if (name && !wasPause[i] && !seen[i][name]) seen[i][name] = Date.now();
      wasPause[i] = Boolean(name);
    }
    await sleep(10);
  }
  return seen;
}

const cases = [
  {name: 'with sound', query: `?time=${time}`, floor: 'still.html?tone'},
  {name: 'muted', query: `?mute&time=${time}`, floor: 'still.html'},
];

const site = await serveSite();
const floorSite = await serveSite(path.join(here, 'floor'));
console.log(`${browserName}, the page 800 x 600`);
try {
  if (only.includes('cycle')) {
    for (const {name, query, floor: floorPage} of cases) {
      const [show, floor] = await Promise.all([
        browserWith(site, query, {beforeLoad: (page) => page.evaluateOnNewDocument(countPuts)}),
        browserWith(floorSite, floorPage)]);
      try {
        await sleep(1000);
        await Promise.all([show.page.keyboard.press(key('Space')), floor.page.keyboard.press(key('Space'))]);
        const puts = () => show.page.evaluate(() => window.quillmorPuts);
        const putsBefore = await puts();
        const measured = await window(show, floor, cycleSeconds);
        const putsAfter = await puts();
        report(`a display cycle ${name} (${query})`, measured);
        console.log(`  putImageData: ${((putsAfter - putsBefore) / measured.elapsed).toFixed(1)} a second`);
        if (show.page.problems.length) console.log('  the page said:', show.page.problems);
      } finally {
        await Promise.all([show.browser.close(), floor.browser.close()]);
      }
    }
  }

  if (only.includes('hidden')) {
    // The pauses after the first cycle, by which the show's place is told; a third browser
    // shows the same page, never hidden, started with the same key, as the reference.
    const {pictures} = expectedFor(time, 12);
    const later = Object.keys(pictures).filter((name) => name.startsWith('pause-') && name.endsWith('-shown'))
        .map((name) => name.slice(0, -6)).sort((a, b) => a.split('-')[1] - b.split('-')[1]);
    const given = Object.fromEntries(Object.entries(pictures).filter(([name]) => name.startsWith('pause-')));
    for (const {name, query, floor: floorPage} of cases) {
      const shown = `?scale=1&${query.slice(1)}`;
      const counting = {beforeLoad: (page) => page.evaluateOnNewDocument(countPuts)};
      const [show, floor, reference] = await Promise.all([
        browserWith(site, shown, counting), browserWith(floorSite, floorPage), browserWith(site, shown, counting)]);
      try {
        for (const page of [show.page, reference.page]) await giveExpected(page, given);
        await sleep(1000);
        await Promise.all([show, floor, reference].map(({page}) => page.keyboard.press(key('Space'))));
        await sleep(3000);
        // Hidden: a second tab brought to the front, in the page's browser and the floor's.
        for (const {browser} of [show, floor]) await (await browser.newPage()).bringToFront();
        await sleep(500);
        const state = await show.page.evaluate(() => document.visibilityState);
        const puts = () => Promise.all([show, reference].map(({page}) => page.evaluate(() => window.quillmorPuts)));
        const putsBefore = await puts();
        const measured = await window(show, floor, hiddenSeconds);
        const putsAfter = await puts();
        const rate = (i) => ((putsAfter[i] - putsBefore[i]) / measured.elapsed).toFixed(1);
        report(`hidden ${name} (${shown}, the page ${state})`, measured);
        console.log(`  putImageData while hidden: ${rate(0)} a second (the page never hidden, over the same ` +
                    `time: ${rate(1)})`);
        await show.page.bringToFront();
        const shownAgain = Date.now();
        const [again, never] = await pauseBeginnings(
            [show.page, reference.page], later,
            ([again, never]) => Object.keys(again).some((pause) => never[pause]), 70000);
        const pause = Object.keys(again).find((pause) => never[pause]);
        const seconds = (ms, digits) => (ms / 1000).toFixed(digits);
        console.log(pause ? `  seen again: its show began ${pause} ${seconds(again[pause] - never[pause], 2)} s after ` +
                            `the page never hidden (${seconds(again[pause] - shownAgain, 1)} s after it was seen again)`
                          : '  seen again: no pause seen in both pages');
        if (show.page.problems.length) console.log('  the page said:', show.page.problems);
      } finally {
        await Promise.all([show, floor, reference].map(({browser}) => browser.close()));
      }
    }
  }
} finally {
  await site.close();
  await floorSite.close();
}
