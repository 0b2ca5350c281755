// What the parts of the frame's code share: the windows they run in and the way to the page.
import type { FrameToPage } from "../protocol";

/** The frame's window, with the globals the frame's code uses. */
export type FrameWindow = Window & typeof globalThis;
/** Sends one message to the page (the frame's token is stamped on it). */
export type Post = (message: FrameToPage, transfer?: Transferable[]) => void;
