// The web page's figures in headless Chromium (a measuring script, not a test): the time from
// navigation to the first drawn frame, the page's main-thread busy share at the introduction's
// key wait (the DevTools protocol's TaskDuration), and the site's size. Over a display cycle
// and hidden: cost.mjs. Run by scripts/measure-web.sh.
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

import {launchBrowser, openPage, serveSite, siteDir, sleep} from './harness.mjs';

const time = '12:57:30.00';
const loads = Number(process.env.QUILLMOR_LOADS || 10);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

async function busy(page, seconds) {
  const client = await page.createCDPSession();
  await client.send('Performance.enable');
  const read = async () => {
    const {metrics} = await client.send('Performance.getMetrics');
    return Object.fromEntries(metrics.map(({name, value}) => [name, value]));
  };
  const before = await read();
  await sleep(seconds * 1000);
  const after = await read();
  return {
    task: (after.TaskDuration - before.TaskDuration) / (after.Timestamp - before.Timestamp),
    script: (after.ScriptDuration - before.ScriptDuration) / (after.Timestamp - before.Timestamp),
  };
}

const percent = (share) => `${(share * 100).toFixed(2)} %`;

const site = await serveSite();
const browser = await launchBrowser();
try {
  for (const query of [`?scale=1&time=${time}`, `?time=${time}`]) {
    const firstFrames = [];
    for (let i = 0; i < loads; ++i) {
      const page = await openPage(browser, site, query);
      let mark;
      for (let tries = 0; !mark && tries < 100; ++tries) {
        mark = await page.evaluate(() => performance.getEntriesByName('quillmor-first-frame')[0]?.startTime);
        if (!mark) await sleep(20);
      }
      firstFrames.push(mark);
      await page.close();
    }
    console.log(`navigation to first drawn frame (${query}, ${loads} loads): median ` +
                `${median(firstFrames).toFixed(0)} ms, most ${Math.max(...firstFrames).toFixed(0)} ms`);
  }

  for (const query of [`?time=${time}`, `?mute&time=${time}`]) {
    const page = await openPage(browser, site, query);
    await sleep(1000);
    const waiting = await busy(page, 10);
    console.log(`main thread busy at the key wait (${query}, 10 s): ${percent(waiting.task)} ` +
                `(script ${percent(waiting.script)})`);
    if (page.problems.length) console.log('the page said:', page.problems);
    await page.close();
  }

  let total = 0;
  let totalGzip = 0;
  for (const file of ['index.html', 'quillmor.js', 'quillmor.wasm']) {
    const bytes = fs.readFileSync(path.join(siteDir, file));
    const gzipped = zlib.gzipSync(bytes, {level: 9}).length;
    total += bytes.length;
    totalGzip += gzipped;
    console.log(`${file}: ${bytes.length} bytes, ${gzipped} gzip`);
  }
  console.log(`the site: ${total} bytes, ${totalGzip} gzip`);
} finally {
  await browser.close();
  await site.close();
}
