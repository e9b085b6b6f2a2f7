/*
 * Announces a queued upload job to the service and records the reply in the journal. The job's
 * label picks the route, the body and the reply reader, so all three must follow the same label.
 * The request goes out without the store lock; afterwards the lock is taken, the journal is loaded
 * afresh and the job is looked up by id. The log entry, and the event for versions, come last and
 * are skipped when the targets do not fit.
 */
#include "fb/api/declaration.h"

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "fb/store/journal.h"
#include "fb/store/store_lock.h"
#include "support/actionlog.h"

namespace qn::fb {
namespace {

using base::json::Value;

// Pairs a path template with the id that fills it. The id is copied from the job as it is, and an
// unset one reaches the path as 0.
struct DeclRoute {
    const char* path_template;
    std::optional<std::int64_t> id;
};

DeclRoute decl_route(const UpJob& job, IdemLabel label) {
    switch (label) {
        case IdemLabel::answer: return {"/v1/fb/versions/{id}/answer", job.version_id};
        case IdemLabel::reupload: return {"/v1/fb/versions/{id}/reupload", job.reupload};
        default: return {"/v1/fb/threads/{id}/versions", job.thread_id};
    }
}

std::string decl_fill_id(std::string_view path_template, std::int64_t id) {
    std::string path(path_template);
    // The 4 is the length of "{id}". With id 7, "/v1/fb/threads/{id}/versions" becomes
    // "/v1/fb/threads/7/versions"; a template without the placeholder comes back unchanged.
    if (const auto at = path.find("{id}"); at != std::string::npos) path.replace(at, 4, std::to_string(id));
    return path;
}

Value decl_version_body(const UpJob& job, bool reupload) {
    std::vector<DeclFile> files;
    files.reserve(job.files.size());
    for (const UpSrc& f : job.files) {
        files.push_back(DeclFile{f.name, f.mime, f.size, f.sha256, f.role, f.item_id, f.group_id});
    }
    Value body{{"files", ser_decl_files(files)}, {"layout", job.layout}};
    // A re-upload leaves the source out even when the job has one, while the preset goes along in
    // both cases.
    if (job.source && !reupload) body["source"] = *job.source;
    if (job.preset) body["preset"] = *job.preset;
    return body;
}

// Answers name no item or group, and carry none of a version's extras.
Value decl_answer_body(const UpJob& job) {
    Value files = Value::array();
    for (const UpSrc& f : job.files) {
        files.push_back(Value{{"name", f.name}, {"mime", f.mime}, {"size", f.size}, {"sha256", f.sha256}, {"role", f.role}});
    }
    Value body{{"files", std::move(files)}, {"share_effect_settings", job.share_effect_settings}};
    if (job.addition) body["addition"] = Value{{"seconds", *job.addition}};
    return body;
}

// One shape for both kinds of reply, so storing needs a single path. Without `n`, the number
// already in the journal's copy is left alone.
struct Declared {
    std::int64_t id = 0;
    std::optional<std::int64_t> n;  // versions only
    std::vector<Upload> uploads;
};

// The label has to be the one the request was built with, since it decides which record the reply
// is read as.
FbResult<Declared> read_decl_reply(const Value& reply, IdemLabel label) {
    if (label == IdemLabel::answer) {
        auto answer = de_answer_created(reply);
        if (!answer) return std::unexpected(std::move(answer.error()));
        return Declared{answer->answer_id, std::nullopt, std::move(answer->uploads)};
    }
    auto version = de_version_created(reply);
    if (!version) return std::unexpected(std::move(version.error()));
    return Declared{version->version_id, version->n, std::move(version->uploads)};
}

// Under the store lock. A failed check still writes the journal back as read.
FbResult<void> store_declaration(const std::filesystem::path& folder, const std::string& id, const Declared& declared) {
    auto guard = lock_review_store();
    // Loaded again instead of relying on the caller's job, because the journal may have changed
    // while the request was under way.
    auto journal = load_journal(folder);
    if (!journal) return {};  // unreadable: nothing to find the job in
    auto stored = std::ranges::find(journal->ups, id, &UpJob::id);
    if (stored == journal->ups.end()) return {};
    auto fitted = declare_mismatch_check(*stored, declared.uploads);
    // The id and number are set only once the targets were accepted, so this step cannot leave a
    // job with a declared id but no targets.
    if (fitted) {
        stored->declared_id = declared.id;
        if (declared.n) stored->n = declared.n;
    }
    static_cast<void>(save_journal(folder, *journal));
    return fitted;
}

}  // namespace

FbRequest declaration_request(const UpJob& job, std::string key) {
    const IdemLabel label = declare_label(job);
    const DeclRoute route = decl_route(job, label);
    FbRequest request;
    request.method = "POST";
    request.path_template = route.path_template;
    request.path = decl_fill_id(route.path_template, route.id.value_or(0));
    request.body = label == IdemLabel::answer ? decl_answer_body(job) : decl_version_body(job, label == IdemLabel::reupload);
    request.idempotency_key = idempotency_key(job.idem, label);
    request.key = std::move(key);
    return request;
}

// Called with the journal's copy of the job, so the targets land there and the job the caller
// holds stays without them.
FbResult<void> declare_mismatch_check(UpJob& stored, const std::vector<Upload>& targets) {
    return fit_upload_targets(stored.files, targets);
}

FbResult<void> declare_upload(const FbContext& context, const UpJob& job, std::stop_token stop) {
    const IdemLabel label = declare_label(job);
    auto reply = fb_api_call(declaration_request(job, context.key), stop);
    if (!reply) return std::unexpected(std::move(reply.error()));
    auto declared = read_decl_reply(*reply, label);
    if (!declared) return std::unexpected(std::move(declared.error()));
    if (auto stored = store_declaration(context.folder, job.id, *declared); !stored) return stored;

    const std::size_t count = job.files.size();
    // Answers end here: they have no running number, and no "version" event is sent for them.
    if (label == IdemLabel::answer) {
        support::actionlog_append("review", "net", "fb.up.declare", fmt::format("answer={} files={}", declared->id, count));
        return {};
    }
    const std::int64_t n = declared->n.value_or(0);
    support::actionlog_append("review", "net", "fb.up.declare",
                              fmt::format("version={} n={} files={}", declared->id, n, count));
    // The context may come without a receiver, and an empty one must not be called.
    if (context.emit) {
        context.emit("version", Value{{"session", job.session},
                                      {"thread_id", job.thread_id.value_or(0)},
                                      {"version_id", declared->id},
                                      {"n", n}});
    }
    return {};
}

}  // namespace qn::fb
