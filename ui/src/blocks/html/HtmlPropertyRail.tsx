// The rail of the selected element's actions and style properties in the HTML review editor.
import { useEffect, useRef, useState, type KeyboardEvent, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import {
  AlignCenter, AlignHorizontalJustifyCenter, AlignHorizontalJustifyEnd, AlignHorizontalJustifyStart, AlignHorizontalSpaceBetween, AlignJustify, AlignLeft,
  AlignRight, AlignVerticalJustifyCenter, AlignVerticalJustifyEnd, AlignVerticalJustifyStart, ArrowDown, ArrowRight, MousePointer2,
} from "lucide-react";
import { Button, EmptyState, cx } from "../../widgets/Controls";
import { ChoiceSelect } from "../../widgets/Choice";
import { HtmlTargetCrumbs } from "./HtmlCommentRail";
import type { HtmlDocumentEditor } from "./htmlDocumentEditor";
import { borderIsEmpty, clampNumber, cssColorToHex, normalizeStyleValue, numberDisplay, SHADOW_PRESETS, shadowPreset, shownTextAlign } from "./properties";

const supports = (prop: string, value: string) => value === "" || typeof CSS === "undefined" || typeof CSS.supports !== "function" || CSS.supports(prop, value);
/** Box-model fields start a scrub only after this much movement, so that a click still focuses them. */
const BOX_SCRUB_SLOP = 4;

type Preview = (prop: string, value: string | null) => void;
type Commit = (prop: string, value: string) => void;

function NumberField(p: {
  label: string; prop: string; value: string; step?: number; min?: number; max?: number; unit?: string; span?: string; box?: string;
  preview: Preview; commit: Commit;
}) {
  const [text, setText] = useState(p.value);
  const [invalid, setInvalid] = useState(false);
  const focused = useRef(false);
  const escaped = useRef(false);
  const input = useRef<HTMLInputElement>(null);
  const scrub = useRef<{ x: number; from: number; moved: boolean; value: number } | null>(null);
  useEffect(() => {
    if (!focused.current && !scrub.current) setText(p.value);
  }, [p.value]);
  const step = p.step ?? 1;
  const commit = (t: string) => {
    const n = Number(t.trim());
    const outside = t.trim() !== "" && Number.isFinite(n) && ((p.min !== undefined && n < p.min) || (p.max !== undefined && n > p.max));
    const css = normalizeStyleValue(p.prop, t);
    if (outside || !supports(p.prop, css)) {
      setInvalid(true);
      setText(p.value);
      return;
    }
    setInvalid(false);
    p.commit(p.prop, css);
  };
  const onKeyDown = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowUp" || e.key === "ArrowDown") {
      e.preventDefault();
      const from = Number.isFinite(Number(text)) && text.trim() !== "" ? Number(text) : 0;
      const next = String(clampNumber(from + (e.key === "ArrowUp" ? 1 : -1) * step * (e.shiftKey ? 10 : 1), p.min, p.max));
      setText(next);
      commit(next);
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (text !== p.value) commit(text);
      e.currentTarget.blur();
    } else if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      escaped.current = true;
      setText(p.value);
      setInvalid(false);
      e.currentTarget.blur();
    }
  };
  // scrubbing: the label (or a box-model field itself) drags the value sideways
  const scrubHandlers = {
    onPointerDown: (e: ReactPointerEvent<HTMLElement>) => {
      if (e.button !== 0) return;
      if (!p.box) e.preventDefault();
      e.currentTarget.setPointerCapture?.(e.pointerId);
      const n = Number(text);
      const from = text.trim() !== "" && Number.isFinite(n) ? n : p.prop === "line-height" ? 1.2 : 0;
      scrub.current = { x: e.clientX, from, moved: false, value: from };
    },
    onPointerMove: (e: ReactPointerEvent<HTMLElement>) => {
      const s = scrub.current;
      if (!s) return;
      const dx = e.clientX - s.x;
      if (!s.moved && p.box && Math.abs(dx) <= BOX_SCRUB_SLOP) return;
      s.moved = true;
      s.value = clampNumber(s.from + dx * step * (e.shiftKey ? 10 : 1), p.min, p.max);
      setText(String(s.value));
      p.preview(p.prop, normalizeStyleValue(p.prop, String(s.value)));
    },
    onPointerUp: () => {
      const s = scrub.current;
      scrub.current = null;
      if (!s) return;
      if (s.moved) commit(String(s.value));
      else input.current?.focus();
    },
    onPointerCancel: () => {
      if (!scrub.current) return;
      scrub.current = null;
      setText(p.value);
      p.preview(p.prop, null);
    },
  };
  const field = (
    <input
      ref={input}
      className={cx("qv-text-input", p.box && "qv-html-box-field", p.box)}
      aria-label={p.label}
      title={p.box ? p.label : undefined}
      aria-invalid={invalid || undefined}
      value={text}
      onFocus={() => {
        focused.current = true;
        escaped.current = false;
      }}
      onBlur={() => {
        focused.current = false;
        if (!escaped.current && !scrub.current && text !== p.value) commit(text);
      }}
      onChange={(e) => setText(e.target.value)}
      onKeyDown={onKeyDown}
      {...(p.box ? scrubHandlers : {})}
    />
  );
  if (p.box) return field;
  return (
    <label className={cx("qv-html-prop is-number", p.span)}>
      <span className="qv-html-prop-label" {...scrubHandlers}>{p.label}</span>
      {field}
      {p.unit ? <span className="qv-html-prop-unit">{p.unit}</span> : null}
    </label>
  );
}

