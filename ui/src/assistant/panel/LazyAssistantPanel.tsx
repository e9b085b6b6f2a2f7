// The assistant panel arrives in a chunk of its own the first time it opens
// and stays mounted after that, so its chat state lives as long as the frame.
// A chunk that fails to load closes the panel; the next opening asks again.
import { useState } from "react";
import { loadOnce, useLoadOnce } from "../../core/loadOnce";
import type { AssistantPanelProps } from "./AssistantPanel";
import { appToolsReady } from "../appTools";

// The program's tools register with it, before its first turn lists them.
const loadPanel = loadOnce(() => Promise.all([import("./AssistantPanel"), appToolsReady()]).then(([panel]) => panel));

function PanelChunk({ onFailed, ...props }: AssistantPanelProps & { onFailed: () => void }) {
  const chunk = useLoadOnce(loadPanel, (e) => {
    console.warn("the assistant panel did not load", e);
    onFailed();
  });
  return chunk ? <chunk.AssistantPanel {...props} /> : null;
}

export function AssistantPanel(props: AssistantPanelProps) {
  const [mounted, setMounted] = useState(props.open);
  const [wasOpen, setWasOpen] = useState(props.open);
  // Mounted by an opening (closed → open), not merely by being open: after a failed load it waits for the next one.
  if (props.open !== wasOpen) {
    setWasOpen(props.open);
    if (props.open) setMounted(true);
  }
  if (!mounted) return null;
  const failed = () => {
    setMounted(false);
    props.onClose();
  };
  return <PanelChunk {...props} onFailed={failed} />;
}
