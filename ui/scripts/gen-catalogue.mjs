// Writes src/runtime/generated/errors.ts from the system's one error table (contract/error/catalogue/*.tsv),
// with the same generator the core's build uses.
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const repo = resolve(ui, "..");
const out = resolve(ui, "src/runtime/generated/errors.ts");
mkdirSync(dirname(out), { recursive: true });
execFileSync(process.env.PYTHON ?? "python3", [
  resolve(repo, "contract/error/gen_catalogue.py"),
  "--catalogue", resolve(repo, "contract/error/catalogue"),
  "--ts", out,
], { stdio: "inherit" });
