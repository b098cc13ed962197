// Runs every browser test file under node's test runner. Needs
// INKVEIL_TEST_SERVER (the inkveil-test-server executable of a CMake build,
// which serves that build's embedded front end).
import { spawn } from "node:child_process";
import { readdirSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
const only = process.argv.slice(2);
const files = readdirSync(here)
  .filter((name) => name.endsWith(".test.mjs"))
  .filter((name) => only.length === 0 || only.some((o) => name.includes(o)))
  .sort()
  .map((name) => path.join(here, name));

if (!process.env.INKVEIL_TEST_SERVER) {
  console.error("INKVEIL_TEST_SERVER is not set: point it at the inkveil-test-server of a CMake build");
  process.exit(2);
}

const child = spawn(process.execPath, ["--test", "--test-concurrency=1", "--test-reporter=spec", ...files], {
  stdio: "inherit",
});
child.on("exit", (code, signal) => process.exit(signal ? 1 : code ?? 1));
