import { describe, expect, it, vi } from "vitest";
import { addDays, addMonths, dateTimeCodec, isDateValue, monthGrid, timeSteps } from "./dateTime";
import { filterOptions, optionsError, parseInputOptions, resolveOption } from "./options";
import { serialQueue, throttleLatest } from "./inputValue";
import { contextLabels } from "../../widgets/Choice";
import { normaliseColour, selectOptions } from "./ValueBlocks";
import { startSpinHold } from "./spinHold";
import { stepNumber } from "./numbers";
import { placeCombobox } from "./comboPlacement";

describe("dates and times", () => {
  it("reads Korean dates and times as people type them", () => {
    const ko = dateTimeCodec("ko-KR");
    const cases: Array<[string, "date" | "time", boolean, string | null]> = [
      ["2026. 3. 7.", "date", true, "2026-03-07"],
      ["2026. 3. 7", "date", true, "2026-03-07"],
      ["2026-03-07", "date", true, "2026-03-07"],
      ["2026-02-30", "date", false, null],
      ["2026. 2. 30.", "date", false, null],
      ["0000-01-01", "date", false, null],
      ["", "date", true, null],
      ["오후 3:05", "time", true, "15:05"],
      ["오전 12:30", "time", true, "00:30"],
      ["3:05 오후", "time", true, "15:05"],
      ["9:05", "time", true, "09:05"],
      ["24:00", "time", false, null],
      ["오후 13:00", "time", false, null],
    ];
    for (const [text, kind, valid, value] of cases) {
      expect(kind === "date" ? ko.parseDate(text) : ko.parseTime(text), text).toEqual({ valid, value });
    }
    expect(ko.formatDate("2026-03-07")).toBe("2026. 3. 7.");
    expect(ko.formatDate("bad")).toBe("");
    expect(ko.parseDate(ko.formatDate("0987-12-01"))).toEqual({ valid: true, value: "0987-12-01" });
    expect(ko.parseTime(ko.formatTime("15:05")).value).toBe("15:05");
    const en = dateTimeCodec("en-US");
    expect(en.parseDate("3/7/2026").value).toBe("2026-03-07");
    expect(en.parseTime("3:05 PM").value).toBe("15:05");
  });

  it("moves by months keeping the day where the month has it", () => {
    expect(addMonths("2026-01-31", 1)).toBe("2026-02-28");
    expect(addMonths("2028-01-31", 1)).toBe("2028-02-29");
    expect(addMonths("2026-12-15", 1)).toBe("2027-01-15");
    expect(addMonths("2026-01-15", -1)).toBe("2025-12-15");
    expect(addMonths("2026-03-31", -13)).toBe("2025-02-28");
    expect(addDays("2026-02-28", 1)).toBe("2026-03-01");
    expect(isDateValue("2024-02-29")).toBe(true);
    expect(isDateValue("2023-02-29")).toBe(false);
  });

  it("lays a month out in six weeks from the first day of the week", () => {
    const sunday = monthGrid(2026, 3, 0); // 1 March 2026 is a Sunday
    expect(sunday[0][0]).toBe("2026-03-01");
    const monday = monthGrid(2026, 3, 1);
    expect(monday[0].slice(0, 7)).toEqual([null, null, null, null, null, null, "2026-03-01"]);
    expect(monday.length).toBe(6);
    expect(monday.flat().filter(Boolean).length).toBe(31);
  });

  it("lists times in steps within the bounds", () => {
    expect(timeSteps(45, "09:00", "11:00")).toEqual(["09:00", "09:45", "10:30"]);
    expect(timeSteps(0, null, "01:00")).toEqual(["00:00", "00:30", "01:00"]); // not a positive whole number: 30
    expect(timeSteps(90, null, null).length).toBe(16);
  });
});

