import { execFileSync } from "node:child_process";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { defineConfig } from "vitest/config";

const here = dirname(fileURLToPath(import.meta.url));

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
    },
  };
});
