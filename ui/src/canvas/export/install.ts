// Gives the inspector its export and review sections.
import { createElement } from "react";
import { setInspectorSlots } from "../inspector/slots";
import { ExportSection } from "./ExportSection";
import { reviewSection } from "./ReviewSection";

export function installExport(): void {
  setInspectorSlots({ export: (editor, items) => createElement(ExportSection, { editor, items }), review: reviewSection });
}
