// The rail of the selected element's actions and style properties in the HTML review editor.
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { Button, EmptyState } from "../controls/Controls";
import { HtmlTargetCrumbs } from "./HtmlCommentRail";
import type { HtmlDocumentEditor } from "./HtmlDocumentView";
import { clampNumber, cssColorToHex, normalizeStyleValue, numberDisplay, SHADOW_PRESETS, shadowPreset } from "./properties";

const supports = (prop: string, value: string) => value === "" || typeof CSS === "undefined" || typeof CSS.supports !== "function" || CSS.supports(prop, value);

function NumberField(p: {
  label: string; prop: string; value: string; step?: number; min?: number; max?: number; unit?: string; span?: string;
  preview: (prop: string, value: string) => void; commit: (prop: string, value: string) => void;
}) {
  const [text, setText] = useState(p.value);
  const [invalid, setInvalid] = useState(false);
  const focused = useRef(false);
  const escaped = useRef(false);
  useEffect(() => {
    if (!focused.current) setText(p.value);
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
      const from = Number.isFinite(Number(text)) ? Number(text) : 0;
      const next = String(clampNumber(from + (e.key === "ArrowUp" ? 1 : -1) * step * (e.shiftKey ? 10 : 1), p.min, p.max));
      setText(next);
      commit(next);
    } else if (e.key === "Enter") {
      e.preventDefault();
      if (text !== p.value) commit(text);
      e.currentTarget.blur();
    } else if (e.key === "Escape") {
      e.preventDefault();
      escaped.current = true;
      setText(p.value);
      setInvalid(false);
      e.currentTarget.blur();
    }
  };
  return (
    <label className={"qv-html-prop is-number" + (p.span ? " " + p.span : "")}>
      <span className="qv-html-prop-label">{p.label}</span>
      <input
        className="qv-text-input"
        aria-label={p.label}
        aria-invalid={invalid || undefined}
        value={text}
        onFocus={() => {
          focused.current = true;
          escaped.current = false;
        }}
        onBlur={() => {
          focused.current = false;
          if (!escaped.current && text !== p.value) commit(text);
        }}
        onChange={(e) => setText(e.target.value)}
        onKeyDown={onKeyDown}
      />
      {p.unit ? <span className="qv-html-prop-unit">{p.unit}</span> : null}
    </label>
  );
}

function ColorField(p: { label: string; prop: string; value: string; preview: (prop: string, value: string) => void; commit: (prop: string, value: string) => void }) {
  const hex = cssColorToHex(p.value);
  const [text, setText] = useState(hex ?? "없음");
  useEffect(() => setText(hex ?? "없음"), [hex]);
  const commitText = () => {
    const css = text.trim() === "없음" ? "transparent" : text.trim();
    if (!supports(p.prop, css)) return setText(hex ?? "없음");
    if (css !== (hex ?? "transparent")) p.commit(p.prop, css);
  };
  return (
    <label className="qv-html-prop" data-color={p.prop}>
      <span className="qv-html-prop-label">{p.label}</span>
      <input type="color" className={"qv-html-swatch" + (hex ? "" : " is-empty")} aria-label={p.label + " 선택"} value={hex ?? "#000000"}
        onInput={(e) => p.preview(p.prop, (e.target as HTMLInputElement).value)} onChange={(e) => p.commit(p.prop, e.target.value)} />
      <input className="qv-text-input" aria-label={p.label} value={text} onChange={(e) => setText(e.target.value)}
        onBlur={commitText} onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            commitText();
          } else if (e.key === "Escape") setText(hex ?? "없음");
        }} />
    </label>
  );
}

function Group({ title, defaultOpen, children }: { title: string; defaultOpen: boolean; children: React.ReactNode }) {
  const [open, setOpen] = useState(defaultOpen);
  return (
    <section className="qv-html-group">
      <button type="button" className="qv-data-section-toggle" aria-expanded={open} onClick={() => setOpen((v) => !v)}>
        <span className="qv-data-section-heading"><span className="qv-data-section-title">{title}</span></span>
      </button>
      {open ? <div className="qv-html-group-body">{children}</div> : null}
    </section>
  );
}

function TextField({ text, commit }: { text: string; commit: (text: string) => void }) {
  const [value, setValue] = useState(text);
  const escaped = useRef(false);
  useEffect(() => setValue(text), [text]);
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
          escaped.current = true;
          setValue(text);
          e.currentTarget.blur();
        }
      }} />
  );
}

