// Walkthrough recordings: the recorder, the sound joiner, the side tracks and the recording bar.
export { createWalkthrough, mss, type Walkthrough, type WalkState } from "./walkthrough";
export { RecordControls, useWalkState } from "./RecordControls";
export { RecordBar, recordMarks, type RecordMark, type RecordSeek } from "./RecordBar";
export { walkSources } from "./viewSources";
export { joinSound, measureSound, soundKind } from "./join";
export { pointerKit, playbackKit, viewKit, lookSwitchKit } from "./trackKits";
