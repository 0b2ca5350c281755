// Placing desktop shortcuts on the icon grid, and the launcher's arrow keys.
import type { DesktopShortcut } from "../runtime/types";

export interface Cell {
  column: number;
  row: number;
}

export interface Placement extends Cell {
  shortcut: DesktopShortcut;
}

const key = (c: Cell) => c.column + ":" + c.row;

export function layoutShortcuts(shortcuts: readonly DesktopShortcut[], columns: number): Placement[] {
  const n = Math.max(1, Math.floor(columns));
  const sorted = [...shortcuts].sort((a, b) => (a.id < b.id ? -1 : a.id > b.id ? 1 : 0));
  const taken = new Set<string>();
  const placed = new Map<string, Placement>();
  for (const s of sorted) {
    if (s.column >= 0 && s.column < n && s.row >= 0 && !taken.has(key(s))) {
      taken.add(key(s));
      placed.set(s.id, { shortcut: s, column: s.column, row: s.row });
    }
  }
  for (const s of sorted) {
    if (placed.has(s.id)) continue;
    let column = Math.min(Math.max(0, s.column), n - 1);
    let row = Math.max(0, s.row);
    while (taken.has(key({ column, row }))) {
      column++;
      if (column >= n) {
        column = 0;
        row++;
      }
    }
    taken.add(key({ column, row }));
    placed.set(s.id, { shortcut: s, column, row });
  }
  return [...placed.values()].sort((a, b) => a.row - b.row || a.column - b.column || (a.shortcut.id < b.shortcut.id ? -1 : 1));
}

export interface GridMetrics {
  columnWidth: number;
  rowHeight: number;
  gap: number;
}

export function cellAtPoint(
  tile: { left: number; top: number; width: number; height: number },
  grid: { left: number; top: number },
  m: GridMetrics,
  columns: number,
): Cell {
  const x = tile.left + tile.width / 2 - grid.left;
  const y = tile.top + tile.height / 2 - grid.top;
  const column = Math.min(Math.max(0, Math.floor(x / (m.columnWidth + m.gap))), columns - 1);
  const row = Math.max(0, Math.floor(y / (m.rowHeight + m.gap)));
  return { column, row };
}

export function nearestFreeCell(placements: readonly Placement[], target: Cell, columns: number, movingId: string): Cell {
  const t = { column: Math.min(Math.max(0, target.column), columns - 1), row: Math.max(0, target.row) };
  const occupied = new Set(placements.filter((p) => p.shortcut.id !== movingId).map(key));
  if (!occupied.has(key(t))) return t;
  const maxRow = Math.max(t.row, ...placements.filter((p) => p.shortcut.id !== movingId).map((p) => p.row)) + 1;
  let best: Cell | null = null;
  let bestDistance = Infinity;
  for (let row = 0; row <= maxRow; row++) {
    for (let column = 0; column < columns; column++) {
      if (occupied.has(key({ column, row }))) continue;
      const d = Math.abs(column - t.column) + Math.abs(row - t.row);
      if (d < bestDistance) {
        best = { column, row };
        bestDistance = d;
      }
    }
  }
  return best ?? t;
}

/** The launcher's arrow-key target; groups are the sizes of the groups in item order. */
export function launcherKeyTarget(keyName: string, index: number, groups: readonly number[], columns: number): number | null {
  const total = groups.reduce((a, b) => a + b, 0);
  if (total === 0) return null;
  const c = Math.max(1, columns);
  let g = 0;
  let b = 0;
  while (g < groups.length - 1 && index >= b + groups[g]) {
    b += groups[g];
    g++;
  }
  const size = groups[g];
  const p = index - b;
  const k = p % c;
  switch (keyName) {
    case "Home":
      return 0;
    case "End":
      return total - 1;
    case "ArrowRight":
      return Math.min(index + 1, total - 1);
    case "ArrowLeft":
      return Math.max(index - 1, 0);
    case "ArrowDown": {
      if (p + c < size) return b + p + c;
      const lastRowStart = Math.floor((size - 1) / c) * c;
      if (p < lastRowStart) return b + size - 1;
      if (g + 1 < groups.length) return b + size + Math.min(k, groups[g + 1] - 1);
      return index;
    }
    case "ArrowUp": {
      if (p >= c) return b + p - c;
      if (g > 0) {
        const s = groups[g - 1];
        return b - s + Math.min(Math.floor((s - 1) / c) * c + k, s - 1);
      }
      return index;
    }
    default:
      return null;
  }
}
