export { TitleBar, ProductMark, ResizeEdges, runDoubleClickAction, TITLEBAR_HEIGHT, ASSISTANT_TOGGLE, type TitleBarProps } from "./TitleBar";
export { hideTitleBar, requestTitleBarHidden, titleBarHidden, useTitleBarHidden, subscribeTitleBarHidden } from "./hide";
export {
  enterReferenceMode,
  leaveReferenceMode,
  toggleReferenceMode,
  setReferencePinned,
  foldAssistant,
  unfoldAssistant,
  toggleAssistantFold,
  foldPosition,
  windowModes,
  useWindowModes,
  subscribeWindowModes,
  type WindowModes,
} from "./modes";
export { installFrameGuards, reportError, recentErrors, blockedKey, type GuardOptions } from "./guards";
export { registerDiagLine } from "../../core/diagLines";
