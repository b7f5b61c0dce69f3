// The page's memory over a long run with sound, in headless Chromium (a measuring script, not a
// test): every QUILLMOR_SAMPLE_SECONDS (30) the resident memory of each of the browser's
// processes (from /proc) and the page's JavaScript heap and counts (the DevTools protocol's
// Performance.getMetrics), for QUILLMOR_MINUTES (30), with the page's renderer's resident
// memory split into anonymous and file-backed pages; then what grew between the first minute
// and the end: by the kind of JavaScript object (heap snapshots) and by Chromium's own
// allocators in the renderer (memory-infra dumps: malloc, PartitionAlloc, V8, Skia, ...) and by
// the renderer's mappings (/proc/PID/smaps); and whether the renderer gives the memory back
// under a critical memory-pressure notification. Run by `scripts/measure-web.sh --memory`.
import fs from 'node:fs';

import {key, launchBrowser, openPage, serveSite, sleep} from './harness.mjs';
import {browserProcesses, loadAverage} from './processes.mjs';

const minutes = Number(process.env.QUILLMOR_MINUTES || 30);
const sampleSeconds = Number(process.env.QUILLMOR_SAMPLE_SECONDS || 30);
const query = process.env.QUILLMOR_QUERY || '?time=12:57:30.00';
const mib = (bytes) => (bytes / 1048576).toFixed(1);

// A heap snapshot's self sizes and counts by the kind of object (its type and name).
async function heapByKind(client) {
  const chunks = [];
  const collect = ({chunk}) => chunks.push(chunk);
  client.on('HeapProfiler.addHeapSnapshotChunk', collect);
  await client.send('HeapProfiler.takeHeapSnapshot', {reportProgress: false});
  client.off('HeapProfiler.addHeapSnapshotChunk', collect);
  const snapshot = JSON.parse(chunks.join(''));
  const meta = snapshot.snapshot.meta;
  const fields = meta.node_fields;
  const types = meta.node_types[fields.indexOf('type')];
  const [typeAt, nameAt, sizeAt] = ['type', 'name', 'self_size'].map((name) => fields.indexOf(name));
  const kinds = new Map();
  const {nodes, strings} = snapshot;
  for (let i = 0; i < nodes.length; i += fields.length) {
    const type = types[nodes[i + typeAt]];
    let name = strings[nodes[i + nameAt]];
    if (type === 'string' || type === 'concatenated string' || type === 'sliced string') name = '';
    if (type === 'number') name = '';
    const kind = `${type} ${name.slice(0, 60)}`;
    const entry = kinds.get(kind) ?? {count: 0, bytes: 0};
    entry.count++;
    entry.bytes += nodes[i + sizeAt];
    kinds.set(kind, entry);
  }
  return kinds;
}

function compareHeaps(first, last) {
  const rows = [];
  for (const [kind, entry] of last) {
    const was = first.get(kind) ?? {count: 0, bytes: 0};
    rows.push({kind, count: entry.count - was.count, bytes: entry.bytes - was.bytes});
  }
  for (const [kind, was] of first) {
    if (!last.has(kind)) rows.push({kind, count: -was.count, bytes: -was.bytes});
  }
  const total = (heap) => [...heap.values()].reduce((sum, entry) => sum + entry.bytes, 0);
  console.log(`heap snapshots: ${mib(total(first))} MiB after the first minute, ` +
              `${mib(total(last))} MiB at the end`);
  rows.sort((a, b) => Math.abs(b.bytes) - Math.abs(a.bytes));
  for (const row of rows.slice(0, 15)) {
    console.log(`  ${(row.bytes >= 0 ? '+' : '') + row.bytes} B, ${(row.count >= 0 ? '+' : '') + row.count}: ${row.kind}`);
  }
}

// Chromium's memory dumps: tracing with only the memory-infra category, a dump on request.
async function startDumps(browser) {
  const session = await browser.target().createCDPSession();
  await session.send('Tracing.start', {
    transferMode: 'ReturnAsStream',
    traceConfig: {includedCategories: ['disabled-by-default-memory-infra'], excludedCategories: ['*'],
                  memoryDumpConfig: {triggers: []}},
  });
  return session;
}

