// The state of the image block's view (zoom, pan, the picture shown and its natural size) and of the media
// block's player (its playback, position and sound), each held in one reducer.
import type { CoreError } from "../../runtime/errors";
import { zoomAround } from "./mediaTypes";

type Point = { x: number; y: number };
type Size = { w: number; h: number };

export interface ImageViewState {
  zoom: number;
  offset: Point;
  natural: Size | null;
  /** The address of the picture last shown: kept while a picture of another size loads. */
  shown: string | null;
}

export const initialImageView: ImageViewState = { zoom: 1, offset: { x: 0, y: 0 }, natural: null, shown: null };

export type ImageViewAction =
  | { type: "reset" }
  | { type: "zoom"; to: number; around: Point }
  | { type: "pan"; offset: Point }
  | { type: "shown"; url: string }
  | { type: "natural"; size: Size };

export function imageViewReducer(s: ImageViewState, a: ImageViewAction): ImageViewState {
  switch (a.type) {
    case "reset":
      return initialImageView;
    case "zoom": {
      const r = zoomAround(s.offset, s.zoom, a.to, a.around);
      return { ...s, zoom: r.zoom, offset: r.offset };
    }
    case "pan":
      return { ...s, offset: a.offset };
    case "shown":
      return s.shown === a.url ? s : { ...s, shown: a.url };
    case "natural":
      // the first picture loaded gives the natural size; larger ones of the same picture keep its shape
      return s.natural ? s : { ...s, natural: a.size };
  }
}

export type Playback = { kind: "inline"; url: string; mime: string } | { kind: "stream"; url: string; mime: string; handle: string };

export interface PlayerState {
  playback: Playback | null;
  error: CoreError | null;
  /** Counts the retries asked for: each acquires the playback again. */
  attempt: number;
  playing: boolean;
  time: number;
  duration: number;
  muted: boolean;
  volume: number;
  /** The video's width over its height, once known. */
  ratio: number | null;
}

export const initialPlayer: PlayerState = { playback: null, error: null, attempt: 0, playing: false, time: 0, duration: 0, muted: false, volume: 1, ratio: null };

export type PlayerAction =
  | { type: "acquiring" }
  | { type: "acquired"; playback: Playback }
  | { type: "failed"; error: CoreError }
  | { type: "released" }
  | { type: "retry" }
  | { type: "playing"; playing: boolean }
  | { type: "time"; time: number }
  | { type: "duration"; duration: number }
  | { type: "ratio"; ratio: number }
  | { type: "muted"; muted: boolean }
  | { type: "volume"; volume: number };

const stopped = (s: PlayerState): PlayerState => ({ ...s, playing: false, time: 0, duration: 0 });

export function playerReducer(s: PlayerState, a: PlayerAction): PlayerState {
  switch (a.type) {
    case "acquiring":
      return { ...s, playback: null, error: null };
    case "acquired":
      return { ...s, playback: a.playback };
    case "failed":
      return { ...stopped(s), error: a.error };
    case "released":
      return stopped(s);
    case "retry":
      return { ...s, attempt: s.attempt + 1 };
    case "playing":
      return { ...s, playing: a.playing };
    case "time":
      return { ...s, time: a.time };
    case "duration":
      return { ...s, duration: a.duration };
    case "ratio":
      return { ...s, ratio: a.ratio };
    case "muted":
      return { ...s, muted: a.muted };
    case "volume":
      // moving the volume turns the sound on again
      return { ...s, volume: a.volume, muted: false };
  }
}
