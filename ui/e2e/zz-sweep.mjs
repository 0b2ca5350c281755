import { chromium } from "playwright-core";
import { CHROMIUM, startShell } from "./harness.mjs";
import { boot, importAndOpen } from "./helpers.mjs";
const shell = await startShell(process.argv[2]);
const browser = await chromium.launch({ executablePath: CHROMIUM, args: ["--disable-gpu"] });
const which = process.argv[3] ?? "all";
const series = (name, key, ys) => ({ key, name, points: ys.map((y, i) => ({ x: `${i + 1}월`, y })) });
const apps = {
  charts: { type: "stack", direction: "column", children: [
    { type: "chart", kind: "line", series: [series("매출", "a", [3, 5, null, 8, 6, 9, 12, 10, 7, 8, 11, 13]), series("비용", "b", [2, 3, 4, 4, 5, 5, 6, 7, 6, 5, 6, 8])], y_unit: "억" },
    { type: "chart", kind: "bar", stacked: true, series: [series("국내", "d", [3, 4, -2, 5]), series("해외", "o", [1, 2, 3, -1])] },
    { type: "chart", kind: "area", series: [series("방문", "v", [120, 340, 560, 230, 780, 900])], number_format: { notation: "compact" } },
    { type: "chart", kind: "candlestick", series: [{ key: "k", name: "주가", points: [{ x: "월", open: 10, high: 14, low: 9, close: 13 }, { x: "화", open: 13, high: 15, low: 11, close: 12 }, { x: "수", open: 12, high: 16, low: 12, close: 15 }] }] },
  ] },
  map: { type: "map", selected: { state: "place" }, points: [
    { key: "seoul", lat: 37.57, lng: 126.98, label: "서울", sublabel: "대한민국", badge: { text: "수도", color: "#2255aa" }, tone: "positive" },
    { key: "paris", lat: 48.86, lng: 2.35, label: "파리", badge: "유럽" },
    { key: "lima", lat: -12.05, lng: -77.04, label: "리마", tone: "warning" } ] },
  dates: { type: "timeline", scale: "dates", controls: true, tracks: [
    { id: "a", label: "기획", meta: "두 명", items: [{ id: "i1", start: "2026-12-22", end: "2026-12-26", label: "초안 작성" }, { id: "i2", start: "2026-12-24", end: "2027-01-02", label: "검토" }, { id: "u", label: "날짜 미정" }] },
    { id: "b", label: "개발", items: [{ id: "i3", start: "2026-12-28", end: "2027-01-15", label: "구현" }] } ],
    markers: [{ id: "m", time: "2026-12-31", label: "마감" }] },
  inputs: { type: "stack", direction: "column", children: [
    { type: "input", label: "이름", placeholder: "이름을 쓰세요", value: { state: "name" }, on_change: [{ set_state: "name", value: { expr: "$event" } }] },
    { type: "input", kind: "search", label: "찾기", value: { state: "q" }, on_change: [{ set_state: "q", value: { expr: "$event" } }] },
    { type: "input", kind: "number", label: "수량", spin: true, min: 0, max: 9, value: { state: "n" }, on_change: [{ set_state: "n", value: { expr: "$event" } }] },
    { type: "input", kind: "date", label: "날짜", value: { state: "d" }, on_change: [{ set_state: "d", value: { expr: "$event" } }] },
    { type: "input", kind: "time", label: "시각", value: { state: "t" }, on_change: [{ set_state: "t", value: { expr: "$event" } }] },
    { type: "input", multiline: true, label: "메모", value: { state: "memo" }, on_change: [{ set_state: "memo", value: { expr: "$event" } }] },
    { type: "select", label: "도시", value: { state: "city" }, options: [{ value: "seoul", label: "서울" }, { value: "busan", label: "부산" }], on_change: [{ set_state: "city", value: { expr: "$event" } }] },
    { type: "button_grid", columns: 3, buttons: [{ key: "1", label: "1" }, { key: "2", label: "2", sublabel: "ABC" }, { key: "3", label: "3", variant: "primary" }, { key: "0", label: "0", span: 2 }, { key: "ok", label: "확인", variant: "primary" }], on_press: [{ set_state: "name", value: { expr: "$event" } }] },
  ] },
  code: { type: "split", direction: "row", children: [
    { type: "code", value: "function hello(name) {\n  // 인사\n  return `안녕 ${name}`;\n}\nconst n = 42;\n" + "x = 1;\n".repeat(30), language: "javascript" },
    { type: "stack", direction: "column", children: [
      { type: "properties", fields: [{ label: "이름", value: "홍길동" }, { label: "색", value: ["#ff0000", "#2255aa"], format: "swatches" }, { label: "태그", value: ["하나", { text: "둘", color: "#2a7" }], format: "badge" }, { label: "설명", value: "**굵게** 그리고 [링크](https://example.com)", format: "markdown" }, { label: "날짜", value: "2026-12-29T10:00:00Z", format: "date" }, { label: "코드", value: "npm i", format: "code" }] },
      { type: "metrics", columns: 3, items: [{ key: "a", label: "방문", value: 1234, unit: "명", badge: { text: "+5%", color: "#2a7" }, tone: "positive" }, { key: "b", label: "이탈", value: "12%", tone: "negative", subtext: "지난주보다 높음" }, { key: "c", label: "체류", value: 3.5, unit: "분", align: "end" }] },
      { type: "notice", kind: "error", message: "받지 못했습니다", error_id: "E_FETCH", actions: [{ label: "다시", on_click: [{ set_state: "x", value: 1 }] }] } ] } ] },
  lists: { type: "stack", direction: "column", children: [
    { type: "list", items: Array.from({ length: 40 }, (_, i) => ({ key: "k" + i, title: "항목 " + i, subtitle: "설명 " + i, meta: i + "분 전", badges: i % 3 ? [] : [{ text: "새", color: "#c33" }] })) },
    { type: "repeat", key: "id", layout: "grid", grid: { item_width: "small" }, items: Array.from({ length: 9 }, (_, i) => ({ id: "g" + i, name: "칸 " + i })), template: { type: "section", title: { item: "name" }, child: { type: "text", value: "내용" } } },
  ] },
};
const sizes = { narrow: [480, 760], middle: [1024, 768], wide: [1600, 1000] };
let n = 0;
for (const [name, ui] of Object.entries(apps)) {
  if (which !== "all" && which !== name) continue;
  for (const scheme of ["light", "dark"]) for (const [sz, [w, h]] of Object.entries(sizes)) {
    const context = await browser.newContext({ viewport: { width: w, height: h }, colorScheme: scheme });
    const page = await context.newPage();
    const errors = []; page.on("pageerror", (e) => errors.push(e.message));
    await boot(page, shell);
    const def = { id: "sw-" + name + "-" + n, name: "둘러보기 " + n++, requires: { blocks: 71 }, permissions: [], state: { place: "seoul", name: "", q: "찾을 말", n: 3, d: "2026-12-29", t: "09:30", memo: "첫 줄\n둘째 줄", city: "seoul" }, ui };
    const { win } = await importAndOpen(page, shell, def);
    await win.getByRole("button", { name: "창 최대화" }).click().catch(() => {});
    await page.waitForTimeout(1200);
    await page.screenshot({ path: `/tmp/sweep/${name}-${scheme}-${sz}.png` });
    const over = await win.evaluate((el) => { const b = el.querySelector(".qv-data-window-body"); return b ? [b.scrollWidth - b.clientWidth] : []; });
    console.log(name, scheme, sz, "sideways overflow", over.join(","), errors.join(";"));
    await context.close();
  }
}
await browser.close(); await shell.stop();
