// The processors' modules, built as separate scripts of the interface and
// served from the program's own origin like the workers.
import voiceUrl from "./worklets/voice.worklet.ts?worker&url";
import tapUrl from "./worklets/tap.worklet.ts?worker&url";
import acompUrl from "./worklets/acomp.worklet.ts?worker&url";
import micGainUrl from "./worklets/micGain.worklet.ts?worker&url";
import pcm16Url from "./worklets/pcm16.worklet.ts?worker&url";
import recPcmUrl from "./worklets/recPcm.worklet.ts?worker&url";

export const VOICE_MODULE = voiceUrl;
export const TAP_MODULE = tapUrl;
export const ACOMP_MODULE = acompUrl;
export const MIC_GAIN_MODULE = micGainUrl;
export const PCM16_MODULE = pcm16Url;
export const REC_PCM_MODULE = recPcmUrl;
