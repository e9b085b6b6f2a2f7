// The model manager on the AI pages: all models, the picture models with
// their engine, the effect weights and the upscale weights.
import { ModelManager, type ModelPart } from "../../assistant";
import { t } from "../../core/texts";
import { sendNotification } from "../../frame";
import { ensureModelLicences } from "../legal/legalState";
import { Section, type SectionProps } from "./GeneralSections";

function part(id: ModelPart) {
  return function ModelPartSection({ settings }: SectionProps) {
    const notify = settings.notifyModelDone === false ? null : sendNotification;
    return (
      <Section id={id} title={t(`mm.title.${id}`)}>
        <ModelManager part={id} licences={ensureModelLicences} notify={notify} settings={settings} />
      </Section>
    );
  };
}

export const ModelsSection = part("models");
export const GenModelsSection = part("gen");
export const FxModelsSection = part("fxmodels");
export const UpModelsSection = part("upmodels");
