// One titled block of the feedback settings, with the dot of new requests.
import type { ReactNode } from "react";
import { t } from "../../core/texts";

export function Block({ id, title, dot, children }: { id: string; title: string; dot?: boolean; children: ReactNode }) {
  return (
    <section className="qs-section qn-fbset" data-fb-settings-block={id}>
      <h3 className="qs-section__title">
        {title}
        {dot && <span className="qs-dot" data-fb-settings-dot="" title={t("fb.set.new_requests")} />}
      </h3>
      {children}
    </section>
  );
}
