// Drawing of each built section, by its id in the registry.
import type { ReactNode } from "react";
import {
  AreasSection,
  ClicksSection,
  LanguageSection,
  LaunchSection,
  ModeSection,
  ScaleSection,
  ShapesSection,
  SpellSection,
  ThemeSection,
  TipsSection,
  ToolbarSection,
  ViewsSection,
  WizardSection,
  type SectionProps,
} from "./GeneralSections";
import { ThemeColoursSection } from "./ThemeColours";
import { HotkeysSection } from "./HotkeysPage";
import { EngineFlagsSection } from "./EngineFlags";
import { EncoderSection } from "./EncoderSection";
import { BlenderSection } from "./BlenderSection";
import { AssistantSection, BridgeSection, VoiceSection } from "./AssistantSettings";
import { FigmaSection } from "./FigmaSection";
import { FxModelsSection, GenModelsSection, ModelsSection, UpModelsSection } from "./ModelSections";
import { AudioDevicesSection } from "./AudioDevices";
import { GcalSection } from "./GcalSection";
import { HoursSection, OverrideSection, PeopleSection, ProjectsSection, StatusesSection } from "./WorkSections";
import {
  AttachTrashSection,
  ImportRulesSection,
  NewProjectDirSection,
  PageTrashSection,
  PreviewMemorySection,
  StorageRootSection,
  SyncSection,
  TaskFoldersSection,
  UnusedFilesSection,
  ViewCacheSection,
} from "./StorageSections";
import { ArchiveSection, DataSection, ExtBackupSection, SnapshotsSection, TransferSection, UnitBackupSection } from "./BackupSections";

import { SupportSection } from "../../support";
import { FeedbackPage } from "../../review";
import { DocumentsSection } from "./DocumentsSection";
import { AccountSection } from "./AccountSection";

export type { SectionProps };

export const SECTION_VIEWS: Readonly<Record<string, (p: SectionProps) => ReactNode>> = {
  mode: ModeSection,
  lang: LanguageSection,
  launch: LaunchSection,
  spell: SpellSection,
  wizard: WizardSection,
  theme: ThemeSection,
  scale: ScaleSection,
  tips: TipsSection,
  clicks: ClicksSection,
  shapes: ShapesSection,
  toolbar: ToolbarSection,
  areas: AreasSection,
  views: ViewsSection,
  themeColors: ThemeColoursSection,
  hotkeys: HotkeysSection,
  engineFlags: EngineFlagsSection,
  hours: HoursSection,
  override: OverrideSection,
  projects: ProjectsSection,
  people: PeopleSection,
  statuses: StatusesSection,
  newProjectDir: NewProjectDirSection,
  storageRoot: StorageRootSection,
  sync: SyncSection,
  importRules: ImportRulesSection,
  taskFolders: TaskFoldersSection,
  pageTrash: PageTrashSection,
  attachTrash: AttachTrashSection,
  viewCache: ViewCacheSection,
  previewMemory: PreviewMemorySection,
  unusedFiles: UnusedFilesSection,
  snapshots: SnapshotsSection,
  extBackup: ExtBackupSection,
  unitBackup: UnitBackupSection,
  transfer: TransferSection,
  archive: ArchiveSection,
  data: DataSection,
  ffmpeg: EncoderSection,
  audioDevices: AudioDevicesSection,
  account: AccountSection,
  documents: DocumentsSection,
  support: SupportSection,
  feedback: FeedbackPage,
  blender: BlenderSection,
  bridge: BridgeSection,
  assistant: AssistantSection,
  voice: VoiceSection,
  gen: GenModelsSection,
  upmodels: UpModelsSection,
  fxmodels: FxModelsSection,
  models: ModelsSection,
  figma: FigmaSection,
  gcal: GcalSection,
};
