// The composer's status: the chat's cost and the context meter.
import type { Ledger } from "../chats";
import type { Budget } from "../prompt";
import { costText, costTip, meterText, meterTip } from "./status";

export function ChatStatus({ cost, budget, modelLabel }: { cost: Ledger | null; budget: Budget | null; modelLabel: string }) {
  const spent = cost ? costText(cost) : null;
  const meter = budget ? meterText(budget) : null;
  if (!spent && !meter) return null;
  return (
    <span className="qn-as-status">
      {spent && cost && (
        <span className="qn-as-cost" title={costTip(cost)} data-assistant-cost>
          {spent}
        </span>
      )}
      {meter && budget && (
        <span className="qn-as-meter" data-level={budget.level} title={meterTip(budget, modelLabel)} data-assistant-meter>
          {meter}
        </span>
      )}
    </span>
  );
}
