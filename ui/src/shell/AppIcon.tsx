// A small stand-in for an app's icon: the app name's first letter on a tinted tile.
export function AppIcon({ name, size }: { name: string; size: "chrome" | "tile" }) {
  const letter = [...(name.trim() || "?")][0];
  let hash = 0;
  for (const ch of name) hash = (hash * 31 + ch.codePointAt(0)!) >>> 0;
  return (
    <span className={"qv-app-icon is-" + size} aria-hidden="true" style={{ ["--qv-app-icon-hue" as string]: String(hash % 360) }}>
      {letter}
    </span>
  );
}
