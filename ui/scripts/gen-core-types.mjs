// Writes src/runtime/generated/core.ts, the page's request and reply types, from the core's operation and
// reply tables (contract/core_request/operations.tsv, replies.tsv), with the same generator the core's
// build uses.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const repo = resolve(ui, "..");
const out = resolve(ui, "src/runtime/generated/core.ts");
const table = resolve(repo, "contract/core_request");
mkdirSync(dirname(out), { recursive: true });
execFileSync(process.env.PYTHON ?? "python3", [
  resolve(table, "gen_operations.py"),
  "--operations", resolve(table, "operations.tsv"),
  "--replies", resolve(table, "replies.tsv"),
  "--ts", out,
], { stdio: "inherit" });
