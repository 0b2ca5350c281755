import { describe, expect, it } from "vitest";
import { clampToWorkArea, newWindowRect, resizeRect, workArea } from "./geometry";
import { cellAtPoint, launcherKeyTarget, layoutShortcuts, nearestFreeCell } from "./iconLayout";
import { summarizePermissions } from "./permissions";
import { shellShortcutOf, type KeyState } from "./shortcuts";
import { commandLine, directionParticle, durationText, linkLabel, nextFreeName, objectParticle } from "./texts";
import { checkWallpaperFile, wallpaperFormat } from "./Settings";
import { linkifyParts, fileExtension } from "../widgets/Controls";
import { containsAgentChat } from "./DesktopArea";
import type { DesktopShortcut } from "../runtime/types";
import { testDefinition, testShortcut } from "../testing/records";

const MIN = { width: 360, height: 240 };

describe("window geometry", () => {
  const area = { width: 1000, height: 700 };
  const work = workArea(area);
  it("computes the work area inside the margins and above the taskbar", () => {
    expect(work).toEqual({ x: 12, y: 12, width: 976, height: 624 });
    expect(workArea(area, { top: 30, right: 20, bottom: 10, left: 0 })).toEqual({ x: 12, y: 12, width: 968, height: 624 });
  });
  it("cascades new windows over eight places", () => {
    expect(newWindowRect(work, 0, MIN)).toEqual({ x: 48, y: 48, width: 880, height: 588 });
    expect(newWindowRect(work, 1, MIN).x).toBe(80);
    expect(newWindowRect(work, 8, MIN)).toEqual(newWindowRect(work, 0, MIN));
    expect(newWindowRect(work, 0, MIN, { width: 400, height: 300 })).toEqual({ x: 48, y: 48, width: 400, height: 300 });
  });
  it("falls back to the first place, then the whole work area", () => {
    const small = workArea({ width: 500, height: 420 });
    expect(newWindowRect(small, 5, MIN)).toEqual({ x: 48, y: 48, width: 440, height: 308 });
    const tiny = workArea({ width: 400, height: 300 });
    expect(newWindowRect(tiny, 0, MIN)).toEqual(tiny);
  });
  it("fails with the catalogue error when a minimum-size token is unreadable", () => {
    expect(() => newWindowRect(work, 0, { width: Number.NaN, height: 240 })).toThrow(expect.objectContaining({ id: "SHELL_WINDOW_GEOMETRY_TOKEN_INVALID" }));
  });
  it("keeps windows inside the work area", () => {
    expect(clampToWorkArea({ x: 900, y: 100, width: 400, height: 300 }, work)).toEqual({ x: 588, y: 100, width: 400, height: 300 });
    expect(clampToWorkArea({ x: 50, y: 50, width: 2000, height: 300 }, work)).toEqual({ x: 12, y: 50, width: 976, height: 300 });
    expect(clampToWorkArea({ x: 12.5, y: 20.5, width: 100, height: 100 }, work)).toEqual({ x: 13, y: 21, width: 100, height: 100 });
  });
  it("stops resizing at the minimum size without moving the opposite edge", () => {
    const start = { x: 200, y: 100, width: 500, height: 400 };
    expect(resizeRect(start, "west", 300, 0, MIN, work)).toEqual({ x: 340, y: 100, width: 360, height: 400 });
    expect(resizeRect(start, "north", 0, 500, MIN, work)).toEqual({ x: 200, y: 260, width: 500, height: 240 });
    expect(resizeRect(start, "south-east", -400, -400, MIN, work)).toEqual({ x: 200, y: 100, width: 360, height: 240 });
    expect(resizeRect(start, "east", 1000, 0, MIN, work).width).toBe(788);
    expect(resizeRect(start, "west", -500, 0, MIN, work)).toEqual({ x: 12, y: 100, width: 688, height: 400 });
  });
});

