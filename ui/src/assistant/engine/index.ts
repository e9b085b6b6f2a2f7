// The local engine and model manager, as other areas see them.
export { engineCheckPath, engineSetPath, engineStart, engineStatus, engineStop, NO_ENGINE, weightsPath, type EnginePathCheck, type EngineStatus } from "./commands";
export { catalogue, catalogueAnswer, installModel, installTool, MODELS_CHANGED, modelBytes, modelSources, progressText, removeModel, toolsStatus, type CatalogueModel, type ModelSource, type ModelSources, type ToolState } from "./installs";
export { DownloadBar, ModelManager, type ModelPart } from "./ModelManager";
export { EngineSteps, engineStep, LLAMA_ARCHIVE, LLAMA_EXE } from "./EngineSteps";
export { EngineHint } from "./EngineCard";
export { useCatalogue, useDownloads } from "./useModels";