describe("option lists", () => {
  it("parses options or says which item is wrong", () => {
    const cases: Array<[unknown, string, string?]> = [
      [[1, "a"], "SHELL_INPUT_OPTIONS_ITEM_INVALID", "1번째"],
      [[{ value: "a" }], "SHELL_INPUT_OPTIONS_KEY_MISSING", "label"],
      [["a", { value: "b", label: 2 }], "SHELL_INPUT_OPTIONS_KEY_NOT_STRING", "2번째"],
      [[{ value: "b", label: "B", description: null }], "SHELL_INPUT_OPTIONS_KEY_NOT_STRING", "description"],
      ["abc", "SHELL_INPUT_OPTIONS_ARRAY_INVALID", '"abc"'],
    ];
    for (const [value, id, named] of cases) {
      const parsed = parseInputOptions(value);
      expect(parsed.ok, JSON.stringify(value)).toBe(false);
      if (!parsed.ok) {
        const e = optionsError(parsed);
        expect(e.id).toBe(id);
        if (named) expect(e.message).toContain(named);
      }
    }
    const ok = parseInputOptions(["Seoul", { value: "busan", label: "Busan", description: "남쪽" }]);
    expect(ok.ok && ok.options.map((o) => [o.value, o.label, o.searchLabel])).toEqual([
      ["Seoul", "Seoul", "seoul"],
      ["busan", "Busan", "busan"],
    ]);
    if (!ok.ok) return;
    expect(filterOptions(ok.options, "SAN").map((o) => o.value)).toEqual(["busan"]);
    expect(resolveOption(ok.options, " seoul ")?.value).toBe("Seoul");
    expect(resolveOption(ok.options, "Daegu")).toBeNull();
  });

  it("groups select options and shows a group name only where labels repeat", () => {
    const parsed = selectOptions(["a", { name: "서울", options: ["중구", "강남"] }, { name: "부산", options: ["중구"] }]);
    expect(parsed.groups!.map((g) => [g.name, g.options.map((o) => o.label)])).toEqual([
      [undefined, ["a"]],
      ["서울", ["중구", "강남"]],
      ["부산", ["중구"]],
    ]);
    const labels = contextLabels(parsed.groups!);
    expect([...labels.values()]).toEqual(["서울", "부산"]);
    expect(selectOptions(["x", { label: "Y", value: 2 }, 5]).items!.map((o) => o.value)).toEqual(["x", 2]);
    expect(normaliseColour("red")).toBe("#000000");
    expect(normaliseColour("#A0B0C0")).toBe("#a0b0c0");
  });
});

describe("sending values", () => {
  it("runs one value at a time and coalesces waiting values to the newest", async () => {
    const seen: number[] = [];
    let release: () => void = () => undefined;
    const q = serialQueue<number>(async (v) => {
      seen.push(v);
      if (v === 1) await new Promise<void>((r) => (release = r));
      return v !== 3;
    });
    const first = q.enqueue(1, { coalesce: true });
    const second = q.enqueue(2, { coalesce: true });
    const third = q.enqueue(3, { coalesce: true });
    const idle = q.idle();
    release();
    expect(await first).toBe(true);
    expect(await second).toBe(false); // settled with the newer run, which failed
    expect(await third).toBe(false);
    expect(seen).toEqual([1, 3]);
    expect(await idle).toBe(false);
    expect(q.idle()).toBeNull();
  });

  it("throttles to the latest value per period", () => {
    vi.useFakeTimers();
    const sent: number[] = [];
    const t = throttleLatest<number>((v) => sent.push(v), 100);
    t.send(1);
    t.send(2);
    t.send(3);
    expect(sent).toEqual([1]);
    vi.advanceTimersByTime(100);
    expect(sent).toEqual([1, 3]);
    t.send(4);
    t.flush();
    expect(sent).toEqual([1, 3, 4]);
    vi.useRealTimers();
  });
});

describe("number fields", async () => {
  const { numberEventValue, stepNumber } = await import("./numbers");
  const { toEventValue } = await import("./InputBlock");
  it("limits, rounds and steps without floating-point residue", () => {
    expect(numberEventValue("15", 0, 10, null)).toBe(10);
    expect(numberEventValue("-3", 0, 10, null)).toBe(0);
    expect(numberEventValue("", 0, 10, null)).toBeNull();
    expect(numberEventValue("1.2.3", null, null, null)).toBeNull();
    expect(numberEventValue("2.345", null, null, 2)).toBe(2.35);
    expect(stepNumber(0.2, 0.1, 1, null, null, null)).toBe(0.3);
    expect(stepNumber(0.7, 0.1, 10, null, null, null)).toBe(1.7);
    expect(stepNumber(null, 5, 1, null, null, null)).toBe(5);
    expect(stepNumber(9, 1, 10, 0, 10, null)).toBe(10);
    expect(stepNumber(1, 0.25, -1, null, null, 1)).toBe(0.8);
  });
  it("sends dates and times as canonical values", () => {
    const codec = dateTimeCodec("ko-KR");
    const b = { min: null, max: null, digits: null };
    expect(toEventValue("2026. 3. 7.", "date", codec, b)).toBe("2026-03-07");
    expect(toEventValue("2026-02-30", "date", codec, b)).toBeNull();
    expect(toEventValue("오후 3:05", "time", codec, b)).toBe("15:05");
    expect(toEventValue("abc", "text", codec, b)).toBe("abc");
  });
});

