// The program's processes as /proc shows them, and their private memory.
import { readFileSync, readdirSync } from "node:fs";

// The process `root` and all its descendants (web, network processes), each
// as { pid, name, ppid }.
export function processTree(root) {
  const all = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "latin1");
      const close = stat.lastIndexOf(")");
      all.push({ pid: Number(entry), name: stat.slice(stat.indexOf("(") + 1, close), ppid: Number(stat.slice(close + 2).split(" ")[1]) });
    } catch {}
  }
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
  return processTree(root).reduce((kb, p) => kb + processPrivateKb(p.pid, { dirtyOnly: true }), 0);
}
