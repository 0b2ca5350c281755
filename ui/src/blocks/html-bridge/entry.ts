// The bridge script's entry: started once the frame's document is parsed.
import { startBridge } from "./main";

if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", () => startBridge(window), { once: true });
else startBridge(window);
