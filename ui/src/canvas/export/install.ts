// Gives the inspector its export section.
import { createElement } from "react";
import { setInspectorSlots } from "../inspector/slots";
import { ExportSection } from "./ExportSection";

export function installExport(): void {
  setInspectorSlots({ export: (editor, items) => createElement(ExportSection, { editor, items }) });
}