/** A colour property: the picker previews while it moves and commits once per pick; the text commits on Enter or when left. */
export function HtmlColorField(p: {
  label?: string; prop: string; value: string; span?: string; readOnly?: string;
  onFocus: (prop: string) => void; preview: Preview; commit: Commit;
}) {
  const hex = p.readOnly ? null : cssColorToHex(p.value);
  const shown = p.readOnly ?? hex ?? "없음";
  const [text, setText] = useState(shown);
  const [invalid, setInvalid] = useState(false);
  // a new value from the page replaces what is typed
  const [seen, setSeen] = useState(shown);
  if (seen !== shown) {
    setSeen(shown);
    setText(shown);
  }
  const name = p.label ?? "글자 색";
  // the picker is left uncontrolled: React's change handler runs on every input event, while a pick ends with
  // the element's own change event
  const picker = useRef<HTMLInputElement>(null);
  const commitRef = useRef(p.commit);
  commitRef.current = p.commit;
  const pickerValue = hex ?? "#000000";
  useEffect(() => {
    const el = picker.current;
    if (el && el.value !== pickerValue) el.value = pickerValue;
  }, [pickerValue]);
  useEffect(() => {
    const el = picker.current;
    if (!el) return;
    const onChange = () => commitRef.current(p.prop, el.value);
    el.addEventListener("change", onChange);
    return () => el.removeEventListener("change", onChange);
  }, [p.prop]);
  const commitText = () => {
    if (p.readOnly || text === shown) return;
    const css = text.trim() === "없음" ? "transparent" : text.trim();
    if (!css || !supports(p.prop, css)) {
      setInvalid(true);
      setText(shown);
      return;
    }
    setInvalid(false);
    p.commit(p.prop, css);
  };
  return (
    <label className={cx("qv-html-prop", p.span)} data-color={p.prop}>
      {p.label ? <span className="qv-html-prop-label">{p.label}</span> : null}
      <input ref={picker} type="color" className={cx("qv-html-swatch", (!hex || p.readOnly) && "is-empty")} aria-label={name + " 선택"} defaultValue={pickerValue} disabled={!!p.readOnly}
        onFocus={() => p.onFocus(p.prop)}
        onInput={(e) => p.preview(p.prop, (e.target as HTMLInputElement).value)} />
      <input className="qv-text-input" aria-label={name} aria-invalid={invalid || undefined} value={text} readOnly={!!p.readOnly}
        onFocus={() => p.onFocus(p.prop)}
        onChange={(e) => setText(e.target.value)}
        onBlur={commitText} onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            commitText();
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            setInvalid(false);
            setText(shown);
          }
        }} />
    </label>
  );
}

function Swatches({ colors, current, pick }: { colors: string[]; current: string | null; pick: (hex: string) => void }) {
  const chips = [...new Set(colors.map((c) => cssColorToHex(c)).filter((c): c is string => !!c))];
  if (!chips.length) return null;
  return (
    <div className="qv-html-swatches is-6">
      {chips.map((hex) => (
        <button key={hex} type="button" className="qv-html-swatch-chip" style={{ background: hex }} aria-label={hex} title={hex} aria-pressed={hex === current}
          onPointerDown={(e) => e.preventDefault()} onMouseDown={(e) => e.preventDefault()} onClick={() => pick(hex)} />
      ))}
    </div>
  );
}

