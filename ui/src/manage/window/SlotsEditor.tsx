// The work slots of a task that does not repeat: a row per slot and "+".
import { shortDayMonth, todayKey } from "../../core/days";
import { slotsTotalMinutes } from "../../core/model/slotEdits";
import type { SlotRecord } from "../../core/model/slots";
import type { Rec } from "../../core/model/types";
import { t } from "../../core/texts";
import { DatePicker, TimePicker } from "../../frame";
import { addSlotPatch, dropSlotPatch, slotDatePatch, slotEndPatch, slotStartPatch } from "./taskWindowModel";

export function SlotsEditor({ task, slots, onChange }: { task: Rec; slots: readonly SlotRecord[]; onChange(patch: Rec): void }) {
  const total = slotsTotalMinutes(task);
  return (
    <div className="qm-slots" data-slots={slots.length}>
      <div className="qm-slots__head">
        {total > 0 && <span data-slot-sum>{t("slot.sum", { v0: t("slot.hm", { v0: Math.floor(total / 60), v1: total % 60 }), v1: slots.length })}</span>}
        <button type="button" className="qm-btn qm-btn--ghost" data-slot-add title={t("slot.add")} onClick={() => onChange(addSlotPatch(task, todayKey()))}>
          {t("slot.add")}
        </button>
      </div>
      {slots.length === 0 && <p className="qm-note">{t("slot.empty")}</p>}
      {slots.map((s) => (
        <div key={s.id} className="qm-slot" data-slot-id={s.id}>
          <DatePicker value={s.date} allowClear={false} portal bare onChange={(d) => d && onChange(slotDatePatch(task, s, d))} />
          {s.endDate && <span className="qm-dim">→ {shortDayMonth(s.endDate)}</span>}
          <span className="qm-dim">·</span>
          <TimePicker value={s.startMin} bare onChange={(v) => onChange(slotStartPatch(task, s, v))} />
          <span className="qm-dim">–</span>
          <TimePicker value={s.endMin} bare allowClear={false} onChange={(v) => v !== null && onChange(slotEndPatch(task, s, v))} />
          <button type="button" className="qm-icon-btn" data-slot-drop title={t("slot.drop")} onClick={() => onChange(dropSlotPatch(task, s))}>
            ✕
          </button>
        </div>
      ))}
    </div>
  );
}