describe("spin button hold", () => {
  const held = (max: number) => {
    let value = 0;
    const steps: number[] = [];
    const stop = startSpinHold(() => {
      const next = stepNumber(value, 1, 1, 0, max, null);
      if (next === value) return false;
      value = next;
      steps.push(Date.now());
      return true;
    });
    return { stop, steps, value: () => value };
  };

  it("steps once at once, then every 80 ms after 400 ms, and not after the release", () => {
    vi.useFakeTimers({ now: 0 });
    try {
      const h = held(100);
      expect(h.value()).toBe(1);
      vi.advanceTimersByTime(399);
      expect(h.value()).toBe(1);
      vi.advanceTimersByTime(81);
      expect(h.steps).toEqual([0, 480]);
      vi.advanceTimersByTime(240);
      expect(h.steps).toEqual([0, 480, 560, 640, 720]);
      h.stop();
      vi.advanceTimersByTime(1000);
      expect(h.value()).toBe(5);
    } finally {
      vi.useRealTimers();
    }
  });

  it("stops repeating at the bound and a release before the pause leaves one step", () => {
    vi.useFakeTimers({ now: 0 });
    try {
      const bounded = held(3);
      vi.advanceTimersByTime(2000);
      expect(bounded.value()).toBe(3);
      expect(vi.getTimerCount()).toBe(0);
      bounded.stop();
      const quick = held(100);
      vi.advanceTimersByTime(200);
      quick.stop();
      vi.advanceTimersByTime(2000);
      expect(quick.value()).toBe(1);
    } finally {
      vi.useRealTimers();
    }
  });
});

describe("option list placement", () => {
  const tokens = { inset: 12, offset: 8, pane: 160, line: 1, padding: 4 };
  const place = (field: { left: number; top: number; width?: number }, win: { left: number; top: number; right: number; bottom: number }, more: Partial<Parameters<typeof placeCombobox>[0]> = {}) =>
    placeCombobox({
      field: { left: field.left, top: field.top, right: field.left + (field.width ?? 200), bottom: field.top + 32 },
      window: win,
      viewport: { width: 1280, height: 800 },
      tokens,
      rowHeight: 40,
      rows: 5,
      loading: false,
      described: true,
      descriptionHeight: () => 60,
      ...more,
    });
  const wide = { left: 0, top: 0, right: 1280, bottom: 800 };

  it("opens below the field with the description beside, or far below the list in a narrow window", () => {
    const below = place({ left: 100, top: 100 }, wide);
    expect(below).toMatchObject({ left: 100, width: 200, top: 140, far: false, above: false, listLimit: 208, descriptionLimit: 320, maxHeight: 800 - 12 - 140 });
    // no room for two panes beside the list: far, with the highest description below it
    const far = place({ left: 100, top: 100 }, { left: 80, top: 0, right: 560, bottom: 800 });
    expect(far).toMatchObject({ far: true, descriptionLimit: 60, width: 200 });
    // a list wider than the window's room is cut to it and aligned to the field's end when it overflows
    const narrow = place({ left: 300, top: 100, width: 120 }, { left: 200, top: 0, right: 460, bottom: 800 });
    expect(narrow).toMatchObject({ width: 160, left: 260 });
  });

  it("opens above when there is less room below, keeps that while nothing moved, and uses the whole viewport when neither side fits", () => {
    const low = place({ left: 100, top: 700 }, wide);
    expect(low).toMatchObject({ above: true, bottom: 800 - 692, maxHeight: 692 - 12 });
    // the same place: the held direction stays even though the rows changed
    expect(place({ left: 100, top: 700 }, wide, { rows: 1, held: { key: low.key, above: true } }).above).toBe(true);
    expect(place({ left: 100, top: 700 }, wide, { rows: 1, held: { key: "elsewhere", above: true } }).above).toBe(false);
    // a short window: neither below nor above holds three rows, so the viewport bounds are used
    const short = place({ left: 100, top: 120 }, { left: 0, top: 100, right: 1280, bottom: 180 });
    expect(short).toMatchObject({ above: false, top: 160, maxHeight: 800 - 12 - 160 });
  });
});
