// Runs one check of the page for CTest: "assets", "typecheck", "lint" or "unit". Exits 77 (skipped) when
// the page's packages are not installed.
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const ui = resolve(dirname(fileURLToPath(import.meta.url)), "..");
const bin = (name) => resolve(ui, "node_modules/.bin", name);
if (!existsSync(bin("vite")) || !existsSync(bin("tsc")) || (process.argv[2] === "lint" && !existsSync(bin("eslint")))) {
  console.log("skipped: ui/node_modules is missing (run scripts/setup.sh)");
  process.exit(77);
}
const run = (cmd, args) => {
  const r = spawnSync(cmd, args, { cwd: ui, stdio: "inherit" });
  if (r.status !== 0) process.exit(r.status ?? 1);
};
switch (process.argv[2]) {
  case "assets":
    run(process.execPath, [resolve(ui, "scripts/make-wallpapers.mjs")]);
    run(process.execPath, [resolve(ui, "scripts/gen-catalogue.mjs")]);
    run(process.execPath, [resolve(ui, "scripts/gen-core-types.mjs")]);
    run(process.execPath, [resolve(ui, "scripts/gen-page-types.mjs")]);
    run(process.execPath, [resolve(ui, "scripts/make-map.mjs")]);
    break;
  case "typecheck":
    run(bin("tsc"), ["--noEmit", "-p", "."]);
    break;
  case "lint":
    run(bin("eslint"), ["--max-warnings", "0", "src"]);
    break;
  case "unit":
    run(bin("vitest"), ["run"]);
    break;
  default:
    console.error("usage: run-check.mjs assets|typecheck|lint|unit");
    process.exit(2);
}
