// Groups of the key table for the cheat sheet and the key-settings page.
import { type HotkeyAction, type HotkeyArea, actionsOfArea, hotkeyAction } from "./table";

export interface HotkeyGroup {
  readonly id: string;
  readonly titleKey: string;
  readonly actions: readonly HotkeyAction[];
}

type GroupSpec = readonly [id: string, titleKey: string, names: string];

const cheat = (id: string, names: string): GroupSpec => [id, `cheats.g.${id}`, names];

const SPECS: Readonly<Record<HotkeyArea, readonly GroupSpec[]>> = {
  global: [
    cheat("navigate", "import areaN tabN cheats palette newProject"),
    cheat("quick", "refMode quickSave send"),
    cheat("assistant", "assistantFold newChat"),
  ],
  manage: [
    ["views", "shortcuts.views", "viewN viewPalette"],
    ["list", "shortcuts.task_list", "quickAdd pick open done timeLog duplicate delete undo"],
    ["graph", "shortcuts.graph.title", "graphFrame graphFocus graphRename graphSelectAll graphRedo graphCopy graphCut graphPaste"],
    cheat("week", "weekBlade"),
  ],
  notes: [cheat("pages", "treeFold"), cheat("edit", "undo redo")],
  canvas: [
    cheat("tools", "select hand text frame pen pencil comment shapes ellipse line arrow masks eyedropper"),
    cheat("brush", "brushFamily brush eraser"),
    cheat("transform", "rotate scale grab nudge"),
    cheat("groups", "group ungroup outOfGroup useAsMask merge mergeNew"),
    cheat("nodes", "genMenu genRun notes"),
    cheat("edit", "duplicate copy cut paste pasteInternal selectAll undo redo delete rename layerUp layerDown"),
    cheat("view", "snapM rulers panels frameAll outliner inspector mute fullscreen"),
  ],
  edit: [
    cheat("play", "play shuttle stop step bigView cinema viewFit cache cacheClear"),
    cheat("place", "insert overwrite replace"),
    cheat("tools", "select blade trimTool text shapes masks pen contour trimOrDropper snap"),
    cheat("cut", "split selectForward trimStart trimEnd trimPrev delete ripple copy cut paste duplicate selectAll undo redo"),
    cheat("layers", "layerCenter anchorCenter group ungroup copyFx bypass search"),
    cheat("keys", "keyToggle keyScale keyPos keyRot keyOpacity smooth graphKeys graphValue graphSpeed"),
    cheat("timeline", "modeTab tlFit zoomSel zoomIn zoomOut marker range rangeClear rangeStart rangeEnd export newComp"),
    cheat("screen", "media inspector rulers"),
  ],
  ae: [
    ["file", "ae.menu.file", "newProject openProject openManage importFile projectSettings"],
    ["edit", "ae.menu.edit", "undo redo cut copy paste clear duplicate splitLayer selectAll deselectAll"],
    ["composition", "ae.menu.composition", "newComp compSettings precompose addRenderQueue saveFrame cacheWork cacheClear cinema"],
    [
      "layer",
      "ae.menu.layer",
      "newText newSolid newNull newShape newAdjust newCounter newTimecode newVideoGen newCtrl group ungroup syncAudio " +
        "centerAnchor centerInView bringFront bringForward sendBackward sendBack fitToComp fitWidth fitHeight " +
        "timeReverse timeRemap interpretFootage openLayer openLayerSource freezeFrame moveIn moveOut trimIn trimOut " +
        "layerBack layerFwd layerBack10 layerFwd10 layerInToStart layerOutToEnd lockLayer unlockAll layerCrisp " +
        "layerQuality layerAdjust hideOthers showAllVideo blendNext blendPrev layerUp layerDown layerUpAdd layerDownAdd " +
        "layerByNumber newMask invertMask",
    ],
    ["effect", "ae.menu.effect", "fxBypass removeAllFx applyLastFx applyLastPreset"],
    [
      "animation",
      "ae.menu.animation",
      "keyInterp keyVelocity easyEase easyEaseIn easyEaseOut toggleHold addExpression exprToKeys keyPosition keyScale " +
        "keyRotation keyOpacity keyAnchor selectAllKeys nudgeKeyLeft nudgeKeyRight nudgeKeyLeft10 nudgeKeyRight10 autoKey",
    ],
    [
      "timeline",
      "hk.cat.ae.timeline",
      "previewPlay goStart goEnd prevFrame nextFrame prevFrame10 nextFrame10 goLayerIn goLayerOut prevKey nextKey " +
        "workStart workEnd workGoStart workGoEnd workToSel goToTime addMarker zoomFrame graphEditor switchesModes findLayer",
    ],
    [
      "view",
      "ae.menu.view",
      "rulers viewZoomIn viewZoomOut view100 viewFit layerControls toggleGrid toggleGuides snapshot showSnapshot " +
        "toggleSafe resFull resHalf resQuarter",
    ],
    ["tools", "hk.cat.ae.tools", "toolSelect toolHand toolZoom toolRotate toolAnchor toolShape toolPen toolType toolPaint"],
    ["help", "ae.menu.help", "shortcuts"],
    [
      "window",
      "hk.cat.ae.window",
      "maximize winProject winEffectControls winAudio winEffects winComposition winTimeline winProperties winInfo " +
        "winPreview winCharacter winParagraph winAlign winPaint winBrushes winRenderQueue winLayer winFootage",
    ],
    ["workspace", "hk.cat.ae.workspace", "wsSave wsReset"],
  ],
  review: [
    cheat("tools", "cursor blade brush line arrow rect ellipse text pin"),
    ["view", "review.keys.view", "play step fx mute prevNote nextNote rulers"],
    cheat("voice", "rec recPause"),
    cheat("edit", "undo redo"),
  ],
};

function build(area: HotkeyArea): HotkeyGroup[] {
  const listed = new Set<string>();
  const groups: HotkeyGroup[] = SPECS[area].map(([id, titleKey, names]) => {
    const actions = names
      .split(/\s+/)
      .map((name) => hotkeyAction(`${area}.${name}`))
      .filter((x): x is HotkeyAction => x !== undefined);
    for (const x of actions) listed.add(x.id);
    return { id, titleKey, actions };
  });
  const rest = actionsOfArea(area).filter((x) => !listed.has(x.id));
  if (rest.length > 0) groups.push({ id: "other", titleKey: "cheats.g.other", actions: rest });
  return groups;
}

const CACHE = new Map<HotkeyArea, HotkeyGroup[]>();

export function cheatGroups(area: HotkeyArea): readonly HotkeyGroup[] {
  let groups = CACHE.get(area);
  if (!groups) {
    groups = build(area);
    CACHE.set(area, groups);
  }
  return groups;
}

/** Group names in the lists above that name no action: a typo in the lists. */
export function unknownGroupNames(): string[] {
  const out: string[] = [];
  for (const [area, specs] of Object.entries(SPECS)) {
    for (const [, , names] of specs) {
      for (const name of names.split(/\s+/)) if (!hotkeyAction(`${area}.${name}`)) out.push(`${area}.${name}`);
    }
  }
  return out;
}
