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
import { DataSection, TrashSection } from "./DataSections";
import { EncoderSection } from "./EncoderSection";
import { FigmaSection } from "./FigmaSection";
import { GcalSection } from "./GcalSection";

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
  data: DataSection,
  trash: TrashSection,
  ffmpeg: EncoderSection,
  figma: FigmaSection,
  gcal: GcalSection,
};
