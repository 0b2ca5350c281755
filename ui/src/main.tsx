import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/index.css";
import { installFocusTracking } from "./runtime/focus";
import "./kinds";
import { resetViewportScroll } from "./shell/rootBindings";
import { ShellMount } from "./shell/ShellRoot";

installFocusTracking();
resetViewportScroll();
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <ShellMount />
  </StrictMode>,
);
