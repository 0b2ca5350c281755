// The date field's month calendar and the popup that holds it.
import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useEffectEvent, useId, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { createPortal } from "react-dom";
import { useOverlayPosition, usePressOutside } from "../../widgets/anchoredOverlay";
import { cx } from "../../widgets/Controls";
import { ICON_SIZES } from "../../widgets/icons";
import { addDays, addMonths, clampDate, firstDayOfWeek, isDateValue, monthGrid, splitDate, weekday } from "./dateTime";
import { windowIdOfElement } from "../../runtime/overlays";
import { windowControlPreservesFocus } from "../../runtime/windowControl";

/** The month calendar of the date popup. */
export function Calendar(p: { value: string | null; min: string | null; max: string | null; locale: string; onChoose: (v: string) => void; onEscape: () => void; windowId?: string }) {
  const today = useMemo(() => {
    const d = new Date();
    return `${String(d.getFullYear()).padStart(4, "0")}-${String(d.getMonth() + 1).padStart(2, "0")}-${String(d.getDate()).padStart(2, "0")}`;
  }, []);
  const [focused, setFocused] = useState(() => clampDate(p.value && isDateValue(p.value) ? p.value : today, p.min, p.max));
  const grid = useRef<HTMLDivElement | null>(null);
  const moved = useRef(false);
  const [y, m] = splitDate(focused);
  const first = firstDayOfWeek(p.locale);
  const weeks = monthGrid(y, m, first);
  const headingId = useId();
  const monthName = new Intl.DateTimeFormat(p.locale, { year: "numeric", month: "long", timeZone: "UTC" }).format(new Date(Date.UTC(y, m - 1, 1)));
  const dayFmt = new Intl.DateTimeFormat(p.locale, { day: "numeric", timeZone: "UTC" });
  const fullFmt = new Intl.DateTimeFormat(p.locale, { dateStyle: "full", timeZone: "UTC" });
  const weekdayFmt = new Intl.DateTimeFormat(p.locale, { weekday: "short", timeZone: "UTC" });
  const allowed = (d: string) => (!p.min || d >= p.min) && (!p.max || d <= p.max);
  const prevEnd = addDays(`${splitDate(focused)[0].toString().padStart(4, "0")}-${String(m).padStart(2, "0")}-01`, -1);
  const nextStart = addMonths(`${String(y).padStart(4, "0")}-${String(m).padStart(2, "0")}-01`, 1);
  const toDate = (v: string) => {
    const [yy, mm, dd] = splitDate(v);
    const t = new Date(0);
    t.setUTCFullYear(yy, mm - 1, dd);
    return t;
  };
  useLayoutEffect(() => {
    if (!moved.current || windowControlPreservesFocus(p.windowId)) return;
    grid.current?.querySelector<HTMLElement>(`[data-date="${focused}"]`)?.focus();
  }, [focused, p.windowId]);
  const move = (to: string) => {
    moved.current = true;
    setFocused(clampDate(to, p.min, p.max));
  };
  const onKey = (e: KeyboardEvent) => {
    const rtl = getComputedStyle(e.currentTarget).direction === "rtl";
    let to: string | null = null;
    switch (e.key) {
      case "Enter":
      case " ":
        // on the month buttons these keys press the button
        if (!(e.target instanceof Element) || !grid.current?.contains(e.target)) return;
        e.preventDefault();
        if (allowed(focused)) p.onChoose(focused);
        return;
      case "ArrowLeft":
        to = addDays(focused, rtl ? 1 : -1);
        break;
      case "ArrowRight":
        to = addDays(focused, rtl ? -1 : 1);
        break;
      case "ArrowUp":
        to = addDays(focused, -7);
        break;
      case "ArrowDown":
        to = addDays(focused, 7);
        break;
      case "Home":
        to = addDays(focused, -((weekday(focused) - first + 7) % 7));
        break;
      case "End":
        to = addDays(focused, 6 - ((weekday(focused) - first + 7) % 7));
        break;
      case "PageUp":
        to = addMonths(focused, e.shiftKey ? -12 : -1);
        break;
      case "PageDown":
        to = addMonths(focused, e.shiftKey ? 12 : 1);
        break;
      case "Escape":
        e.preventDefault();
        p.onEscape();
        return;
      default:
        return;
    }
    e.preventDefault();
    move(to);
  };
  const headers = Array.from({ length: 7 }, (_, i) => weekdayFmt.format(new Date(Date.UTC(2023, 0, 1 + ((first + i) % 7)))));
  return (
    <div className="qv-calendar" onKeyDown={onKey}>
      <div className="qv-calendar-header">
        <button type="button" className="qv-icon-button" aria-label="이전 달" disabled={!!p.min && prevEnd < p.min} onClick={() => move(addMonths(focused, -1))}>
          <ChevronLeft size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
        </button>
        <div className="qv-calendar-heading" id={headingId} aria-live="polite">
          {monthName}
        </div>
        <button type="button" className="qv-icon-button" aria-label="다음 달" disabled={!!p.max && nextStart > p.max} onClick={() => move(addMonths(focused, 1))}>
          <ChevronRight size={ICON_SIZES.inline} strokeWidth={1.5} aria-hidden="true" />
        </button>
      </div>
      <div role="grid" aria-labelledby={headingId} ref={grid} className="qv-calendar-grid">
        <div role="row" className="qv-calendar-row">
          {headers.map((h, i) => (
            <span key={i} role="columnheader" className="qv-calendar-weekday">
              {h}
            </span>
          ))}
        </div>
        {weeks.map((week, wi) => (
          <div role="row" key={wi} className="qv-calendar-row">
            {week.map((d, di) =>
              d === null ? (
                <span key={di} role="gridcell" className="qv-calendar-empty" />
              ) : (
                <span key={di} role="gridcell" aria-selected={d === p.value || undefined}>
                  <button
                    type="button"
                    data-date={d}
                    className={cx("qv-icon-button qv-calendar-day", d === p.value && "is-selected", d === today && "is-today")}
                    aria-label={fullFmt.format(toDate(d))}
                    aria-current={d === today ? "date" : undefined}
                    aria-pressed={d === p.value}
                    disabled={!allowed(d)}
                    tabIndex={d === focused ? 0 : -1}
                    onClick={() => p.onChoose(d)}
                  >
                    {dayFmt.format(toDate(d))}
                  </button>
                </span>
              ),
            )}
          </div>
        ))}
      </div>
    </div>
  );
}

