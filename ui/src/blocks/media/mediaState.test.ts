// The image view's and the player's transitions: what a new picture, a failure and the sound controls leave.
import { describe, expect, it } from "vitest";
import type { CoreError } from "../../runtime/errors";
import { imageViewReducer, initialImageView, initialPlayer, playerReducer, type PlayerAction, type PlayerState } from "./mediaState";

describe("the image view's state", () => {
  it("keeps the first natural size, zooms around a point and starts over for a new picture", () => {
    let s = imageViewReducer(initialImageView, { type: "natural", size: { w: 400, h: 300 } });
    s = imageViewReducer(s, { type: "natural", size: { w: 1600, h: 1200 } });
    expect(s.natural).toEqual({ w: 400, h: 300 });
    s = imageViewReducer(s, { type: "zoom", to: 2, around: { x: 10, y: 0 } });
    expect(s).toMatchObject({ zoom: 2, offset: { x: -10, y: 0 } });
    const shown = imageViewReducer(s, { type: "shown", url: "blob:a" });
    expect(imageViewReducer(shown, { type: "shown", url: "blob:a" })).toBe(shown);
    expect(imageViewReducer(shown, { type: "reset" })).toEqual(initialImageView);
  });
});

describe("the player's state", () => {
  it("stops at a failure or a release, and a moved volume turns the sound on", () => {
    const playing: PlayerState = { ...initialPlayer, playback: { kind: "inline", url: "data:", mime: "audio/wav" }, playing: true, time: 12, duration: 30 };
    const error = { id: "SHELL_MEDIA_PLAYBACK_UNSUPPORTED", message: "m" } as CoreError;
    const cases: Array<[string, PlayerAction, Partial<PlayerState>]> = [
      ["a failure", { type: "failed", error }, { playing: false, time: 0, duration: 0, error }],
      ["a release", { type: "released" }, { playing: false, time: 0, duration: 0, error: null }],
      ["another acquisition", { type: "acquiring" }, { playback: null, error: null, playing: true, time: 12 }],
      ["a retry", { type: "retry" }, { attempt: 1, playing: true }],
      ["a volume moved while muted", { type: "volume", volume: 0.4 }, { volume: 0.4, muted: false }],
    ];
    for (const [name, action, expected] of cases) expect({ name, ...playerReducer({ ...playing, muted: true }, action) }).toMatchObject({ name, ...expected });
  });
});
