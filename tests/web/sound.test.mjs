// The page's sound, taken from its audio graph: a tap node that the test puts between the
// page's output and the speakers records every sample. The first symbol row sounds its tones
// at the note's frequency (within 1 %) and each note and gap for its length (within one tone
// tick), as the show run on the simulated machine queues them; after F10 there is silence. The
// audio starts with the first key, and never before. Firefox needs a sound server for it.
import assert from 'node:assert/strict';
import {test} from 'node:test';

import {expectedFor, inFirefox, key, siteInBrowser, sleep} from './harness.mjs';

const time = '12:57:30.00';
const pages = siteInBrowser();

// Put into the page before its own scripts: every node connected to the speakers is also
// connected to a recording worklet, whose module is added before any other of the context's.
function installTap() {
  const source = `class Tap extends AudioWorkletProcessor {
    constructor() { super(); this.chunk = new Float32Array(2048); this.filled = 0; this.first = 0; }
    process(inputs) {
      const input = inputs[0][0];
      if (this.filled == 0) this.first = currentFrame;
      if (input) this.chunk.set(input, this.filled);  // else silence: the zeros already there
      this.filled += 128;
      if (this.filled == this.chunk.length) {
        this.port.postMessage({frame: this.first, samples: this.chunk});
        this.chunk = new Float32Array(2048);
        this.filled = 0;
      }
      return true;
    }
  }
  registerProcessor('quillmor-test-tap', Tap);`;
  const url = URL.createObjectURL(new Blob([source], {type: 'application/javascript'}));
  const addModule = AudioWorklet.prototype.addModule;
  AudioWorklet.prototype.addModule = function (module, options) {
    return addModule.call(this, url).then(() => addModule.call(this, module, options));
  };
  const tap = window.quillmorTap = {chunks: [], contexts: 0, rate: 0, context: null};
  const OriginalContext = window.AudioContext;
  window.AudioContext = function (...args) {
    const context = new OriginalContext(...args);
    tap.contexts++;
    tap.context = context;
    tap.rate = context.sampleRate;
    return context;
  };
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function (target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (target instanceof AudioDestinationNode && !this.quillmorTap) {
      const node = new AudioWorkletNode(this.context, 'quillmor-test-tap',
                                        {numberOfInputs: 1, numberOfOutputs: 1, outputChannelCount: [1]});
      node.quillmorTap = true;
      node.port.onmessage = (message) => tap.chunks.push(message.data);
      connect.call(this, node);
      connect.call(node, target);
    }
    return result;
  };
}

// All the samples recorded, from the first one on, and the frame of the first.
async function recording(page) {
  const {first, rate, base64} = await page.evaluate(() => {
    const chunks = window.quillmorTap.chunks.slice().sort((a, b) => a.frame - b.frame);
    const first = chunks[0].frame;
    const last = chunks[chunks.length - 1];
    const all = new Float32Array(last.frame + last.samples.length - first);
    for (const chunk of chunks) all.set(chunk.samples, chunk.frame - first);
    const bytes = new Uint8Array(all.buffer);
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    return {first, rate: window.quillmorTap.rate, base64: btoa(text)};
  });
  const bytes = Buffer.from(base64, 'base64');
  return {first, rate, samples: new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4)};
}

// The stretches of sound: [start, end) of each run of samples over the level, runs apart by at
// least `quiet` samples under it counting as separate.
function soundingStretches(samples, level, quiet) {
  const stretches = [];
  let start = -1;
  let lastLoud = -1;
  for (let i = 0; i < samples.length; ++i) {
    if (Math.abs(samples[i]) <= level) continue;
    if (start < 0 || i - lastLoud > quiet) {
      if (start >= 0) stretches.push([start, lastLoud + 1]);
      start = i;
    }
    lastLoud = i;
  }
  if (start >= 0) stretches.push([start, lastLoud + 1]);
  return stretches;
}

// The frequency of a square wave from its rising zero crossings, away from its edges.
function frequency(samples, start, end, rate) {
  const margin = Math.round(rate * 0.002);
  const crossings = [];
  for (let i = start + margin; i < end - margin; ++i) {
    if (samples[i - 1] < 0 && samples[i] >= 0)
      crossings.push(i - 1 + samples[i - 1] / (samples[i - 1] - samples[i]));
  }
  if (crossings.length < 3) return 0;
  return (crossings.length - 1) * rate / (crossings[crossings.length - 1] - crossings[0]);
}

