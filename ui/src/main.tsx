import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./core/fonts";
import { initBridge } from "./core/bridge";
import { StartScreen } from "./frame/StartScreen";

initBridge();

const root = document.getElementById("root");
if (!root) throw new Error("the page has no #root element");

createRoot(root).render(
  <StrictMode>
    <StartScreen />
  </StrictMode>,
);
