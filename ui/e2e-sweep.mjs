import { chromium } from "playwright-core";
import { startShell } from "./e2e/harness.mjs";
import { boot, importAndOpen, core } from "./e2e/helpers.mjs";
const DOC = "# 주간 보고\n\n이번 주에는 **배포**를 마쳤습니다. [안내](https://example.com) 참고.\n\n## 할 일\n\n- [x] 배포\n- [ ] 회고 정리\n\n> 인용된 글은 흐리게 보입니다.\n\n```js\nfunction add(a, b) {\n    return a + b;\n}\n```\n\n| 항목 | 값 | 비고 |\n|---|---:|---|\n| 매출 | 1,200 | 지난주보다 높음 |\n| 비용 | 800 | |\n\n![그림 설명](https://example.com/a.png)\n";
const A = {
  id: "sweep-a", name: "둘러보기", requires: { blocks: 71 }, permissions: [], state: { n: 0, doc: DOC },
  ui: { type: "split", direction: "row", children: [
    { type: "markdown", value: { state: "doc" } },
    { type: "stack", direction: "column", children: [
      { type: "text", value: "요약", style: "title" },
      { type: "properties", fields: [{ label: "담당", value: "김하늘" }, { label: "기한", value: "2026-12-31" }, { label: "긴 값", value: "아주 긴 값이 들어가면 어떻게 줄이 바뀌는지 보려고 넣은 글입니다" }] },
      { type: "metrics", items: [{ key: "a", label: "매출", value: 1200, unit: "만원", tone: "positive" }, { key: "b", label: "비용", value: 800, unit: "만원", tone: "negative" }, { key: "c", label: "방문", value: 52, subtext: "어제보다 4 많음" }] },
      { type: "stack", direction: "row", wrap: true, children: ["default", "primary", "danger", "ghost", "chip"].map((v) => ({ type: "button", label: "추가 " + v, variant: v, icon: v === "chip" ? "star" : undefined, on_click: [{ set_state: "n", value: 1 }] })).concat([{ type: "button", label: "꺼짐", disabled: true, on_click: [{ set_state: "n", value: 2 }] }, { type: "button", label: "복사", icon_only: true, icon: "copy", on_click: [{ copy_text: "x" }] }]) },
      { type: "section", title: "구역 안 문서", child: { type: "markdown", value: "구역 안의 **문서**입니다.\n\n- [x] 끝남" } },
    ] },
  ] },
};
const rows = Array.from({ length: 30 }, (_, i) => ({ key: "r" + i, name: "지점 " + i, count: i * 37, change: (i % 5) - 2.25, trend: [1, 3, 2, i % 7, 4], state: i % 3 ? "정상" : { text: "점검", color: "#c4517e" }, info: i % 4 ? { title: "일반 " + i, subtitle: "부가 설명 " + i } : { title: "강조 " + i, subtitle: "색 칸의 부제", color: "#2255aa" } }));
const B = {
  id: "sweep-b", name: "표 둘러보기", requires: { blocks: 71 }, permissions: [], state: { sel: null, cell: null },
  ui: { type: "split", direction: "column", children: [
    { type: "table", selected: { state: "sel" }, on_select: [{ set_state: "sel", value: { expr: "$event" } }], columns: [{ field: "name", label: "이름" }, { field: "count", label: "개수", format: "number", width: "narrow" }, { field: "change", label: "변화", format: "delta" }, { field: "trend", label: "추이", format: "sparkline" }, { field: "state", label: "상태", format: "badge" }, { field: "info", label: "정보", format: "content", max_lines: 2 }], rows },
    { type: "table", selection: "cell", row_header: "name", selected: { state: "cell" }, on_select: [{ set_state: "cell", value: { expr: "$event" } }], columns: [{ field: "name", label: "이름", width: "medium" }, { field: "count", label: "개수", format: "number" }, { field: "change", label: "변화", format: "delta" }, { field: "info", label: "정보", format: "content" }], rows },
  ] },
};
const shell = await startShell("../build/bin/qv-shell", undefined, {});
const b = await chromium.launch({ executablePath: "/usr/bin/chromium", args: ["--disable-gpu"] });
try {
  const page = await (await b.newContext({ viewport: { width: 1280, height: 800 } })).newPage();
  await boot(page, shell);
  for (const app of [A, B]) {
    const { win, windowId } = await importAndOpen(page, shell, app);
    for (const [w, h] of [[400, 560], [880, 600], [1240, 700]]) {
      await core(shell, { op: "window.set_rect", window_id: windowId, rect: { x: 12, y: 12, width: w, height: h } });
      for (const scheme of ["light", "dark"]) {
        await page.emulateMedia({ colorScheme: scheme });
        await page.waitForTimeout(500);
        await page.screenshot({ path: `/tmp/uia-sweep/${app.id}-${w}-${scheme}.png` });
      }
    }
    await page.emulateMedia({ colorScheme: "light" });
    await win.getByRole("button", { name: "창 닫기" }).click();
  }
} finally { await b.close(); await shell.stop(); }