export function HtmlPropertyRail({ editor }: { editor: HtmlDocumentEditor }) {
  const sel = editor.selection;
  const hidden = useRef(new Map<number, string>());
  if (!sel) return <aside className="qv-html-rail is-properties" aria-label="속성"><EmptyState icon={<span aria-hidden="true">⌖</span>} text={editor.compact ? "요소를 고르세요" : ""} /></aside>;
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
  return (
    <aside className="qv-html-rail is-properties" aria-label="속성" key={sel.n}>
      {editor.compact ? <HtmlTargetCrumbs selection={sel} select={(n) => editor.send({ type: "qv-html-select-number", n })} /> : null}
      <div className="qv-html-actions" role="toolbar" aria-label="요소">
        <Button label="위로 Alt+↑" title="위로 Alt+↑" disabled={isBody || sel.first} onClick={() => key("ArrowUp", false, true)}>↑</Button>
        <Button label="아래로 Alt+↓" title="아래로 Alt+↓" disabled={isBody || sel.last} onClick={() => key("ArrowDown", false, true)}>↓</Button>
        <Button label="복제 Ctrl+D" title="복제 Ctrl+D" disabled={isBody} onClick={() => key("d", false, false, true)}>복제</Button>
        <Button label="숨기기" title="숨기기" pressed={isHidden} disabled={isBody} onClick={() => {
          if (isHidden) editor.editStyle("display", hidden.current.get(sel.n) ?? "");
          else {
            hidden.current.set(sel.n, s.display ?? "");
            editor.editStyle("display", "none");
          }
        }}>숨기기</Button>
        <Button className="qv-html-danger" label="삭제 Delete" title="삭제 Delete" disabled={isBody} onClick={() => key("Delete")}>삭제</Button>
      </div>
      <Group title="글" defaultOpen={!sel.hasChildren && sel.text.trim() !== ""}>
        {!sel.hasChildren ? <TextField text={sel.text} commit={editor.editText} /> : null}
        <NumberField label="크기" prop="font-size" value={numberDisplay(s["font-size"])} min={1} {...field} />
        <NumberField label="굵기" prop="font-weight" value={numberDisplay(s["font-weight"])} step={100} min={100} max={900} {...field} />
        <NumberField label="행간" prop="line-height" value={lineHeight} step={0.1} min={0} {...field} />
        <NumberField label="자간" prop="letter-spacing" value={numberDisplay(s["letter-spacing"])} step={0.1} {...field} />
        <ColorField label="글자 색" prop="color" value={s.color ?? ""} {...field} />
      </Group>
      <Group title="채우기와 테두리" defaultOpen>
        <ColorField label="배경" prop="background-color" value={s["background-color"] ?? ""} {...field} />
        <ColorField label="테두리" prop="border-color" value={/^(none\s*)+$/.test(s["border-style"] ?? "none") ? "" : s["border-color"] ?? ""} {...field} />
        <NumberField label="두께" prop="border-width" value={numberDisplay(s["border-width"])} min={0} span="is-2" {...field} />
        <NumberField label="모서리" prop="border-radius" value={numberDisplay(s["border-radius"])} min={0} {...field} />
        <NumberField label="불투명" prop="opacity" value={String(Math.round(parseFloat(s.opacity ?? "1") * 100))} min={0} max={100} unit="%" {...field} />
        <label className="qv-html-prop">
          <span className="qv-html-prop-label">그림자</span>
          <select aria-label="그림자" value={shadowPreset(s["box-shadow"])} onChange={(e) => {
            const preset = SHADOW_PRESETS.find((p) => p.label === e.target.value);
            if (preset) editor.editStyle("box-shadow", preset.css);
          }}>
            {SHADOW_PRESETS.map((p) => <option key={p.label} value={p.label}>{p.label}</option>)}
            {shadowPreset(s["box-shadow"]) === "사용자 값" ? <option value="사용자 값">사용자 값</option> : null}
          </select>
        </label>
      </Group>
      <Group title="간격" defaultOpen>
        {(["top", "right", "bottom", "left"] as const).map((side) => (
          <NumberField key={"m" + side} label={"바깥 " + { top: "위", right: "오른쪽", bottom: "아래", left: "왼쪽" }[side]} prop={"margin-" + side} value={numberDisplay(s["margin-" + side])} {...field} />
        ))}
        {(["top", "right", "bottom", "left"] as const).map((side) => (
          <NumberField key={"p" + side} label={"안쪽 " + { top: "위", right: "오른쪽", bottom: "아래", left: "왼쪽" }[side]} prop={"padding-" + side} value={numberDisplay(s["padding-" + side])} min={0} {...field} />
        ))}
        <span className="qv-html-box-core">{sel.rect.width + " × " + sel.rect.height}</span>
      </Group>
      <Group title="크기" defaultOpen={false}>
        <NumberField label="너비" prop="width" value={numberDisplay(s.width, String(sel.rect.width))} min={0} {...field} />
        <NumberField label="높이" prop="height" value={numberDisplay(s.height, String(sel.rect.height))} min={0} {...field} />
      </Group>
    </aside>
  );
}