// The allocators' sizes in each dump of the trace, for one process: [{name: bytes}, ...].
async function endDumps(session, pid) {
  const done = new Promise((resolve) => session.once('Tracing.tracingComplete', resolve));
  await session.send('Tracing.end');
  const {stream} = await done;
  let text = '';
  for (;;) {
    const {data, eof, base64Encoded} = await session.send('IO.read', {handle: stream, size: 1 << 20});
    text += base64Encoded ? Buffer.from(data, 'base64').toString() : data;
    if (eof) break;
  }
  await session.send('IO.close', {handle: stream});
  const events = JSON.parse(text);
  return (Array.isArray(events) ? events : events.traceEvents)
      .filter((event) => event.ph === 'v' && event.pid === pid && event.args?.dumps?.allocators)
      .sort((a, b) => a.ts - b.ts)
      .map((event) => Object.fromEntries(Object.entries(event.args.dumps.allocators)
          .filter(([name, dump]) => !name.includes('/') && dump.attrs?.size)
          .map(([name, dump]) => [name, parseInt(dump.attrs.size.value, 16)])));
}

// The page's renderer's mappings (/proc/PID/smaps): {start address: {what, size, rss}} in KiB.
function mappings(pid) {
  const out = {};
  let current = null;
  for (const line of fs.readFileSync(`/proc/${pid}/smaps`, 'utf8').split('\n')) {
    const head = /^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$/.exec(line);
    if (head) {
      const size = (parseInt(head[2], 16) - parseInt(head[1], 16)) / 1024;
      current = out[head[1]] = {what: `${head[3]} ${head[4] || '[anonymous]'}`, size, rss: 0};
    } else if (current && line.startsWith('Rss:')) {
      current.rss = Number(/(\d+)/.exec(line)[1]);
    }
  }
  return out;
}

// The mappings whose resident pages grew the most between two readings.
function compareMappings(first, last) {
  const rows = Object.entries(last).map(([at, map]) => ({at, ...map, grew: map.rss - (first[at]?.rss ?? 0),
                                                          isNew: !first[at]}));
  rows.sort((a, b) => b.grew - a.grew);
  console.log('the page\'s renderer\'s mappings that grew most (resident KiB):');
  for (const row of rows.slice(0, 6)) {
    console.log(`  ${row.at} ${row.what}, ${(row.size / 1024).toFixed(0)} MiB mapped${row.isNew ? ', new' : ''}: ` +
                `+${row.grew} to ${row.rss}`);
  }
}

// The page's renderer: its resident pages by kind, in KiB.
function residentKinds(pid) {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  const field = (name) => Number(new RegExp(`${name}:\\s+(\\d+)`).exec(status)?.[1] ?? 0);
  return {anon: field('RssAnon'), file: field('RssFile'), shmem: field('RssShmem')};
}

