// The support e-mail addresses the build names beside the service host.
import { supportApi, type SupportContacts } from "../../core/native/support";

let contacts: SupportContacts = { support: "", docs: "", site: "" };
let asked: Promise<SupportContacts> | null = null;

export const supportContacts = (): SupportContacts => contacts;

export function loadSupportContacts(): Promise<SupportContacts> {
  asked ??= supportApi.contacts().then(
    (c) => (contacts = { support: String(c?.support ?? ""), docs: String(c?.docs ?? ""), site: String(c?.site ?? "") }),
    () => contacts,
  );
  return asked;
}

export function resetSupportContactsForTests(): void {
  contacts = { support: "", docs: "", site: "" };
  asked = null;
}
