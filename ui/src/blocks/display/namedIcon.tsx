// Icons drawn by name: the names app definitions may give (buttons, keypads, menus), each the icon
// set's glyph of the same name; any other name draws nothing.
import { NAMED_ICONS, isNamedIcon } from "../../widgets/icons";

export function NamedIcon({ name, size = 16, className }: { name: unknown; size?: number; className?: string }) {
  if (!isNamedIcon(name)) return null;
  const Glyph = NAMED_ICONS[name];
  return <Glyph className={className ?? "qv-named-icon"} size={size} aria-hidden="true" data-icon={name} />;
}