test('the first symbol row\'s tones, then silence after F10', {timeout: 60000}, async (t) => {
  const {tones} = expectedFor(time);
  assert.equal(tones.length, 160);
  const page = await pages.open(`?scale=1&time=${time}`, {
    beforeLoad: (page) => page.evaluateOnNewDocument(installTap),
  });
  await sleep(1000);
  assert.equal(await page.evaluate(() => window.quillmorTap.contexts), 0, 'no audio before a key');

  await page.keyboard.press(key('Space'));
  if (inFirefox) {
    await sleep(1500);
    if (await page.evaluate(() => Module.quillmorPage.audio.context?.state) != 'running') {
      t.skip('Firefox plays no sound without a sound server (scripts/lib-pulse.sh starts one where PulseAudio is installed)');
      return;
    }
  }
  // The notice's 2 s pause, then the row: 80 notes of about 57 ms and the first of 0.5 s.
  const rowTicks = tones.reduce((sum, [, ticks]) => sum + ticks, 0);
  await sleep(2000 + rowTicks * 2048 / 1193.18 + 1500);
  await page.keyboard.press('F10');
  const stopFrame = await page.evaluate(() => window.quillmorTap.context.currentTime * window.quillmorTap.rate);
  await sleep(700);  // the page closes its audio 0.5 s after the end
  const {first, rate, samples} = await recording(page);
  const tick = rate * 2048 / 1193180;

  // After a stall of the page longer than its latency, a change is sent later than its sample
  // and the rest of the run moves on with it: the tone or gap it ends is longer. One that
  // reached the wave late anyway lengthens one and shortens the next. Those are allowed for,
  // and told; every other length must be right within a tick.
  const {late, delayed} = await page.evaluate(() => ({
    late: Module.quillmorPage.audio.lateChanges,
    delayed: Module.quillmorPage.audio.delayedChanges,
  }));
  if (late + delayed > 0) t.diagnostic(`after stalls: ${delayed} changes sent late, ${late} reached the wave late`);
  const stretches = soundingStretches(samples, 0.05, Math.round(tick));
  assert.ok(stretches.length >= 80, `${stretches.length} stretches of sound`);
  const off = [];
  for (let n = 0; n < 80; ++n) {
    const [divisor, ticks] = tones[2 * n];
    const [gapDivisor, gapTicks] = tones[2 * n + 1];
    const [start, end] = stretches[n];
    const label = `note ${n + 1}`;
    const length = (end - start) / tick;
    if (Math.abs(length - ticks) > 1) off.push(`${label}: ${length} ticks, not ${ticks}`);
    const gap = (stretches[n + 1][0] - end) / tick;
    assert.equal(gapDivisor, 18);
    if (Math.abs(gap - gapTicks) > 1) off.push(`${label}'s gap: ${gap} ticks, not ${gapTicks}`);
    const want = 1193180 / divisor;
    const got = frequency(samples, start, end, rate);
    assert.ok(Math.abs(got - want) <= want * 0.01, `${label}: ${got} Hz, not ${want}`);
  }
  assert.ok(off.length <= delayed + 2 * late, off.join('; '));

  // Silence from a little after F10 (the output's latency and a step's length) to the end.
  const quietFrom = Math.ceil(stopFrame - first + 0.1 * rate);
  assert.ok(samples.length - quietFrom > 0.15 * rate, 'recorded after F10');
  let loudest = 0;
  for (let i = quietFrom; i < samples.length; ++i) loudest = Math.max(loudest, Math.abs(samples[i]));
  assert.equal(loudest, 0, 'silence after F10');
  assert.deepEqual(page.problems, []);
});

// The loudest sample of a recording from frame `from` to frame `to` of the audio clock.
function loudestBetween({first, samples}, from, to) {
  let loudest = 0;
  for (let i = Math.max(Math.ceil(from - first), 0); i < Math.min(to - first, samples.length); ++i)
    loudest = Math.max(loudest, Math.abs(samples[i]));
  return loudest;
}

const soundButton = (page) => page.$eval('#sound', (button) =>
  [...button.querySelectorAll('span')].find((span) => !span.hidden).textContent);

test('the sound button turns the sound off and on again, the audio clock running on', {timeout: 60000}, async () => {
  const page = await pages.open(`?scale=1&time=${time}`, {
    beforeLoad: (page) => page.evaluateOnNewDocument(installTap),
  });
  await sleep(1000);
  await page.keyboard.press(key('Space'));
  await sleep(2000 + 700);  // the notice's pause, then into the first symbol row
  const frameNow = () => page.evaluate(() => window.quillmorTap.context.currentTime * window.quillmorTap.rate);
  await page.mouse.move(20, 20);
  assert.equal(await soundButton(page), 'Sound off');
  const offAt = await frameNow();
  await page.click('#sound');
  assert.equal(await soundButton(page), 'Sound on');
  await sleep(700);
  const onAt = await frameNow();
  await page.click('#sound');
  assert.equal(await soundButton(page), 'Sound off');
  await sleep(1000);
  const heard = await recording(page);
  const rate = heard.rate;
  assert.ok(loudestBetween(heard, offAt - 0.5 * rate, offAt) > 0.2, 'sounding before');
  assert.equal(loudestBetween(heard, offAt + 0.1 * rate, onAt), 0, 'silent while off');
  assert.ok(loudestBetween(heard, onAt + 0.1 * rate, onAt + 0.9 * rate) > 0.2, 'sounding again');
  assert.equal(await page.evaluate(() => window.quillmorTap.contexts), 1);
  assert.deepEqual(page.problems, []);
  await page.close();
});

test('on a page opened with ?mute, the sound button opens the audio', {timeout: 60000}, async () => {
  const page = await pages.open(`?scale=1&mute&time=${time}`, {
    beforeLoad: (page) => page.evaluateOnNewDocument(installTap),
  });
  await sleep(1000);
  await page.keyboard.press(key('Space'));  // muted: no audio for a key
  await sleep(300);
  assert.equal(await page.evaluate(() => window.quillmorTap.contexts), 0);
  await page.mouse.move(20, 20);
  assert.equal(await soundButton(page), 'Sound on');
  await page.click('#sound');  // the click is the user's leave for the audio
  assert.equal(await soundButton(page), 'Sound off');
  assert.equal(await page.evaluate(() => window.quillmorTap.contexts), 1);
  await sleep(2000 + 1000);  // the first symbol row, whose tones open the output after the click
  const heard = await recording(page);
  assert.ok(loudestBetween(heard, 0, Infinity) > 0.2, 'sounding');
  assert.deepEqual(page.problems, []);
  await page.close();
});
