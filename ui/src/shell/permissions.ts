// The Korean summary of what an app to be installed may do.
import type { AppDefinition } from "../runtime/types";
import { defaultFolderLabels } from "../runtime/constants";
import { durationText } from "./texts";

export interface SummaryRow {
  target?: string;
  reason?: string;
}

export interface SummaryGroup {
  tone: "normal" | "warning";
  sentence: string;
  rows: SummaryRow[];
  notes: string[];
  details?: { label: "자세히"; hosts: Array<{ host: string; paths: string[] }> } | { label: "코드 보기"; code: string };
}

export type WorkerLocation = { kind: "embedded" } | { kind: "remote"; host: string } | { kind: "none" };


const KNOWN_MODULES = new Set(["files", "connection", "http", "process", "profiler", "store"]);
const QUIET_CAPABILITIES = new Set(["share", "instructions", "receive_message"]);

const str = (v: unknown): string | undefined => (typeof v === "string" ? v : undefined);

export function summarizePermissions(definition: AppDefinition, location: WorkerLocation): SummaryGroup[] {
  const slots: Array<SummaryGroup | null> = new Array(14).fill(null);
  const slot = (i: number, tone: SummaryGroup["tone"], sentence: string) =>
    (slots[i] ??= { tone, sentence, rows: [], notes: [] });
  const folderGroups = new Map<string, SummaryGroup>();
  const http = new Map<string, { labels: string[]; paths: string[] }>();
  for (const p of definition.permissions ?? []) {
    const module: string = p.module;
    const label = p.label;
    if (p.module === "process") {
      const g = slot(0, "warning", "이 PC에서 프로그램을 실행합니다");
      const command = p.command;
      g.rows.push(command ? { target: command, reason: label } : { reason: label });
    } else if (p.module === "files") {
      const access = p.access;
      const folder = p.default_folder;
      if (p.scope === "pc") slot(4, "normal", "이 PC의 파일을 둘러보고 읽습니다").rows.push({ reason: label });
      else if (folder) {
        const k = folder + "\u0000" + (access === "read" ? "read" : "write");
        let g = folderGroups.get(k);
        if (!g) {
          const name = defaultFolderLabels[folder] ?? folder;
          g = { tone: "normal", sentence: name + " 폴더나 내가 고른 폴더의 파일을 " + (access === "read" ? "읽습니다" : "읽고 고칩니다"), rows: [], notes: [] };
          folderGroups.set(k, g);
        }
        g.rows.push({ reason: label });
      } else if (access === "read") slot(2, "normal", "내가 고른 폴더의 파일을 읽습니다").rows.push({ reason: label });
      else slot(3, "normal", "내가 고른 폴더의 파일을 읽고 고칩니다").rows.push({ reason: label });
    } else if (p.module === "connection") {
      const g = p.access === "read" ? slot(5, "normal", "연결한 서비스의 자료를 읽습니다") : slot(6, "normal", "연결한 서비스의 자료를 읽고 고칩니다");
      g.rows.push({ target: p.connection, reason: label });
    } else if (p.module === "http") {
      slot(7, "normal", "인터넷에서 자료를 받아옵니다");
      let host = p.base_url;
      try {
        host = new URL(host).host;
      } catch {
        // an address that does not parse is shown as written
      }
      const entry = http.get(host) ?? { labels: [], paths: [] };
      if (label && !entry.labels.includes(label)) entry.labels.push(label);
      // the paths the permission declares under its address, each host's once
      for (const path of p.paths) if (!entry.paths.includes(path)) entry.paths.push(path);
      http.set(host, entry);
    } else if (p.module === "store") slot(9, "normal", "스토어에서 앱을 설치하고 지웁니다").rows.push({ reason: label });
    else if (p.module === "profiler") slot(10, "normal", "이 기기에서 쉘의 성능을 재고 기록을 봅니다").rows.push({ reason: label });
    else if (!KNOWN_MODULES.has(module)) slot(12, "normal", "이 쉘이 모르는 권한을 씁니다").rows.push({ target: module, reason: label });
  }
  const process = slots[0];
  if (process) {
    if (process.rows.some((r) => r.target === undefined)) process.notes.push("실행할 프로그램은 그때마다 묻습니다");
    process.notes.push("실행한 프로그램은 내 계정 권한으로 파일과 인터넷에 닿습니다");
  }
  if (slots[7]) {
    for (const [host, e] of http) slots[7].rows.push({ target: host, reason: e.labels.join(", ") });
    slots[7].details = { label: "자세히", hosts: [...http].map(([host, e]) => ({ host, paths: e.paths })) };
  }
  const worker = definition.worker;
  if (worker) {
    const sentence =
      location.kind === "embedded" ? "이 PC에서 앱의 Python 코드를 실행합니다"
      : location.kind === "remote" ? location.host + " 서버에서 앱의 Python 코드를 실행합니다"
      : "연결한 서버에서 앱의 Python 코드를 실행합니다";
    const g = slot(1, "warning", sentence);
    const w = worker as Record<string, unknown>;
    const schedule = w.schedule as Record<string, unknown> | undefined;
    if (schedule && typeof schedule === "object") {
      const every = Number(schedule.interval_secs ?? 0);
      g.notes.push(durationText(every) + "마다 스스로 실행됩니다");
    }
    if (w.webhook) g.notes.push("바깥에서 주소로 불러 실행할 수 있습니다");
    const calls = Array.isArray(w.calls) ? w.calls.filter((c): c is string => typeof c === "string" && c !== "") : [];
    if (calls.length) g.notes.push("다른 앱의 서버 코드를 부릅니다: " + calls.join(", "));
    g.notes.push("실행한 코드는 그 컴퓨터의 파일과 인터넷에 닿습니다");
    g.details = { label: "코드 보기", code: str(w.code) ?? "" };
  }
  for (const cap of definition.client?.capabilities ?? []) {
    if (cap === "context_capture") slot(8, "normal", "같이 보기를 켠 창의 화면과 글을 읽습니다");
    else if (cap === "keep_awake") slot(11, "normal", "화면이 꺼지지 않게 합니다");
    else if (!QUIET_CAPABILITIES.has(cap)) slot(13, "normal", "이 쉘이 모르는 기능을 씁니다").rows.push({ target: cap });
  }
  const out: SummaryGroup[] = [];
  for (let i = 0; i <= 3; i++) if (slots[i]) out.push(slots[i]!);
  out.push(...folderGroups.values());
  for (let i = 4; i <= 13; i++) if (slots[i]) out.push(slots[i]!);
  return out;
}
