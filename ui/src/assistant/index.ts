// What the other areas and the frame use of the assistant.
export { ModelModeChip, NoModelNotice, QuickModelHead, QuickModelPicker } from "./ModelModeChip";
export { jsonOf, quickChat, quickReady, quickRequest } from "./quickRequests";
export type { QuickMessage } from "./quickRequests";
export { installAssistant } from "./install";
export type { Lookups as AssistantLookups } from "./tools/index";
export { acceptOffer, setOfferGate } from "./paid";
export { current as assistantContext, publish as publishContext, subscribe as subscribeContext, usePublish } from "./context";
export type { AssistantContext, ManageOps, NotesOps, PictureSaveHow } from "./context";
// The picture layout the canvas turns into items for the assistant's "to canvas" tool.
export { composePicture, type ComposeSpec, type Item as ComposeItem } from "./tools/compose";
export type { LayerPatch } from "./tools/layerProps";
export { noticeClear, noticeCurrent, noticeSubscribe, noticeText, type ModerationNotice } from "./paidErrors";
export { fitsVram, MODELS, recommendedLocal, type ChatModel } from "./models";
export { ctxOf, idleOf } from "./engine";
export { AssistantPanel } from "./panel/LazyAssistantPanel";
export { ASSISTANT_NEW_CHAT } from "./panel/newChat";
export type { AssistantPanelProps } from "./panel/AssistantPanel";
export { ModelPicker } from "./panel/ModelChip";
export * from "./engine/index";
// The tag language of generation prompts and the project's element sets.
export {
  activeSetOf,
  checkTagName,
  completeTag,
  elementName,
  elementsOfNodes,
  elementsReport,
  elementNameCheck,
  hasTags,
  insertAtCaret,
  itemRemove,
  itemRename,
  mediaOfProject,
  mediaRemoved,
  nameWhyText,
  parseTags,
  refNamesByPosition,
  refNamesFollow,
  refNamesSet,
  renameTag,
  renumber,
  renumberMap,
  replaceTags,
  routeElements,
  routeMessage,
  setAdd,
  elementsDrop,
  setById,
  setCreate,
  setDelete,
  setNameCheck,
  setRename,
  setsMerge,
  setsOfProject,
  setsReplace,
  tagCard,
  tagCompletions,
  tagMarks,
  tagMatches,
  tagsForSending,
  tagWarnings,
  tagText,
  typedTag,
  usesOfMedia,
} from "./gen/tags";
export type { CompletionRow, ElementAdd, ElementItem, ElementsNode, ElementsReach, RefNames, ElementSet, Route, RouteElement, RouteInput, Tag, TagCard, TagContext, TagMark, TagNames, TagStyle, TypedTag } from "./gen/tags";
export { TagField, type TagFieldProps } from "./gen/TagField";
export { RefNameEditor, type RefNameEditorProps } from "./gen/RefNameEditor";
export { ElementsPanel, type ElementsPanelProps } from "./gen/ElementsPanel";
export { clearTagTarget, setTagTarget, tagTarget, type TagTarget } from "./gen/tagTarget";
// The provider catalogue as the canvas graph reads it.
export {
  firstUpscaleModel,
  installedUpscalers,
  firstUsableModel,
  graphMenuModels,
  graphModel,
  graphNodePrice,
  graphVariants,
  modelInstalled,
  needsReference,
  onInstalledModels,
  videoFrameSlots,
  watchInstalledModels,
  withVariant,
  type GraphMenuModel,
  type GraphModel,
  type GraphVariant,
} from "./gen/nodeModels";
export { fmtTokens, usePaidState } from "./paidMoney";
// What the canvas node runner calls of the generation client.
export { batchOf, batchWaves, budgetCheck, fetchVideo, nodePrice, QUOTE_WAIT_MS, runAudio, startVideo, videoStatus } from "./gen/providers";
export { audioKind, videoFamily } from "./gen/catalogue";
export { audioQuote, enhanceSystem, readDoc } from "./gen/providers";
export { fmtQnt, knownBalance, tokensOf } from "./paidMoney";
export { enhancePrompt, runGeneration, providerById, defaults as genDefaults, effectiveOptions as genEffectiveOptions, optionsSummary } from "./gen/providers";
export type { GenResult as GenAnswer, RunArgs as GenRunArgs, GenProvider } from "./gen/providers";
export { keepMedia, keepPicture, type Kept } from "./gen/keep";
export {
  busyBegin,
  busyCancel,
  busyEnd,
  busyNodes,
  busyStale,
  busyUnwait,
  busyUnwaitOn,
  busyWait,
  cloudProgressListen,
  formatSecs,
  isBusy,
  localProgressBegin,
  localProgressEnd,
  nodeLost,
  onBusy,
  pictureTimeKey,
  typicalAdd,
  timerRatio,
  typicalSecs,
  videoTimeKey,
  waitingOn,
  type Times as GenTimes,
} from "./gen/progress";
export { abortJobs, ackJob, claimJob, pendingJobs, PAGE_ID, generationOf, jobKey, newGeneration, subKey, type Generation, type RetryInfo } from "./paid";
export { classify as classifyGenError } from "./paidErrors";
export { editParams, panelPrompt, panelQuality, promptMemo, qualityMemo, readNeuro, withMaskInstruction, writeNeuro, type EditParams, type NeuroField } from "./gen/pictureEdit";
export { clockOf, durationControl, failureLines, fitAccepted, jobStatusWord, offeredRoles, roleInputs, roleReaches, type Accepted, type FrameRole } from "./gen/videoOptions";
export { FillPanel, fillSection, type FillPanelProps } from "./gen/FillPanel";
export { availableProviders, installedGenModels, providersFor } from "./gen/providers";
export { pictureFamily } from "./gen/catalogue";
export { PictureOptions, pictureState, typedSide, type PictureOptionsProps } from "./gen/PictureOptions";
export { VideoOptions, VideoOptionsLive, videoFit, durationsOf, type VideoOptionsProps } from "./gen/VideoOptions";
export { NeuroPanel, NEURO_SECTION, type NeuroPanelProps, type NeuroRef, type NeuroRefs } from "./gen/NeuroPanel";
export { itemUnder } from "./gen/Whip";
export { CloudProgress, useNodeStatus } from "./gen/CloudProgress";
export { fileIntoFolder, projectMediaFolder, storeGenerated, storeTranscript, type ResultStore } from "./gen/results";
