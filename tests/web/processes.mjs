// A browser's processes as Linux's /proc shows them, for the measuring scripts: every process
// of the tree under the browser's own, each with what it is (Chromium's --type, Firefox's
// content process kind), its CPU time so far (utime + stime of all its threads) and its
// resident memory.
import fs from 'node:fs';

const ticksPerSecond = 100;  // USER_HZ, the unit of /proc's times on Linux

function readStat(pid) {
  try {
    const text = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    // The command's name is in parentheses and may hold spaces: the fields follow the last ')'.
    const fields = text.slice(text.lastIndexOf(')') + 2).split(' ');
    return {ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12])};
  } catch {
    return null;  // gone
  }
}

function readFileOr(file, fallback) {
  try {
    return fs.readFileSync(file, 'utf8');
  } catch {
    return fallback;
  }
}

// What a process of the browser is, from its command line (which both browsers rewrite into
// one line for their process titles): Chromium's --type (and a utility's service), Firefox's
// kind of content process.
function kindOf(pid, rootPid) {
  if (pid === rootPid) return 'browser';
  const line = readFileOr(`/proc/${pid}/cmdline`, '').replaceAll('\0', ' ').trim();
  const type = /--type=(\S+)/.exec(line)?.[1];
  if (type) {
    const service = /--utility-sub-type=(\w+)/.exec(line)?.[1];
    return service ? `${type} ${service}` : type;
  }
  if (/ -contentproc\b/.test(line)) return `content ${/(\S+)$/.exec(line)[1]}`;
  return line.split(' ')[0].split('/').pop() || 'process';
}

// Every process whose ancestors include rootPid (and rootPid itself), each with
// {pid, kind, seconds of CPU, rssKiB}.
export function browserProcesses(rootPid) {
  const parents = new Map();
  const stats = new Map();
  for (const name of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(name)) continue;
    const stat = readStat(Number(name));
    if (!stat) continue;
    parents.set(Number(name), stat.ppid);
    stats.set(Number(name), stat);
  }
  const inTree = (pid) => {
    for (let at = pid, hops = 0; at > 1 && hops < 64; at = parents.get(at), ++hops)
      if (at === rootPid) return true;
    return false;
  };
  const out = [];
  for (const [pid, stat] of stats) {
    if (!inTree(pid)) continue;
    const status = readFileOr(`/proc/${pid}/status`, '');
    const rss = Number(/VmRSS:\s+(\d+)/.exec(status)?.[1] ?? 0);
    out.push({pid, kind: kindOf(pid, rootPid), seconds: stat.ticks / ticksPerSecond, rssKiB: rss});
  }
  return out;
}

// The CPU each process and the whole tree used between two readings, as shares of one core
// over `seconds`: {total, byKind: {kind: share}}. A process that started in between counts
// from zero; one that ended in between is lost with its time (the measuring windows are long
// and the browsers keep their processes).
export function cpuShares(before, after, seconds) {
  const was = new Map(before.map((process) => [process.pid, process.seconds]));
  const byKind = {};
  let total = 0;
  for (const process of after) {
    const used = (process.seconds - (was.get(process.pid) ?? 0)) / seconds;
    byKind[process.kind] = (byKind[process.kind] ?? 0) + used;
    total += used;
  }
  return {total, byKind};
}

// The 1-minute load average, to print beside figures taken on a shared machine.
export function loadAverage() {
  return readFileOr('/proc/loadavg', '? ? ?').split(' ').slice(0, 3).join(' ');
}
