// The generation graph takes its places in the board: presses on ports,
// wires and the knife, drops onto wires, the add-node menu, the wire layer
// over the items and the card frame of each node.
import { graphMenuModels, renameTag, renumber, renumberMap, watchInstalledModels } from "../../assistant";
import { setBoardSlots } from "../board/slots";
import { setDrawSlots } from "../draw/slots";
import { setInspectorSlots } from "../inspector/slots";
import { setNodeCatalogue } from "./catalogue";
import "./nodes.css";
import { graphMoved, graphPress, graphTakesDrop } from "./gestures";
import { NodeCard } from "./NodeCard";
import { genInspectorSlot } from "./ModelInspector";
import { groupInspectorSlot } from "./GroupInspector";
import { neuroSlot } from "../neuro/NeuroHost";
import { expandSlot } from "../neuro/ExpandHost";
import { NodeMenu, openNodeMenu } from "./NodeMenu";
import { ResultMenu } from "./ResultMenu";
import { providerCatalogue } from "./providerCatalogue";
import { setNodeTags } from "./renumber";
import { WireLayer } from "./WireLayer";
import { runSelected } from "../runs/runner";
import { muteSelected } from "./mute";
import { watchLate } from "../runs/lateWatch";

export { setNodeCatalogue, type NodeCatalogue, type NodeModel, type MenuModel } from "./catalogue";
export { setNodeTags, type TagOps } from "./renumber";

export function installNodeGraph(): void {
  setNodeTags({ renumberMap, renumber, renameTag });
  setNodeCatalogue(providerCatalogue, graphMenuModels);
  watchInstalledModels();
  setInspectorSlots({ gen: (editor, item, key) => (key === "neuro" ? neuroSlot(editor, item) : key === "genfill" ? expandSlot(editor, item) : key === "nodeGroup" ? groupInspectorSlot(editor, item) : genInspectorSlot(editor, item, key)) });
  setBoardSlots({ nodes: { press: graphPress, moved: graphMoved, takesDrop: graphTakesDrop }, nodeMenu: openNodeMenu, genRun: runSelected, genMute: muteSelected, opened: watchLate });
  setDrawSlots({
    world: (at) => (
      <>
        <WireLayer items={at.items} readOnly={at.readOnly} board={at.board} />
        <NodeMenu board={at.board} />
        <ResultMenu board={at.board} />
      </>
    ),
    card: (item, onPatch, at) => <NodeCard item={item} onPatch={onPatch} items={at.items} projectId={at.projectId} editor={at.editor} />,
  });
}
