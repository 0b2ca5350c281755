// Texts the shell derives from the snapshot: free names, the link label, Korean particles.
import type { LinkStatus, StateSnapshot } from "../runtime/types";

export function nextFreeName(base: string, names: readonly string[]): string {
  const used = new Set(names);
  for (let n = 1; ; n++) {
    const name = base + " " + n;
    if (!used.has(name)) return name;
  }
}

function hostOf(url: string | undefined): string {
  if (!url) return "";
  try {
    return new URL(url).host;
  } catch {
    return url;
  }
}

export function linkLabel(link: LinkStatus): string {
  switch (link.state) {
    case "connected":
      return link.mode === "remote" ? "원격 서버 (" + hostOf(link.server_url) + ")" : "내 PC 서버";
    case "pairing":
      return "페어링 코드 " + (link.user_code ?? "");
    case "offline":
      return link.mode === "remote" ? "원격 오프라인" : "내 PC 서버 연결 중";
    case "revoked":
      return "원격 연결 거부됨";
    default:
      return "연결 해제됨";
  }
}

export function serverMode(link: LinkStatus): string {
  if (link.state === "connected" || link.state === "offline") return link.mode ?? "embedded";
  if (link.state === "unlinked") return "none";
  return "remote";
}

/** Canvases are rebuilt when this changes. */
export function serverKey(snapshot: StateSnapshot): string {
  const link = snapshot.link;
  if (link.state === "connected" || link.state === "offline") return link.server_url ?? link.state;
  return link.state;
}

export function linkKey(link: LinkStatus | undefined): string | null {
  if (!link) return null;
  if (link.state === "unlinked") return "unlinked";
  const prefix = link.state === "connected" || link.state === "offline" ? "server" : link.state;
  return prefix + ":" + (link.server_url ?? "");
}

const HANGUL_FIRST = 0xac00;
const HANGUL_LAST = 0xd7a3;

function lastMeaningful(name: string): string | null {
  const chars = [...name];
  for (let i = chars.length - 1; i >= 0; i--) {
    const ch = chars[i];
    const cp = ch.codePointAt(0)!;
    if (/[0-9A-Za-z]/.test(ch) || (cp >= HANGUL_FIRST && cp <= HANGUL_LAST)) return ch;
  }
  return null;
}

export function objectParticle(name: string): "을" | "를" | "을(를)" {
  const ch = lastMeaningful(name);
  if (ch === null) return "을(를)";
  const cp = ch.codePointAt(0)!;
  if (cp >= HANGUL_FIRST && cp <= HANGUL_LAST) return (cp - HANGUL_FIRST) % 28 === 0 ? "를" : "을";
  if (/[0-9]/.test(ch)) return "013678".includes(ch) ? "을" : "를";
  if (/[A-Za-z]/.test(ch)) return "lmnr".includes(ch.toLowerCase()) ? "을" : "를";
  return "을(를)";
}

export function directionParticle(name: string): "로" | "으로" {
  const chars = [...name];
  const last = chars[chars.length - 1];
  if (!last) return "로";
  const cp = last.codePointAt(0)!;
  if (cp >= HANGUL_FIRST && cp <= HANGUL_LAST) {
    const final = (cp - HANGUL_FIRST) % 28;
    if (final !== 0 && final !== 8) return "으로";
  }
  return "로";
}

export function durationText(seconds: number): string {
  const s = Math.max(0, Math.floor(seconds));
  const h = Math.floor(s / 3600);
  const m = Math.floor((s % 3600) / 60);
  const r = s % 60;
  const parts: string[] = [];
  if (h) parts.push(h + "시간");
  if (m) parts.push(m + "분");
  if (r || (!h && !m)) parts.push(r + "초");
  return parts.join(" ");
}

/** A command and its arguments as one line, quoting the parts that need it as JSON strings. */
export function commandLine(command: string, args: readonly string[]): string {
  const part = (t: string) => (t === "" || /[\s"'\\]/.test(t) ? JSON.stringify(t) : t);
  return [command, ...args].map(part).join(" ");
}
