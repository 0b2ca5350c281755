import { execFileSync } from "node:child_process";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { build as esbuild } from "esbuild";
import type { Plugin } from "vite";
import { defineConfig } from "vitest/config";

const here = dirname(fileURLToPath(import.meta.url));

// The scripts that run inside frames, each bundled on its own (with what it imports) into one text that the
// page imports as a virtual module and writes into each frame: the HTML views' bridge and apps' frame code.
function frameScript(id: string, source: string): Plugin {
  const entry = resolve(here, source);
  return {
    name: "qv-" + id.slice("virtual:".length),
    resolveId: (name) => (name === id ? "\0" + id : null),
    async load(resolved) {
      if (resolved !== "\0" + id) return null;
      const out = await esbuild({ entryPoints: [entry], bundle: true, write: false, format: "iife", target: "es2020", minify: true, legalComments: "none", metafile: true });
      for (const file of Object.keys(out.metafile.inputs)) this.addWatchFile(resolve(here, file));
      return "export default " + JSON.stringify(out.outputFiles[0].text) + ";";
    },
  };
}

// One script and one style sheet (the shell embeds every file of dist/), fonts and wallpapers as files.
// A build first writes the generated sources (error module, wallpapers), so `vite build --outDir DIR`
// works on its own.
export default defineConfig(({ command }) => {
  if (command === "build") {
    for (const script of ["scripts/make-wallpapers.mjs", "scripts/gen-catalogue.mjs", "scripts/make-map.mjs"]) {
      execFileSync(process.execPath, [resolve(here, script)], { cwd: here, stdio: "inherit" });
    }
  }
  return {
    base: "./",
    plugins: [frameScript("virtual:html-bridge", "src/blocks/html-bridge/entry.ts"), frameScript("virtual:client-frame", "src/client/frame/entry.ts")],
    esbuild: { jsx: "automatic" },
    build: {
      outDir: "dist",
      emptyOutDir: true,
      assetsInlineLimit: 0,
      cssCodeSplit: false,
      modulePreload: false,
      chunkSizeWarningLimit: 4096,
      rollupOptions: {
        output: {
          inlineDynamicImports: true,
          assetFileNames: (info) =>
            (info.names ?? []).some((n) => n.endsWith(".css")) ? "assets/index-[hash][extname]" : "assets/[name]-[hash][extname]",
        },
      },
    },
    test: {
      environment: "jsdom",
      include: ["src/**/*.test.ts", "src/**/*.test.tsx"],
      setupFiles: ["src/testing/setup.ts"],
    },
  };
});
