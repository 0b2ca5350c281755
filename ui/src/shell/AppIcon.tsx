// An app's icon in the shell's chrome, launcher and desktop: the icon its version declares, else a letter tile.
import { AppIcon as DeclaredIcon } from "../blocks/media/Thumbnail";
import type { PageStore } from "../runtime/store";

/** The app name's first letter on a tile tinted by the name, for apps without an icon of their own. */
export function LetterTile({ name, size }: { name: string; size: "chrome" | "tile" }) {
  const letter = [...(name.trim() || "?")][0];
  let hash = 0;
  for (const ch of name) hash = (hash * 31 + ch.codePointAt(0)!) >>> 0;
  return (
    <span className={"qv-app-icon qv-app-letter-tile is-" + size} aria-hidden="true" style={{ ["--qv-app-icon-hue" as string]: String(hash % 360) }}>
      {letter}
    </span>
  );
}

export function AppIcon(p: { store: PageStore; appId: string; appVersion: number; name: string; size: "chrome" | "tile"; placeholder?: "default" | "skeleton" }) {
  return (
    <DeclaredIcon
      store={p.store}
      appId={p.appId}
      appVersion={p.appVersion}
      size={p.size}
      placeholder={p.placeholder}
      fallback={<LetterTile name={p.name} size={p.size} />}
    />
  );
}
