// The review area's switch, status and notice, and the offline queue with
// its job control and the re-upload and withdrawal of sent versions.
#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/review_rows.h"
#include "fb/frame.h"
#include "fb/queue_control.h"
#include "fb/reupload.h"
#include "fb/review_status.h"

namespace qn::app {

namespace {

using base::json::Value;

// An absent `on` reaches online_reply as an empty optional and so stays distinct from false; a
// plain bool would turn a request without the field into a switch to off.
struct FbOnlineArgs {
    std::optional<bool> on;
    static constexpr auto fields = std::tuple{arg("on", &FbOnlineArgs::on)};
};

struct FbJobArgs {
    std::string job;
    static constexpr auto fields = std::tuple{arg("job", &FbJobArgs::job)};
};

// The number is passed together with `kind`, so an id on its own does not say what to fetch again.
struct FbRedownloadArgs {
    std::string kind;
    std::int64_t id = 0;
    static constexpr auto fields = std::tuple{arg("kind", &FbRedownloadArgs::kind), arg("id", &FbRedownloadArgs::id)};
};

struct FbVersionArgs {
    std::int64_t version_id = 0;
    static constexpr auto fields = std::tuple{arg("versionId", &FbVersionArgs::version_id)};
};

}  // namespace

// The commands up to fb_redownload use review_main, and the last two use review_task. A body that
// starts to wait on the network or on large files belongs with the latter.
void add_review_queue_commands(CommandTable& table) {
    table.add(review_main<FbOnlineArgs, Value>(
        "fb_online", [](const FbOnlineArgs& args) { return fb::online_reply(fb::fb_state(), args.on); }));
    table.add(review_main<NoArgs, Value>("fb_status", [] { return fb::status_reply(fb::fb_state()); }));
    // Answers a bare bool, while the other review_main commands answer a JSON value.
    table.add(review_main<NoArgs, bool>("fb_notice_needed", [] { return fb::notice_needed_reply(fb::fb_state()); }));
    table.add(review_main<NoArgs, Value>("fb_notice_ack", [] { return fb::notice_ack_reply(fb::fb_state()); }));
    table.add(review_main<NoArgs, Value>("fb_queue", [] { return fb::queue_reply(fb::fb_state()); }));
    // Dropping and retrying take the same record, a job named by its string.
    table.add(review_main<FbJobArgs, Value>(
        "fb_job_drop", [](const FbJobArgs& args) { return fb::job_drop(fb::fb_state(), args.job); }));
    table.add(review_main<FbJobArgs, Value>(
        "fb_job_retry", [](const FbJobArgs& args) { return fb::job_retry(fb::fb_state(), args.job); }));
    table.add(review_main<FbRedownloadArgs, Value>("fb_redownload", [](const FbRedownloadArgs& args) {
        return fb::redownload_reply(fb::fb_state(), args.kind, args.id);
    }));
    // The result type is a string here and a JSON value for the withdrawal below, though both are
    // given just the version's id.
    table.add(review_task<FbVersionArgs, std::string>(
        "fb_reupload", [](const FbVersionArgs& args) { return fb::reupload_reply(fb::fb_state(), args.version_id); }));
    table.add(review_task<FbVersionArgs, Value>("fb_version_withdraw", [](const FbVersionArgs& args) {
        return fb::version_withdraw(fb::fb_state(), args.version_id);
    }));
}

}  // namespace qn::app