describe("shell shortcuts", () => {
  const k = (code: string, mods: Partial<KeyState> = {}): KeyState => ({ code, ctrl: true, alt: true, shift: false, meta: false, ...mods });
  it.each<[KeyState, string | null]>([
    [k("PageUp", { alt: false }), "previousWorkspace"],
    [k("PageDown", { alt: false }), "nextWorkspace"],
    [k("PageDown", { alt: false, shift: true }), null],
    [k("Tab"), "nextWindow"],
    [k("Tab", { shift: true }), "previousWindow"],
    [k("ArrowUp"), "toggleMaximize"],
    [k("ArrowUp", { shift: true }), "restoreAll"],
    [k("ArrowDown"), "minimize"],
    [k("ArrowDown", { shift: true }), "minimizeAll"],
    [k("ArrowLeft"), "previousDesktop"],
    [k("ArrowRight"), "nextDesktop"],
    [k("ArrowRight", { shift: true }), null],
    [k("PageUp"), "previousWindow"],
    [k("PageDown"), "nextWindow"],
    [k("PageUp", { shift: true }), null],
    [k("ArrowRight", { meta: true }), null],
    [k("ArrowRight", { ctrl: false }), null],
    [k("KeyA"), null],
  ])("%o → %s", (keys, action) => {
    expect(shellShortcutOf(keys)).toBe(action);
  });
});

const sc = (id: string, column: number, row: number): DesktopShortcut => testShortcut({ id, desktop_id: "d", app_id: "a" + id, column, row });

describe("desktop icon layout", () => {
  it("gives a shared cell to the smaller id and walks the other forward", () => {
    const placed = layoutShortcuts([sc("b", 0, 0), sc("a", 0, 0)], 4);
    expect(placed.map((p) => [p.shortcut.id, p.column, p.row])).toEqual([["a", 0, 0], ["b", 1, 0]]);
  });
  it("clamps a column outside the grid, then looks for the next free cell", () => {
    expect(layoutShortcuts([sc("a", 7, 2)], 4).map((p) => [p.column, p.row])).toEqual([[3, 2]]);
    const placed = layoutShortcuts([sc("a", 3, 0), sc("b", 9, 0)], 4);
    expect(placed.find((p) => p.shortcut.id === "b")).toMatchObject({ column: 0, row: 1 });
  });
  it("moves a dropped icon to the nearest free cell, upper row and left column first", () => {
    const placed = layoutShortcuts([sc("a", 1, 1), sc("m", 3, 3)], 4);
    expect(nearestFreeCell(placed, { column: 1, row: 1 }, 4, "m")).toEqual({ column: 1, row: 0 });
    expect(nearestFreeCell(placed, { column: 2, row: 2 }, 4, "m")).toEqual({ column: 2, row: 2 });
    expect(nearestFreeCell(placed, { column: 9, row: 1 }, 4, "m")).toEqual({ column: 3, row: 1 });
  });
  it("finds the cell under a tile's centre", () => {
    const m = { columnWidth: 104, rowHeight: 90, gap: 4 };
    expect(cellAtPoint({ left: 230, top: 100, width: 104, height: 90 }, { left: 12, top: 12 }, m, 4)).toEqual({ column: 2, row: 1 });
    expect(cellAtPoint({ left: -500, top: -500, width: 10, height: 10 }, { left: 0, top: 0 }, m, 4)).toEqual({ column: 0, row: 0 });
  });
});

describe("launcher arrow keys", () => {
  const groups = [7, 3];
  it.each<[string, number, number]>([
    ["ArrowDown", 2, 6],
    ["ArrowDown", 6, 8],
    ["ArrowDown", 0, 5],
    ["ArrowUp", 8, 6],
    ["ArrowUp", 7, 5],
    ["ArrowUp", 5, 0],
    ["ArrowRight", 9, 9],
    ["ArrowLeft", 0, 0],
    ["Home", 5, 0],
    ["End", 1, 9],
  ])("%s from %i goes to %i", (key, from, to) => {
    expect(launcherKeyTarget(key, from, groups, 5)).toBe(to);
  });
});