interface SegmentOption { label: string; value: string; icon: ReactNode }

function Segmented({ label, options, current, set }: { label: string; options: SegmentOption[]; current: string | null; set: (value: string) => void }) {
  return (
    <div className="qv-data-segmented qv-html-align" role="group" aria-label={label}>
      {options.map((o) => (
        <Button key={o.value} className="qv-html-icon" label={o.label} title={o.label} pressed={current === o.value} onClick={() => set(o.value)}>{o.icon}</Button>
      ))}
    </div>
  );
}

/** The shadow presets as the page's select; a shadow that is none of them shows as "사용자 값", which changes nothing. */
export function HtmlShadowField({ value, commit }: { value: string | undefined; commit: (prop: string, css: string) => void }) {
  const current = shadowPreset(value);
  const items = SHADOW_PRESETS.map((p) => ({ value: p.label, label: p.label }));
  if (current === "사용자 값") items.push({ value: current, label: current });
  return (
    <div className="qv-html-prop">
      <span className="qv-html-prop-label" aria-hidden="true">그림자</span>
      <ChoiceSelect label="그림자" items={items} value={current} onChange={(label) => {
        const preset = SHADOW_PRESETS.find((p) => p.label === label);
        if (preset && label !== current) commit("box-shadow", preset.css);
      }} />
    </div>
  );
}

function Group({ title, open, toggle, children }: { title: string; open: boolean; toggle: () => void; children: ReactNode }) {
  return (
    <section className="qv-html-group">
      <button type="button" className="qv-data-section-toggle" aria-expanded={open} onClick={toggle}>
        <span className="qv-data-section-chevron" aria-hidden="true">{open ? "▾" : "▸"}</span>
        <span className="qv-data-section-heading"><span className="qv-data-section-title">{title}</span></span>
      </button>
      {open ? <div className="qv-html-group-body">{children}</div> : null}
    </section>
  );
}

function TextField({ text, commit }: { text: string; commit: (text: string) => void }) {
  const [value, setValue] = useState(text);
  const escaped = useRef(false);
  // a new text from the page replaces what is typed
  const [seen, setSeen] = useState(text);
  if (seen !== text) {
    setSeen(text);
    setValue(text);
  }
  return (
    <textarea className="qv-text-input qv-html-text is-6" rows={1} aria-label="문구" value={value}
      onFocus={() => (escaped.current = false)}
      onChange={(e) => setValue(e.target.value)}
      onBlur={() => {
        if (!escaped.current && value !== text) commit(value);
      }}
      onKeyDown={(e) => {
        if (e.key === "Escape") {
          e.preventDefault();
          e.stopPropagation();
          escaped.current = true;
          setValue(text);
          e.currentTarget.blur();
        }
      }} />
  );
}

const ICON = { size: 16, "aria-hidden": true } as const;
const TEXT_ALIGN: SegmentOption[] = [
  { label: "왼쪽", value: "left", icon: <AlignLeft {...ICON} /> },
  { label: "가운데", value: "center", icon: <AlignCenter {...ICON} /> },
  { label: "오른쪽", value: "right", icon: <AlignRight {...ICON} /> },
  { label: "양쪽", value: "justify", icon: <AlignJustify {...ICON} /> },
];
const DIRECTION: SegmentOption[] = [
  { label: "가로", value: "row", icon: <ArrowRight {...ICON} /> },
  { label: "세로", value: "column", icon: <ArrowDown {...ICON} /> },
];
const JUSTIFY: SegmentOption[] = [
  { label: "주축 앞", value: "flex-start", icon: <AlignHorizontalJustifyStart {...ICON} /> },
  { label: "주축 가운데", value: "center", icon: <AlignHorizontalJustifyCenter {...ICON} /> },
  { label: "주축 뒤", value: "flex-end", icon: <AlignHorizontalJustifyEnd {...ICON} /> },
  { label: "주축 양 끝", value: "space-between", icon: <AlignHorizontalSpaceBetween {...ICON} /> },
];
const ALIGN: SegmentOption[] = [
  { label: "교차축 앞", value: "flex-start", icon: <AlignVerticalJustifyStart {...ICON} /> },
  { label: "교차축 가운데", value: "center", icon: <AlignVerticalJustifyCenter {...ICON} /> },
  { label: "교차축 뒤", value: "flex-end", icon: <AlignVerticalJustifyEnd {...ICON} /> },
];
const SIDES = { top: "위", right: "오른쪽", bottom: "아래", left: "왼쪽" } as const;

