// The agent app's client: runs the command-line agent program that the user set in the app's
// settings inside the work folder, shows its output while it runs and keeps each run in the history.
(function () {
  "use strict";

  const bridge = window.quorvellanta;
  const decoder = new TextDecoder();
  const READ_LIMIT = 65536;
  const LIVE_LIMIT = 200000;
  let running = null; // {handle, stopped}

  function keepTail(text) {
    return text.length > LIVE_LIMIT ? text.slice(text.length - LIVE_LIMIT) : text;
  }

  function splitArgs(text) {
    const args = [];
    const pattern = /"([^"]*)"|(\S+)/g;
    let match;
    while ((match = pattern.exec(text || "")) !== null) args.push(match[1] !== undefined ? match[1] : match[2]);
    return args;
  }

  function pause(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
  }

  async function appendHistory(entry) {
    const history = (await bridge.getStorage("history")) || [];
    await bridge.setStorage("history", history.concat([entry]));
  }

  async function run() {
    if (running) throw new Error("에이전트가 이미 실행 중입니다.");
    const prompt = String(bridge.getState("prompt") || "").trim();
    if (prompt === "") throw new Error("에이전트에게 맡길 일을 먼저 쓰세요.");
    const program = String((await bridge.getStorage("program")) || "").trim();
    if (program === "") throw new Error("설정에서 실행할 에이전트 프로그램을 정하세요.");
    if (!bridge.files.grant("work")) throw new Error("먼저 작업 폴더를 고르세요.");

    const words = splitArgs(program);
    const spec = { name: "에이전트", command: words[0], args: words.slice(1).concat([prompt]), env: {} };
    const started = await bridge.process.start({ key: "agent", permission: "agent-cli", spec, cwd_permission: "work", services: [] });
    if (!started || !started.result || started.result.status === "cancelled") return;

    const startedAt = new Date().toISOString();
    running = { handle: started.result.handle, stopped: false };
    bridge.setState({ prompt: "" });
    bridge.publish({ running: true, live: "" });

    let live = "";
    let after = 0;
    let exit = null;
    let stderr = "";
    while (exit === null) {
      const read = await bridge.process.read({ handle: running.handle, after, max_bytes: READ_LIMIT });
      if (read.bytes.length > 0) {
        live = keepTail(live + decoder.decode(read.bytes, { stream: true }));
        bridge.publish({ live });
        await bridge.process.ack({ handle: running.handle, after: read.next, checkpoint: null });
      }
      after = read.next;
      stderr = decoder.decode(read.stderr_tail);
      exit = read.exit;
      if (exit === null && read.bytes.length === 0) await pause(200);
    }

    const stopped = running.stopped;
    running = null;
    bridge.publish({ running: false });
    await appendHistory({
      key: startedAt,
      started_at: startedAt,
      ended_at: new Date().toISOString(),
      prompt,
      output: live,
      errors: stderr,
      status: stopped ? "stopped" : exit.code === 0 ? "done" : "failed",
      exit_code: exit.code,
    });
  }

  async function stop() {
    if (!running) return;
    running.stopped = true;
    await bridge.process.stop({ handle: running.handle });
  }

  async function chooseFolder() {
    await bridge.files.pick_folder("work");
  }

  bridge.handle("run", run);
  bridge.handle("stop", stop);
  bridge.handle("choose_folder", chooseFolder);
  bridge.handle("clear_history", () => bridge.setStorage("history", []));
})();
