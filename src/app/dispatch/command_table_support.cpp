// The support commands: the correspondence and the ticket actions wait on
// the network, the file preview also on the cache folder, so they answer
// from the blocking pool; the file save asks the save dialog first.
#include <optional>
#include <utility>
#include <vector>

#include "app/desktop/support_save.h"
#include "app/dispatch/command_table_parts.h"
#include "support/support_commands.h"
#include "support/support_files.h"

namespace qn::app {

void add_support_commands(CommandTable& table) {
    using namespace support;
    table.add(copying_task<SupportSendArgs, SupportSendResult>(
        "support_send", [](SupportSendArgs a) { return support::support_send(std::move(a)); }));
    table.add(copying_task<SupportReplyArgs, SupportReplyResult>(
        "support_reply", [](SupportReplyArgs a) { return support::support_reply(std::move(a)); }));
    table.add(copying_task<NoArgs, std::vector<InboxMessage>>("support_inbox", [](NoArgs) { return support::support_inbox(); }));
    table.add(copying_task<NoArgs, std::optional<SavedInbox>>(
        "support_inbox_saved", [](NoArgs) -> base::Result<std::optional<SavedInbox>> { return support::support_inbox_saved(); }));
    table.add(copying_task<SupportReactArgs, bool>("support_react", support::support_react));
    table.add(copying_task<SupportMessageArgs, bool>("support_delete", support::support_delete));
    table.add(copying_task<SupportTicketArgs, bool>("support_close", support::support_close));
    table.add(task_command<NoArgs>("support_contacts", [] { return support::support_contacts(); }));
    table.add(copying_task<NoArgs, bool>("account_email_delete", [](NoArgs) { return support::account_email_delete(); }));
    table.add(copying_task<SupportFilePreviewArgs, SupportFilePreview>("support_file_preview", support::support_file_preview));
    table.add(task_command_later<SupportFileSaveArgs, std::optional<SavedSupportFile>>(
        "support_file_save", [](SupportFileSaveArgs args, Completion<std::optional<SavedSupportFile>> done) {
            app::support_file_save(std::move(args), std::move(done));
        }));
}

}  // namespace qn::app
