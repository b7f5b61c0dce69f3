// How the page's tone changes reach the wave over a long run with sound (a measuring script,
// not a test), in the browser of QUILLMOR_BROWSER: the page's own counts (changes sent later
// than their sample after a stall, changes that reached the wave after it), and, watched from
// outside the page's code, what makes a change late: how late the page's timers wake it
// (against the time it asked to sleep), how the audio clock moves (currentTime's steps), the
// context's latencies, how far ahead of the audio clock each change was sent (against the
// page's own reading of it and against currentTime), and for
// each late change the wake that sent it. QUILLMOR_MINUTES (10); QUILLMOR_CLOCK=steps puts
// back the page as it was before its two remedies: the audio clock as currentTime alone (not
// the page's clock plus the audio clock's lead) and long sleeps to their end (no early wake).
// Run by `scripts/measure-web.sh --tones`.
import {browserName, key, launchBrowser, openPage, serveSite, sleep} from './harness.mjs';
import {loadAverage} from './processes.mjs';

const minutes = Number(process.env.QUILLMOR_MINUTES || 10);
const query = process.env.QUILLMOR_QUERY || '?time=12:57:30.00';
const steps = process.env.QUILLMOR_CLOCK === 'steps';

// Put into the page once it has loaded: wraps the page's sleep, its audio clock and its count
// of late changes, recording as they are used.
function watchPage(steps) {
  const page = Module.quillmorPage;
  const audio = page.audio;
  if (steps) {
    page.wakeEarlyMs = Infinity;
    audio.frame = function () {
      const context = this.context;
      if (!context || !this.post || context.state != 'running') return -1;
      return context.currentTime * context.sampleRate + this.lead;
    };
  }
  const watch = window.quillmorWatch = {
    wakes: 0, lateness: [], delayed: [], sleptAt: 0, asked: -1, lastFrame: -1, lastFrameAt: 0,
    wokeAt: 0, wakeLateness: 0, ahead: [], aheadRaw: [],
  };
  // How far ahead of the clock each change goes to the wave, in ms.
  const sendOf = audio.send.bind(audio);
  audio.send = (frame, remainder, divisor) => {
    if (audio.post && audio.context.state == 'running') {
      const rate = audio.context.sampleRate;
      watch.ahead.push((frame - audio.frame()) * 1000 / rate);
      watch.aheadRaw.push((frame - audio.context.currentTime * rate - audio.lead) * 1000 / rate);
    }
    return sendOf(frame, remainder, divisor);
  };
  // ASYNCIFY calls the sleep twice: to start it, and again as the program's stack is put back
  // after the wake, which is when the page woke.
  const sleepOf = page.sleep;
  page.sleep = (ms) => {
    const now = performance.now();
    if (Asyncify.state == Asyncify.State.Rewinding) {
      watch.wakes++;
      watch.wokeAt = now;
      watch.wakeLateness = watch.asked >= 0 ? now - watch.sleptAt - watch.asked : 0;
      if (watch.asked >= 0) watch.lateness.push(watch.wakeLateness);
    } else {
      watch.sleptAt = now;
      watch.asked = ms;
    }
    return sleepOf(ms);
  };
  const frameOf = audio.frame.bind(audio);
  audio.frame = () => {
    const now = performance.now();
    const frame = frameOf();
    if (frame >= 0 && frame != watch.lastFrame) {
      watch.lastFrame = frame;
      watch.lastFrameAt = now;
    }
    return frame;
  };
  let delayed = audio.delayedChanges;
  Object.defineProperty(audio, 'delayedChanges', {
    get: () => delayed,
    set: (value) => {
      delayed = value;
      const context = audio.context;
      watch.delayed.push({
        at: performance.now(), asked: watch.asked, wakeLateness: watch.wakeLateness,
        sinceWake: performance.now() - watch.wokeAt,
        clockAge: performance.now() - watch.lastFrameAt,
        contextTime: context.currentTime,
        output: context.getOutputTimestamp ? context.getOutputTimestamp() : null,
      });
    },
  });
}

