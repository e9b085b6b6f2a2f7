// The component each catalogue entry shows.
import type { FunctionComponent } from "react";
import type { IDockviewPanelProps } from "dockview-react";
import { t, useLanguage } from "../../core/texts";
import { DiskExplorer } from "../../files";
import { AlignPanel } from "../commands/panels/AlignPanel";
import { FootagePanel } from "../commands/panels/FootagePanel";
import { InfoPanel } from "../commands/panels/InfoPanel";
import { LayerPanel } from "../commands/panels/LayerPanel";
import { PreviewPanel } from "../commands/panels/PreviewPanel";
import { MarkersList } from "../comps/MarkersList";
import { Inspector } from "../effects/Inspector";
import { openDeliver } from "../export/deliver";
import { RenderQueuePanel } from "../export/RenderQueuePanel";
import { EditorSide } from "../EditorSide";
import { Summary } from "../Summary";
import { Mixer } from "../mixer/Mixer";
import { importPaths } from "../sources/importer";
import { Timeline } from "../timeline/Timeline";
import { EditorViewer } from "../viewer/EditorViewer";
import { usePage } from "../usePage";
import { useDockHost } from "./DockContext";
import { EffectLibrary } from "./EffectLibrary";

type Panel = FunctionComponent<IDockviewPanelProps>;

const withPage = (Body: FunctionComponent<{ page: ReturnType<typeof useDockHost>["page"] }>): Panel =>
  function DockPanel() {
    const { page } = useDockHost();
    return <Body page={page} />;
  };

function Project() {
  const host = useDockHost();
  return <EditorSide page={host.page} objectId={host.objectId} pageId={host.pageId} onSwitchPage={host.onSwitchPage} />;
}

/** The timeline needs a composition to show. */
const withComp = (Body: Panel): Panel =>
  function CompPanel(props) {
    const { page } = useDockHost();
    usePage(page);
    return page.session.project().activeId ? <Body {...props} /> : null;
  };

/** The viewer under the composition's summary; without a composition the summary offers to make one. */
function Viewer() {
  const { page } = useDockHost();
  usePage(page);
  return (
    <div className="qn-editor__place">
      <Summary page={page} />
      {page.session.project().activeId && <EditorViewer page={page} />}
    </div>
  );
}

function Explorer() {
  const { page, objectId } = useDockHost();
  return <DiskExplorer unitId={objectId} onImportPaths={(paths) => void importPaths(page, paths)} />;
}

function Deliver() {
  useLanguage();
  const { page } = useDockHost();
  usePage(page);
  return (
    <div className="qn-dock__deliver">
      <button type="button" className="qn-comp__btn" data-dock-deliver disabled={!page.session.project().activeId} onClick={() => void openDeliver(page)}>
        {t("deliver.command")}
      </button>
    </div>
  );
}

const sections = (ids: readonly string[]): Panel =>
  function InspectorSections() {
    const { page } = useDockHost();
    return <Inspector page={page} sections={ids} />;
  };

const viewer = Viewer;
const timeline = withComp(withPage(Timeline));
const inspector = withPage(Inspector);
const mixer = withPage(Mixer);
const effects = withPage(EffectLibrary);
const renderQueue = withPage(RenderQueuePanel);

export const CUT_COMPONENTS: Record<string, Panel> = {
  media: Project,
  explorer: Explorer,
  fx: effects,
  markers: withPage(MarkersList),
  deliver: Deliver,
  player: viewer,
  inspector,
  insVideo: sections(["video", "speed"]),
  insAudio: sections(["audio"]),
  insFx: sections(["effects"]),
  insColor: sections(["color"]),
  insMotion: sections(["motion"]),
  insText: sections(["text"]),
  insMask: sections(["masks"]),
  insPanel: sections(["panel"]),
  insGen: sections(["generator"]),
  insCtrl: sections(["ctrl"]),
  timeline,
  mixer,
  renderQueue,
};

export const AE_COMPONENTS: Record<string, Panel> = {
  project: Project,
  effectControls: sections(["effects"]),
  composition: viewer,
  layer: withPage(LayerPanel),
  footage: withPage(FootagePanel),
  info: withPage(InfoPanel),
  audio: mixer,
  preview: withPage(PreviewPanel),
  effects,
  align: withPage(AlignPanel),
  character: sections(["text:character"]),
  paragraph: sections(["text:paragraph"]),
  properties: sections(["video", "speed"]),
  timeline,
  renderQueue,
};

/** The tab names the editor's older checks find panels by. */
export const SIDE_TAB_OF: Readonly<Record<string, string>> = {
  media: "project",
  project: "project",
  markers: "markers",
  mixer: "mixer",
  audio: "mixer",
  preview: "preview",
  align: "align",
  info: "info",
  layer: "layer",
  footage: "footage",
};
