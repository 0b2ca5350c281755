// Starts qv-shell --headless with a temporary data folder and opens its page in Debian's chromium.
import { spawn } from "node:child_process";
import { mkdtempSync, rmSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import readline from "node:readline";

export const CHROMIUM = process.env.QV_CHROMIUM ?? "/usr/bin/chromium";

// The updater asks a closed port on this machine, so no test reaches out for a release.
const UPDATE_ENDPOINT = "http://127.0.0.1:9/latest.json";

export async function startShell(shellPath, dataDir, env = {}) {
  const dir = dataDir ?? mkdtempSync(join(tmpdir(), "qv-e2e-"));
  const child = spawn(shellPath, ["--headless", "--data-dir", dir], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, QUORVELLANTA_UPDATE_ENDPOINTS: UPDATE_ENDPOINT, ...env },
  });
  let stderr = "";
  child.stderr.on("data", (d) => (stderr += d));
  const line = await new Promise((resolve, reject) => {
    const rl = readline.createInterface({ input: child.stdout });
    const timer = setTimeout(() => reject(new Error("qv-shell printed no page line in 30 s\n" + stderr)), 30_000);
    rl.once("line", (l) => {
      clearTimeout(timer);
      resolve(l);
    });
    child.once("exit", (code) => reject(new Error("qv-shell exited with " + code + "\n" + stderr)));
  });
  const info = JSON.parse(line);
  if (typeof info.page !== "string" || info.mode !== "headless") throw new Error("unexpected first line: " + line);
  const page = new URL(info.page);
  const base = page.searchParams.get("core") ?? page.origin;
  return {
    dir,
    pid: child.pid,
    pageUrl: info.page,
    base,
    /** Stops this shell and starts another on the same data folder (it serves at a new address). */
    async restart() {
      await this.stop(true);
      const next = await startShell(shellPath, dir, env);
      Object.assign(this, { pageUrl: next.pageUrl, base: next.base, stop: next.stop, restart: next.restart });
    },
    async stop(keep = false) {
      if (child.exitCode === null) {
        child.kill("SIGTERM");
        await new Promise((r) => {
          const t = setTimeout(() => (child.kill("SIGKILL"), r()), 5000);
          child.once("exit", () => (clearTimeout(t), r()));
        });
      }
      if (!keep && existsSync(dir)) rmSync(dir, { recursive: true, force: true });
    },
  };
}