const quantile = (values, q) => {
  if (values.length == 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
};
const spread = (values, digits = 1) =>
  ['0.5', '0.9', '0.99', '0.999'].map((q) => `${q}: ${quantile(values, Number(q)).toFixed(digits)}`).join(', ') +
  `, most ${Math.max(...values).toFixed(digits)}`;

const site = await serveSite();
const browser = await launchBrowser();
try {
  const page = await openPage(browser, site, query);
  await sleep(1000);
  await page.evaluate(watchPage, steps);
  const loadBefore = loadAverage();
  await page.keyboard.press(key('Space'));
  await sleep(2000);
  const context = await page.evaluate(() => {
    const context = Module.quillmorPage.audio.context;
    return context && {state: context.state, rate: context.sampleRate, base: context.baseLatency,
                       output: context.outputLatency, worklet: !!context.audioWorklet};
  });
  console.log(`${browserName} ${await browser.version()}, ${query}, ${minutes} min, the audio clock ` +
              `${steps ? 'as currentTime alone, long sleeps to their end' : 'as the page reads it, long sleeps ended early'}; ` +
              `load average at the start ${loadBefore}`);
  console.log(`audio context: ${JSON.stringify(context)}`);
  await sleep(minutes * 60000);
  const result = await page.evaluate(() => {
    const audio = Module.quillmorPage.audio;
    const {lateness, delayed, wakes, ahead, aheadRaw} = window.quillmorWatch;
    // The lowest of how far ahead the changes went: the closest calls.
    const lowest = (values) => [...values].sort((a, b) => a - b).slice(0, Math.ceil(values.length / 100));
    return {lateness, delayed, wakes, ahead: lowest(ahead), aheadRaw: lowest(aheadRaw), sent: ahead.length, late: audio.lateChanges, delayedChanges: audio.delayedChanges,
            rate: audio.rate(), output: audio.context.outputLatency};
  });
  // How the audio clock moves as the page sees it: currentTime read in a task after task for
  // a quarter of a second (a browser may change it only between tasks; after the count, as
  // this holds the page up).
  const clock = await page.evaluate(() => new Promise((resolve) => {
    const context = Module.quillmorPage.audio.context;
    const steps = [];
    const gaps = [];
    let last = context.currentTime;
    let lastAt = performance.now();
    const end = lastAt + 250;
    const channel = new MessageChannel();
    channel.port1.onmessage = () => {
      const time = context.currentTime;
      const now = performance.now();
      if (time != last) {
        steps.push(Math.round((time - last) * context.sampleRate));
        gaps.push(now - lastAt);
        last = time;
        lastAt = now;
      }
      if (now < end) channel.port2.postMessage(0); else resolve({steps, gaps});
    };
    channel.port2.postMessage(0);
  }));
  console.log(`load average at the end ${loadAverage()}`);
  console.log(`changes sent later than their sample (delayedChanges): ${result.delayedChanges}; ` +
              `reached the wave late (lateChanges): ${result.late}`);
  console.log(`wakes: ${result.wakes}; timer lateness, ms: ${spread(result.lateness)}`);
  // The lowest 1 % was kept: its quantiles are the whole run's lowest 0.01 %, 0.1 % and 1 %.
  const low = (values) => `least ${Math.min(...values).toFixed(1)}, 0.01 %: ${quantile(values, 0.01).toFixed(1)}, ` +
      `0.1 %: ${quantile(values, 0.1).toFixed(1)}, 1 %: ${values[values.length - 1].toFixed(1)}`;
  console.log(`${result.sent} changes sent, ahead of the page's clock by (ms) ${low(result.ahead)}; ` +
              `ahead of currentTime by ${low(result.aheadRaw)} (sent late under the guard, 10 ms)`);
  console.log(`audio clock on the page: steps of ${spread(clock.steps, 0)} frames (at ${result.rate} Hz), ` +
              `${spread(clock.gaps)} ms apart; outputLatency now ${result.output}`);
  for (const change of result.delayed) {
    console.log(`  late change at ${(change.at / 1000).toFixed(1)} s: asked to sleep ${change.asked.toFixed(1)} ms, ` +
                `woke ${change.wakeLateness.toFixed(1)} ms late, ${change.sinceWake.toFixed(1)} ms into the wake, ` +
                `audio clock last moved ${change.clockAge.toFixed(1)} ms before`);
  }
  if (page.problems.length) console.log('the page said:', page.problems);
} finally {
  await browser.close();
  await site.close();
}