describe("Korean texts", () => {
  it.each<[string, string]>([
    ["코닥", "을"], ["build", "를"], ["vim", "을"], ["7zip", "를"], ["app8", "을"], ["나무", "를"], ["???", "을(를)"], ["도구!", "를"],
  ])("object particle of %s is %s", (name, p) => expect(objectParticle(name)).toBe(p));
  it.each<[string, string]>([["코덱스", "로"], ["에이전트봇", "으로"], ["agent", "로"], ["서울", "로"]])("direction particle of %s is %s", (name, p) =>
    expect(directionParticle(name)).toBe(p),
  );
  it("names the next free workspace and desktop", () => {
    expect(nextFreeName("작업", ["작업 1", "작업 3"])).toBe("작업 2");
    expect(nextFreeName("데스크톱", [])).toBe("데스크톱 1");
  });
  it("labels the link, with the port of a remote server", () => {
    expect(linkLabel({ state: "connected", mode: "remote", server_url: "https://srv.example:8443/x", device_name: "PC" })).toBe("원격 서버 (srv.example:8443)");
    expect(linkLabel({ state: "pairing", server_url: "https://srv.example", user_code: "AB-12", expires_at: "2026-01-01T00:10:00Z" })).toBe("페어링 코드 AB-12");
    expect(linkLabel({ state: "offline", mode: "embedded", server_url: "http://127.0.0.1:1", device_name: "PC", reason: null })).toBe("내 PC 서버 연결 중");
  });
  it("writes durations and command lines", () => {
    expect(durationText(5400)).toBe("1시간 30분");
    expect(durationText(45)).toBe("45초");
    expect(durationText(0)).toBe("0초");
    expect(commandLine("git", ["a b", "", "plain", 'q"'])).toBe('git "a b" "" plain "q\\""');
  });
});

