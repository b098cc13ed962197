// The program's processes as /proc shows them, and their private memory.
import { readFileSync, readdirSync } from "node:fs";

// One process (or, given "pid/task/tid", one thread) from /proc/<pid>/stat:
// { pid, name, ppid, cpu }, cpu being utime + stime in clock ticks; null once
// it has ended.
export function readStat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "latin1");
    const close = text.lastIndexOf(")");
    const f = text.slice(close + 2).split(" ");
    return { pid: Number(pid), name: text.slice(text.indexOf("(") + 1, close), ppid: Number(f[1]), cpu: Number(f[11]) + Number(f[12]) };
  } catch {
    return null;
  }
}

// The process `root` and all its descendants (web, network processes), each
// as readStat gives it.
export function processTree(root) {
  const all = readdirSync("/proc").filter((n) => /^\d+$/.test(n)).map(readStat).filter(Boolean);
  const ours = new Set([root]);
  for (let grew = true; grew;) {
    grew = false;
    for (const p of all) if (!ours.has(p.pid) && ours.has(p.ppid)) (ours.add(p.pid), grew = true);
  }
  return all.filter((p) => ours.has(p.pid));
}

// Private memory of one process, in kB: Private_Clean + Private_Dirty, or
// Private_Dirty alone with `dirtyOnly`.
export function processPrivateKb(pid, { dirtyOnly = false } = {}) {
  const field = dirtyOnly ? /^Private_Dirty:\s+(\d+) kB/gm : /^Private_(?:Clean|Dirty):\s+(\d+) kB/gm;
  try {
    return [...readFileSync(`/proc/${pid}/smaps_rollup`, "latin1").matchAll(field)].reduce((kb, m) => kb + Number(m[1]), 0);
  } catch {
    return 0;
  }
}

// The dirty private memory of the tree of `root`: what its processes wrote
// themselves. Clean pages of a shared library count as private only while no
// other process maps the library, so they come and go as other programs
// start and end (60 MB at once when a test beside ends its page process).
export function privateDirtyKb(root) {
  return dirtyKbOf(processTree(root));
}

// The same for processes already listed (as processTree gives them).
export function dirtyKbOf(procs) {
  return procs.reduce((kb, p) => kb + processPrivateKb(p.pid, { dirtyOnly: true }), 0);
}