export function CalendarPopup(p: { anchor: HTMLElement; label: string; value: string | null; min: string | null; max: string | null; locale: string; onChoose: (v: string) => void; onClose: () => void }) {
  const ref = useRef<HTMLDivElement | null>(null);
  // below the field, above it when there is no room below, inside the screen, and part of the field's window
  const pos = useOverlayPosition(p.anchor, ref, { offsetToken: "--qv-space-1", alignEndOnOverflow: true });
  // the popup lives for one anchor and focuses its day once; a press outside closes it
  usePressOutside(true, p.anchor, (t) => !!ref.current?.contains(t) || p.anchor.contains(t), () => p.onClose());
  // an agent that opens the calendar while the person works elsewhere leaves the person's focus where it is
  const windowId = windowIdOfElement(p.anchor);
  const focusDay = useEffectEvent(() => {
    if (!windowControlPreservesFocus(windowId)) ref.current?.querySelector<HTMLElement>(".qv-calendar-day[tabindex='0']")?.focus();
  });
  useEffect(() => {
    focusDay();
  }, []);
  return createPortal(
    <div
      ref={ref}
      className="qv-anchored-overlay qv-calendar-popup"
      role="dialog"
      aria-modal="true"
      aria-label={p.label}
      data-qv-overlay=""
      style={{ left: pos.left, top: pos.top, zIndex: 1000 }}
      onKeyDown={(e) => {
        if (e.key === "Tab") {
          const buttons = [...(ref.current?.querySelectorAll<HTMLButtonElement>("button:not(:disabled)") ?? [])].filter((b) => b.tabIndex >= 0);
          if (buttons.length === 0) return;
          const i = buttons.indexOf(document.activeElement as HTMLButtonElement);
          e.preventDefault();
          buttons[(i + (e.shiftKey ? -1 : 1) + buttons.length) % buttons.length].focus();
        }
      }}
    >
      <Calendar value={p.value} min={p.min} max={p.max} locale={p.locale} onChoose={p.onChoose} onEscape={p.onClose} windowId={windowId} />
    </div>,
    document.body,
  );
}
