// Builds a benchmark page with the page's own Vite plugins (the HTML view bridge among them), read from
// ui/vite.config.ts as the dev server reads it: its build-only step, which writes the generated sources
// under ui/src, does not run. Those sources come from the build (cmake --build, or `npm run assets` in ui/);
// without them this stops with a message instead of writing them.
import { existsSync } from "node:fs";
import { createRequire } from "node:module";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";

const here = dirname(fileURLToPath(import.meta.url));
export const ui = resolve(here, "../../ui");
const require = createRequire(join(ui, "package.json"));

const GENERATED = ["src/runtime/generated/errors.ts", "src/styles/generated"];

// `overrides` are merged over the page's configuration (root, build.outDir, resolve ...).
export async function buildPage(overrides) {
  const missing = GENERATED.filter((p) => !existsSync(join(ui, p)));
  if (missing.length) {
    console.error(`the page's generated sources are missing (${missing.join(", ")}): build first, or run \`npm run assets\` in ui/`);
    process.exit(1);
  }
  const vite = await import(pathToFileURL(require.resolve("vite")).href);
  const loaded = await vite.loadConfigFromFile({ command: "serve", mode: "production" }, join(ui, "vite.config.ts"), ui, "error");
  const { test: _test, ...page } = loaded.config;
  const config = vite.mergeConfig({ ...page, root: ui }, overrides);
  await vite.build({ ...config, configFile: false, logLevel: "error" });
}