const site = await serveSite();
const browser = await launchBrowser();
try {
  const rootPid = browser.process().pid;
  const dumps = await startDumps(browser);
  let rendererPid = 0;
  const show = await openPage(browser, site, query);
  const client = await show.createCDPSession();
  await client.send('Performance.enable');
  await sleep(1000);
  await show.keyboard.press(key('Space'));
  const start = Date.now();
  console.log(`${query}, ${minutes} min with a sample every ${sampleSeconds} s; load average ${loadAverage()}`);
  const groups = ['page renderer', 'renderers', 'browser', 'gpu', 'audio', 'other'];
  console.log('min ' + [...groups, 'all'].map((name) => name.padStart(14)).join('') +
              '  (RSS MiB)  JS heap used/total MiB, DOM nodes, listeners, module memory MiB');
  let firstHeap = null;
  let firstMappings = null;
  for (let sample = 0; ; ++sample) {
    const processes = browserProcesses(rootPid);
    const rss = Object.fromEntries(groups.map((group) => [group, 0]));
    // The page's renderer: the largest (the others hold the first blank tab and the like).
    const renderers = processes.filter(({kind}) => kind === 'renderer');
    const page = renderers.reduce((a, b) => (b.rssKiB > (a?.rssKiB ?? -1) ? b : a), null);
    for (const process of processes) {
      const {kind, rssKiB} = process;
      const group = process === page ? 'page renderer' : kind === 'renderer' ? 'renderers' :
                    kind === 'browser' ? 'browser' : kind.startsWith('gpu') ? 'gpu' :
                    kind.includes('audio') ? 'audio' : 'other';
      rss[group] += rssKiB * 1024;
    }
    const all = Object.values(rss).reduce((a, b) => a + b, 0);
    const {metrics} = await client.send('Performance.getMetrics');
    const m = Object.fromEntries(metrics.map(({name, value}) => [name, value]));
    // The module's memory, as the page last handed its pixels on.
    const wasm = await show.evaluate(() => Module.quillmorPage.imageBuffer?.byteLength ?? 0);
    const elapsed = (Date.now() - start) / 60000;
    console.log(`${elapsed.toFixed(1).padStart(4)}` +
                [...Object.values(rss), all].map((bytes) => mib(bytes).padStart(14)).join('') +
                `  ${mib(m.JSHeapUsedSize)}/${mib(m.JSHeapTotalSize)}, ${m.Nodes}, ${m.JSEventListeners}, wasm ${mib(wasm)}`);
    rendererPid = page.pid;
    const kinds = residentKinds(page.pid);
    console.log(`      the page's renderer: ${mib(kinds.anon * 1024)} anonymous, ${mib(kinds.file * 1024)} file, ` +
                `${mib(kinds.shmem * 1024)} shared memory`);
    if (sample === Math.round(60 / sampleSeconds) && !firstHeap) {
      firstMappings = mappings(page.pid);
      firstHeap = await heapByKind(client);
      await dumps.send('Tracing.requestMemoryDump', {deterministic: true, levelOfDetail: 'detailed'});
    }
    if (elapsed >= minutes) break;
    await sleep(start + (sample + 1) * sampleSeconds * 1000 - Date.now());
  }
  if (firstHeap) {
    compareMappings(firstMappings, mappings(rendererPid));
    compareHeaps(firstHeap, await heapByKind(client));
    await dumps.send('Tracing.requestMemoryDump', {deterministic: true, levelOfDetail: 'detailed'});
    const [first, last] = await endDumps(dumps, rendererPid);
    if (first && last) {
      console.log('the page\'s renderer by allocator, MiB after the first minute -> at the end:');
      for (const name of Object.keys(last).sort((a, b) => (last[b] - (first[b] ?? 0)) - (last[a] - (first[a] ?? 0))))
        console.log(`  ${name}: ${mib(first[name] ?? 0)} -> ${mib(last[name])}`);
    }
  }
  // Whether the growth is memory the renderer would give back: a critical memory-pressure
  // notification (every isolate collects its garbage, the allocators purge), then a reading.
  const pressed = async () => {
    const renderer = browserProcesses(rootPid).find(({pid}) => pid === rendererPid);
    return renderer ? `${mib(renderer.rssKiB * 1024)} (${mib(residentKinds(rendererPid).anon * 1024)} anonymous)` : '?';
  };
  const beforePressure = await pressed();
  await client.send('Memory.simulatePressureNotification', {level: 'critical'});
  await sleep(5000);
  console.log(`the page's renderer before a critical memory-pressure notification: ${beforePressure} MiB; ` +
              `5 s after it: ${await pressed()} MiB`);
  const audio = await show.evaluate(() => ({delayedChanges: Module.quillmorPage.audio.delayedChanges,
                                            lateChanges: Module.quillmorPage.audio.lateChanges}));
  console.log(`load average ${loadAverage()}; changes sent late ${audio.delayedChanges}, late at the wave ${audio.lateChanges}`);
  if (show.problems.length) console.log('the page said:', show.problems);
} finally {
  await browser.close();
  await site.close();
}
