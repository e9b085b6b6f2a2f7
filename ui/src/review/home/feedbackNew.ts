// The settings menu's dot of the feedback page: link requests or extension asks wait.
import { useFbSnapshot } from "../client/react";

export function useFeedbackNew(): boolean {
  const snap = useFbSnapshot();
  return snap.requests.length > 0 || snap.extendAsks.length > 0;
}
