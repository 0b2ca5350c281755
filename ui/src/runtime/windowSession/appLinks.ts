// The addresses an app may open outside the page: absolute https to a public host.
import { buildError } from "../errors";

const PRIVATE_V4 = (a: number, b: number) =>
  a === 0 || a === 10 || a === 127 || (a === 100 && b >= 64 && b <= 127) || (a === 169 && b === 254) || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168);

function privateHost(host: string): boolean {
  if (host === "localhost" || host.endsWith(".localhost")) return true;
  const v4 = /^(\d+)\.(\d+)\.(\d+)\.(\d+)$/.exec(host);
  if (v4) return PRIVATE_V4(Number(v4[1]), Number(v4[2]));
  if (host.startsWith("[") && host.endsWith("]")) {
    const v6 = host.slice(1, -1).toLowerCase();
    if (v6 === "::" || v6 === "::1") return true;
    if (/^f[cd][0-9a-f]{0,2}:/.test(v6) || /^fe[89ab][0-9a-f]?:/.test(v6)) return true;
    const mapped = /^::ffff:(?:(\d+)\.(\d+)\.\d+\.\d+|([0-9a-f]{1,4}):[0-9a-f]{1,4})$/.exec(v6);
    if (mapped) {
      if (mapped[1] !== undefined) return PRIVATE_V4(Number(mapped[1]), Number(mapped[2]));
      const high = parseInt(mapped[3], 16);
      return PRIVATE_V4(high >> 8, high & 0xff);
    }
  }
  return false;
}

/** An app's outward link: absolute https to a public host; the normalised address. */
export function checkAppLink(text: string): string {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw buildError("SHELL_APP_LINK_INVALID");
  }
  if (url.protocol !== "https:") throw buildError("SHELL_APP_LINK_NOT_HTTPS");
  const host = url.hostname.toLowerCase().replace(/\.+$/, "");
  if (privateHost(host)) throw buildError("SHELL_APP_LINK_PRIVATE_HOST");
  return url.href;
}