export function HtmlPropertyRail({ editor }: { editor: HtmlDocumentEditor }) {
  const sel = editor.state.selection;
  const hidden = useRef(new Map<number, string>());
  const [swatchesFor, setSwatchesFor] = useState<string | null>(null);
  const pointerHeld = useRef(false);
  useEffect(() => setSwatchesFor(null), [sel?.n]);
  if (!sel) {
    return (
      <aside className="qv-html-rail is-properties" aria-label="속성">
        <EmptyState icon={<MousePointer2 size={20} aria-hidden="true" />} text={editor.compact ? "요소를 고르세요" : ""} />
      </aside>
    );
  }
  if (sel.anchor.kind === "text") {
    return <aside className="qv-html-rail is-properties" aria-label="속성"><EmptyState text="요소를 누르면 속성을 고칠 수 있습니다" /></aside>;
  }
  const s = sel.styles;
  const isBody = sel.anchor.tag === "body";
  const key = (k: string, shift = false, alt = false, ctrl = false) => editor.keyAction(k, shift, alt, ctrl);
  const isHidden = s.display === "none";
  const fontSize = parseFloat(s["font-size"] ?? "");
  const lineHeight = s["line-height"] === "normal" ? "자동" : String(Math.round((parseFloat(s["line-height"] ?? "") / (Number.isFinite(fontSize) ? fontSize : 16)) * 100) / 100);
  const field = { preview: editor.previewStyle, commit: editor.editStyle };
  const groups = editor.state.propertyGroups;
  const group = (title: string, byDefault: boolean) => ({
    title,
    open: groups[title] ?? byDefault,
    toggle: () => editor.dispatch({ type: "groupToggled", title, byDefault }),
  });
  const display = (s.display ?? "").trim();
  const isGrid = display === "grid" || display === "inline-grid";
  const isFlex = display === "flex" || display === "inline-flex";
  const directionProp = isGrid ? "grid-auto-flow" : "flex-direction";
  const backgroundImage = (s["background-image"] ?? "none").trim();
  const backgroundReadOnly = backgroundImage.includes("gradient(") ? "그라디언트" : backgroundImage && backgroundImage !== "none" ? "이미지" : undefined;
  const borderColor = borderIsEmpty(s["border-style"], s["border-width"]) ? "" : s["border-color"] ?? "";
  const colorField = { onFocus: setSwatchesFor, ...field };
  const swatches = (prop: string, value: string) =>
    swatchesFor === prop ? <Swatches colors={sel.colors} current={cssColorToHex(value)} pick={(hex) => editor.editStyle(prop, hex)} /> : null;
  const outsideColours = (target: EventTarget | null) => !(target instanceof Element && target.closest("[data-color], .qv-html-swatches"));
  return (
    <aside
      className="qv-html-rail is-properties"
      aria-label="속성"
      key={sel.n}
      onPointerDownCapture={() => (pointerHeld.current = true)}
      onPointerUpCapture={() => (pointerHeld.current = false)}
      onClickCapture={(e) => {
        if (outsideColours(e.target)) setSwatchesFor(null);
      }}
      onFocusCapture={(e) => {
        if (!pointerHeld.current && outsideColours(e.target)) setSwatchesFor(null);
      }}
      onBlur={(e) => {
        if (!(e.relatedTarget instanceof Node && e.currentTarget.contains(e.relatedTarget))) setSwatchesFor(null);
      }}
    >
      {editor.compact ? <HtmlTargetCrumbs selection={sel} select={(n) => editor.send({ type: "qv-html-select-number", n })} /> : null}
      <div className="qv-html-actions" role="toolbar" aria-label="요소">
        <Button label="위로 Alt+↑" title="위로 Alt+↑" disabled={isBody || sel.first} onClick={() => key("ArrowUp", false, true)}>↑</Button>
        <Button label="아래로 Alt+↓" title="아래로 Alt+↓" disabled={isBody || sel.last} onClick={() => key("ArrowDown", false, true)}>↓</Button>
        <Button label="복제 Ctrl+D" title="복제 Ctrl+D" disabled={isBody} onClick={() => key("d", false, false, true)}>복제</Button>
        <Button label="숨기기" title="숨기기" pressed={isHidden} disabled={isBody} onClick={() => {
          if (isHidden) editor.editStyle("display", hidden.current.get(sel.n) ?? "");
          else {
            hidden.current.set(sel.n, editor.inlineStyle(sel.n, "display"));
            editor.editStyle("display", "none");
          }
        }}>숨기기</Button>
        <Button className="qv-html-danger" label="삭제 Delete" title="삭제 Delete" disabled={isBody} onClick={() => key("Delete")}>삭제</Button>
      </div>
      <Group {...group("글", !sel.hasChildren && sel.text.trim() !== "")}>
        {!sel.hasChildren ? <TextField text={sel.text} commit={editor.editText} /> : null}
        <NumberField label="크기" prop="font-size" value={numberDisplay(s["font-size"])} min={1} {...field} />
        <NumberField label="굵기" prop="font-weight" value={numberDisplay(s["font-weight"])} step={100} min={100} max={900} {...field} />
        <NumberField label="행간" prop="line-height" value={lineHeight} step={0.1} min={0} {...field} />
        <NumberField label="자간" prop="letter-spacing" value={numberDisplay(s["letter-spacing"])} step={0.1} {...field} />
        <Segmented label="글 정렬" options={TEXT_ALIGN} current={shownTextAlign(s["text-align"])} set={(v) => editor.editStyle("text-align", v)} />
        <HtmlColorField prop="color" value={s.color ?? ""} span="is-6" {...colorField} />
        {swatches("color", s.color ?? "")}
      </Group>
      <Group {...group("채우기와 테두리", true)}>
        <HtmlColorField label="배경" prop="background-color" value={s["background-color"] ?? ""} span="is-6" readOnly={backgroundReadOnly} {...colorField} />
        {backgroundReadOnly ? null : swatches("background-color", s["background-color"] ?? "")}
        <HtmlColorField label="테두리" prop="border-color" value={borderColor} span="is-4" {...colorField} />
        <NumberField label="두께" prop="border-width" value={numberDisplay(s["border-width"])} min={0} span="is-2" {...field} />
        {swatches("border-color", borderColor)}
        <NumberField label="모서리" prop="border-radius" value={numberDisplay(s["border-radius"])} min={0} {...field} />
        <NumberField label="불투명" prop="opacity" value={String(Math.round(parseFloat(s.opacity ?? "1") * 100))} min={0} max={100} unit="%" {...field} />
        <HtmlShadowField value={s["box-shadow"]} commit={editor.editStyle} />
      </Group>
      {isFlex || isGrid ? (
        <Group {...group("배치", true)}>
          <Segmented label="방향" options={DIRECTION} current={(s[directionProp] ?? "").trim().startsWith("column") ? "column" : "row"} set={(v) => editor.editStyle(directionProp, v)} />
          <NumberField label="gap" prop="gap" value={numberDisplay(s.gap)} min={0} {...field} />
          <Segmented label="주축" options={JUSTIFY} current={(s["justify-content"] ?? "").trim() === "normal" ? "flex-start" : (s["justify-content"] ?? "").trim()} set={(v) => editor.editStyle("justify-content", v)} />
          <Segmented label="교차축" options={ALIGN} current={(s["align-items"] ?? "").trim()} set={(v) => editor.editStyle("align-items", v)} />
        </Group>
      ) : null}
      <Group {...group("간격", true)}>
        <div className="qv-html-box" role="group" aria-label="간격">
          {(["top", "left", "right", "bottom"] as const).map((side) => (
            <NumberField key={"m" + side} label={"바깥 " + SIDES[side]} prop={"margin-" + side} value={numberDisplay(s["margin-" + side])} box={"is-" + side} {...field} />
          ))}
          <div className="qv-html-box-inner">
            {(["top", "left", "right", "bottom"] as const).map((side) => (
              <NumberField key={"p" + side} label={"안쪽 " + SIDES[side]} prop={"padding-" + side} value={numberDisplay(s["padding-" + side])} min={0} box={"is-" + side} {...field} />
            ))}
            <span className="qv-html-box-core">{sel.rect.width + " × " + sel.rect.height}</span>
          </div>
        </div>
      </Group>
      <Group {...group("크기", false)}>
        <NumberField label="너비" prop="width" value={numberDisplay(s.width, String(sel.rect.width))} min={0} {...field} />
        <NumberField label="높이" prop="height" value={numberDisplay(s.height, String(sel.rect.height))} min={0} {...field} />
      </Group>
    </aside>
  );
}
