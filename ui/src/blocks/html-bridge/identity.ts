// Identities of elements inside an HTML view frame: numbers, names and the hash of a source address.
// Shared by the bridge script and the page.

/** 32-bit FNV-1a over the UTF-16 code units, lower-case hexadecimal; null for an empty or missing value. */
export function sourceHash(value: string | null | undefined): string | null {
  if (!value) return null;
  let h = 2166136261;
  for (let i = 0; i < value.length; i++) {
    h ^= value.charCodeAt(i);
    h = Math.imul(h, 16777619) >>> 0;
  }
  return h.toString(16);
}

/** The tag, plus "#id" when the element has an id, else up to `classes` classes written ".class". */
export function elementName(element: Element, classes = 2): string {
  const tag = element.tagName.toLowerCase();
  if (element.id) return tag + "#" + element.id;
  const list = Array.from(element.classList).slice(0, classes);
  return tag + list.map((c) => "." + c).join("");
}

export function numberOf(element: Element | null): number | null {
  const raw = element?.getAttribute("data-qv-n");
  if (!raw) return null;
  const n = Number(raw);
  return Number.isInteger(n) && n > 0 ? n : null;
}

/** The element whose "data-qv-n" equals n, or null. */
export function findNumber(root: ParentNode, n: number | null | undefined): Element | null {
  if (typeof n !== "number" || !Number.isInteger(n) || n <= 0) return null;
  return root.querySelector('[data-qv-n="' + n + '"]');
}