describe("install summary", () => {
  it("says the app stays in its window when it asks for nothing", () => {
    expect(summarizePermissions(testDefinition(), { kind: "embedded" })).toEqual([]);
  });
  it("joins the labels of one http host and orders the groups by slot", () => {
    const groups = summarizePermissions(
      testDefinition({
        permissions: [
          { id: "p1", module: "http", base_url: "https://api.example.com/v1", paths: [], label: "날씨" },
          { id: "p2", module: "http", base_url: "https://api.example.com/v2", paths: [], label: "지도" },
          { id: "p3", module: "process", label: "도구" },
          { id: "p4", module: "files", access: "read", default_folder: "documents", label: "문서" },
        ],
        worker: { runtime: "python3", code: "print(1)", schedule: { interval_secs: 5400, enabled_entry: "on" } },
      }),
      { kind: "remote", host: "srv.example" },
    );
    expect(groups.map((g) => g.sentence)).toEqual([
      "이 PC에서 프로그램을 실행합니다",
      "srv.example 서버에서 앱의 Python 코드를 실행합니다",
      "문서 폴더나 내가 고른 폴더의 파일을 읽습니다",
      "인터넷에서 자료를 받아옵니다",
    ]);
    expect(groups[0].notes[0]).toBe("실행할 프로그램은 그때마다 묻습니다");
    expect(groups[1].notes[0]).toBe("1시간 30분마다 스스로 실행됩니다");
    expect(groups[3].rows).toEqual([{ target: "api.example.com", reason: "날씨, 지도" }]);
  });
  it("lists under 자세히 the paths each http permission declares, once per host", () => {
    const [group] = summarizePermissions(
      testDefinition({
        permissions: [
          { id: "p5", module: "http", base_url: "https://api.example.com", paths: ["/v1/weather", "/v1/forecast"], label: "날씨" },
          { id: "p6", module: "http", base_url: "https://api.example.com/", paths: ["/v2/map", "/v1/weather"], label: "지도" },
          { id: "p7", module: "http", base_url: "https://tiles.example.org/base", paths: [], label: "타일" },
        ],
      }),
      { kind: "none" },
    );
    expect(group.details).toEqual({
      label: "자세히",
      hosts: [
        { host: "api.example.com", paths: ["/v1/weather", "/v1/forecast", "/v2/map"] },
        { host: "tiles.example.org", paths: [] },
      ],
    });
  });
  it.each([
    { location: { kind: "embedded" } as const, sentence: "이 PC에서 앱의 Python 코드를 실행합니다" },
    { location: { kind: "none" } as const, sentence: "연결한 서버에서 앱의 Python 코드를 실행합니다" },
  ])("lists what a worker does, in order, run $location.kind", ({ location, sentence }) => {
    const [worker] = summarizePermissions(testDefinition({ worker: { runtime: "python3", code: "run()", schedule: { interval_secs: 45, enabled_entry: "on" }, webhook: { token_secret: "hook" }, calls: ["mail", "calendar"] } }), location);
    expect(worker).toEqual({
      tone: "warning",
      sentence,
      rows: [],
      notes: ["45초마다 스스로 실행됩니다", "바깥에서 주소로 불러 실행할 수 있습니다", "다른 앱의 서버 코드를 부릅니다: mail, calendar", "실행한 코드는 그 컴퓨터의 파일과 인터넷에 닿습니다"],
      details: { label: "코드 보기", code: "run()" },
    });
  });
  it("names each default folder by its Korean name, one group per folder and access", () => {
    const groups = summarizePermissions(
      testDefinition({
        permissions: [
          { id: "p8", module: "files", access: "readwrite", default_folder: "desktop", label: "그림 저장" },
          { id: "p9", module: "files", access: "read", default_folder: "desktop", label: "그림 읽기" },
          { id: "p10", module: "files", access: "readwrite", default_folder: "desktop", label: "메모" },
          { id: "p11", module: "files", access: "read", default_folder: "videos", label: "영상" },
        ],
      }),
      { kind: "embedded" },
    );
    expect(groups.map((g) => [g.sentence, g.rows.map((r) => r.reason)])).toEqual([
      ["바탕 화면 폴더나 내가 고른 폴더의 파일을 읽고 고칩니다", ["그림 저장", "메모"]],
      ["바탕 화면 폴더나 내가 고른 폴더의 파일을 읽습니다", ["그림 읽기"]],
      ["동영상 폴더나 내가 고른 폴더의 파일을 읽습니다", ["영상"]],
    ]);
  });
});

describe("wallpaper files and small helpers", () => {
  it("accepts an upper-case .JPG without a type and refuses a 21 MiB PNG naming 20MiB", () => {
    expect(wallpaperFormat({ type: "", name: "Photo.JPG" })).toBe("jpeg");
    expect(checkWallpaperFile({ type: "image/png", name: "a.png", size: 21 * 1024 * 1024 })).toMatchObject({ id: "SHELL_WALLPAPER_FILE_TOO_LARGE" });
    expect(checkWallpaperFile({ type: "image/png", name: "a.png", size: 21 * 1024 * 1024 })!.message).toContain("20MiB");
    expect(checkWallpaperFile({ type: "text/plain", name: "a.txt", size: 1 })).toMatchObject({ id: "SHELL_WALLPAPER_FILE_TYPE_INVALID" });
    expect(checkWallpaperFile({ type: "image/webp", name: "x", size: 20 * 1024 * 1024 })).toBeNull();
  });
  it("links addresses without trailing punctuation", () => {
    expect(linkifyParts("see https://a.example/x). ok")).toEqual([{ text: "see " }, { text: "https://a.example/x", href: "https://a.example/x" }, { text: ")." }, { text: " ok" }]);
    expect(fileExtension(".env")).toBe("");
    expect(fileExtension("Report.TAR.GZ")).toBe("gz");
  });
  it("finds an agent chat without client inside tabs", () => {
    expect(containsAgentChat({ type: "tabs", tabs: [{ child: { type: "chat" } }] })).toBe(true);
    expect(containsAgentChat({ type: "tabs", tabs: [{ child: { type: "chat", client: {} } }] })).toBe(false);
  });
});
