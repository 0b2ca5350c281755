// The script that runs first in every app frame, bundled on its own into one text that the page imports as
// "virtual:client-frame" and writes into each frame's document after the frame's configuration.
import { createRealtime } from "../../runtime/realtime-socket";
import type { FrameBootstrapConfig } from "../protocol";
import { frameMain, type FrameWindow } from "./main";

// set by the bootstrap just before this script, in the function both run in
declare const __qvFrameConfig: FrameBootstrapConfig;

frameMain(__qvFrameConfig, window as FrameWindow, window.parent, createRealtime);
