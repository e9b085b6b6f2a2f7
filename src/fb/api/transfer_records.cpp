/*
 * Turns the service's parsed replies and the journal's stored targets into typed records, and
 * builds the file list a declaration sends. Each record read here has a table pairing member names
 * with setters, which store_io::read_record applies; the list readers repeat that for their
 * elements. The readers of whole declaration and listing replies go through or_unreadable, which
 * swaps the reason for one fixed error, while the other de_ functions keep the reason. After a
 * declaration, fit_upload_targets checks the targets against the local files and then has
 * up_file_from put each into its journal form.
 */
#include "fb/api/transfer_records.h"

#include <array>

#include "base/text.h"
#include "fb/api/record_read.h"

namespace qn::fb {

namespace json = base::json;
using api_read::assign;
using store_io::Member;
using store_io::Node;

namespace {

// The status matters: transient_failure accepts a "net:" code only when http is 0, so a reply that
// arrived but cannot be read is not counted as worth trying again.
FbError unreadable_reply() {
    FbError error = fb_error("net:parse");
    error.http = 200;
    return error;
}

// The reader's reason is dropped here, so the caller gets the same error whichever member was at
// fault.
template <class T>
FbResult<T> or_unreadable(base::Result<T> read) {
    if (!read) return std::unexpected(unreadable_reply());
    return std::move(*read);
}

// Values stay as JSON because a header need not come as a string; upload_headers_list turns them
// into text later. If a name is met twice, the later value replaces the earlier one.
base::Result<std::map<std::string, json::Value>> upload_header_object(const Node& node) {
    if (!node.is_object()) return std::unexpected(store_io::wrong_type(node, "a map"));
    std::map<std::string, json::Value> out;
    for (const auto& [name, value] : node.items()) out.insert_or_assign(name, store_io::value(value));
    return out;
}

// The journal holds headers as a list of two-element arrays, such as [["Content-Type",
// "video/mp4"]], where the service sends an object. Both elements must be text, and an array of
// one or three elements is refused with its actual length in the error. Pairs are kept as a list,
// so nothing here sorts them or merges equal names.
base::Result<std::vector<std::pair<std::string, std::string>>> journal_header_pairs(const Node& node) {
    return store_io::read_list<std::pair<std::string, std::string>>(
        node, [](const Node& pair) -> base::Result<std::pair<std::string, std::string>> {
            if (!pair.is_array()) return std::unexpected(store_io::wrong_type(pair, "a header pair"));
            if (pair.size() != 2) return std::unexpected(json::invalid_length(pair.size(), "a header pair"));
            auto name = store_io::text(pair[0]);
            if (!name) return std::unexpected(name.error());
            auto value = store_io::text(pair[1]);
            if (!value) return std::unexpected(value.error());
            return std::pair{std::move(*name), std::move(*value)};
        });
}

// ---- Upload and the journal's UpFile ----------------------------------------

constexpr std::array<Member<Upload>, 7> kUpload{{
    {"file_id", true, [](const Node& n, Upload& u) { return assign(u.file_id, store_io::i64(n)); }},
    {"index", false, [](const Node& n, Upload& u) { return assign(u.index, api_read::opt_u64(n)); }},
    {"sha256", false, [](const Node& n, Upload& u) { return assign(u.sha256, store_io::text(n)); }},
    {"method", false, [](const Node& n, Upload& u) { return assign(u.method, store_io::text(n)); }},
    {"url", true, [](const Node& n, Upload& u) { return assign(u.url, store_io::text(n)); }},
    {"headers", false, [](const Node& n, Upload& u) { return assign(u.headers, upload_header_object(n)); }},
    {"expires_at", false, [](const Node& n, Upload& u) { return assign(u.expires_at, store_io::i64(n)); }},
}};

base::Result<Upload> read_upload(const Node& node) { return store_io::read_record(node, kUpload, "struct Upload"); }

base::Result<std::vector<Upload>> read_upload_list(const Node& node) { return store_io::read_list<Upload>(node, read_upload); }

// No member is marked true, unlike file_id and url in the table for Upload. The headers member
// reads the list of pairs that up_file_from fills, not the object form of the service.
constexpr std::array<Member<UpFile>, 6> kUpFile{{
    {"file_id", false, [](const Node& n, UpFile& u) { return assign(u.file_id, store_io::i64(n)); }},
    {"url", false, [](const Node& n, UpFile& u) { return assign(u.url, store_io::text(n)); }},
    {"headers", false, [](const Node& n, UpFile& u) { return assign(u.headers, journal_header_pairs(n)); }},
    {"expires_at", false, [](const Node& n, UpFile& u) { return assign(u.expires_at, store_io::i64(n)); }},
    {"done", false, [](const Node& n, UpFile& u) { return assign(u.done, store_io::boolean(n)); }},
    {"renew", false, [](const Node& n, UpFile& u) { return assign(u.renew, store_io::boolean(n)); }},
}};

// ---- Declaration replies and listings ---------------------------------------

constexpr std::array<Member<VersionCreated>, 3> kVersionCreated{{
    {"version_id", true, [](const Node& n, VersionCreated& v) { return assign(v.version_id, store_io::i64(n)); }},
    {"n", false, [](const Node& n, VersionCreated& v) { return assign(v.n, store_io::i64(n)); }},
    {"uploads", false, [](const Node& n, VersionCreated& v) { return assign(v.uploads, read_upload_list(n)); }},
}};

constexpr std::array<Member<AnswerCreated>, 2> kAnswerCreated{{
    {"answer_id", true, [](const Node& n, AnswerCreated& a) { return assign(a.answer_id, store_io::i64(n)); }},
    {"uploads", false, [](const Node& n, AnswerCreated& a) { return assign(a.uploads, read_upload_list(n)); }},
}};

constexpr std::array<Member<RemoteFile>, 10> kRemoteFile{{
    {"file_id", true, [](const Node& n, RemoteFile& f) { return assign(f.file_id, store_io::i64(n)); }},
    {"name", false, [](const Node& n, RemoteFile& f) { return assign(f.name, store_io::text(n)); }},
    {"mime", false, [](const Node& n, RemoteFile& f) { return assign(f.mime, store_io::text(n)); }},
    {"role", false, [](const Node& n, RemoteFile& f) { return assign(f.role, store_io::text(n)); }},
    {"item_id", false, [](const Node& n, RemoteFile& f) { return assign(f.item_id, store_io::opt_text(n)); }},
    {"group_id", false, [](const Node& n, RemoteFile& f) { return assign(f.group_id, store_io::opt_text(n)); }},
    {"size", false, [](const Node& n, RemoteFile& f) { return assign(f.size, store_io::u64(n)); }},
    {"sha256", false, [](const Node& n, RemoteFile& f) { return assign(f.sha256, store_io::text(n)); }},
    {"url", false, [](const Node& n, RemoteFile& f) { return assign(f.url, store_io::text(n)); }},
    {"expires_at", false, [](const Node& n, RemoteFile& f) { return assign(f.expires_at, store_io::i64(n)); }},
}};

base::Result<RemoteFile> read_remote_file(const Node& node) {
    return store_io::read_record(node, kRemoteFile, "struct RemoteFile");
}

base::Result<std::vector<RemoteFile>> read_remote_file_list(const Node& node) {
    return store_io::read_list<RemoteFile>(node, read_remote_file);
}

// The layout is taken as raw JSON with no check of its shape. store_io::value gives a plain value
// that cannot be refused, so it is wrapped in a Result to fit assign.
constexpr std::array<Member<Files>, 2> kFiles{{
    {"files", false, [](const Node& n, Files& f) { return assign(f.files, read_remote_file_list(n)); }},
    {"layout", false, [](const Node& n, Files& f) { return assign(f.layout, base::Result<json::Value>(store_io::value(n))); }},
}};

}  // namespace

FbResult<VersionCreated> de_version_created(const json::Value& reply) {
    return or_unreadable(store_io::read_record(api_read::as_node(reply), kVersionCreated, "struct VersionCreated"));
}

FbResult<AnswerCreated> de_answer_created(const json::Value& reply) {
    return or_unreadable(store_io::read_record(api_read::as_node(reply), kAnswerCreated, "struct AnswerCreated"));
}

FbResult<Files> de_files_reply(const json::Value& reply) {
    return or_unreadable(store_io::read_record(api_read::as_node(reply), kFiles, "struct Files"));
}

base::Result<Upload> de_upload(const json::Value& value) { return read_upload(api_read::as_node(value)); }

base::Result<std::vector<Upload>> de_upload_list(const json::Value& value) { return read_upload_list(api_read::as_node(value)); }

base::Result<std::vector<RemoteFile>> de_remote_file(const json::Value& files) {
    return read_remote_file_list(api_read::as_node(files));
}

base::Result<UpFile> de_upload_journal(const Node& node) { return store_io::read_record(node, kUpFile, "struct UpFile"); }

std::vector<std::pair<std::string, std::string>> upload_headers_list(const std::map<std::string, json::Value>& headers) {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(headers.size());
    for (const auto& [name, value] : headers) {
        // A string is taken bare because json::write would put quotes round it. The number 5
        // becomes the text 5, and true becomes the text true.
        out.emplace_back(name, value.is_string() ? value.get<std::string>() : json::write(value));
    }
    return out;
}

// Only what the journal's form has room for is copied: the method, digest and index of the target
// stay behind. The id comes from the parameter and not from upload.file_id, so the two may differ.
UpFile up_file_from(const Upload& upload, std::int64_t file_id) {
    UpFile out;
    out.file_id = file_id;
    out.url = upload.url;
    out.headers = upload_headers_list(upload.headers);
    out.expires_at = upload.expires_at;
    return out;
}

// Works in two passes: the first checks every target and notes its position, the second writes.
// Since the counts are equal and no position may be claimed twice, a successful first pass means
// that each file has exactly one target. Two empty lists fit and succeed without a change.
FbResult<void> fit_upload_targets(std::vector<UpSrc>& files, const std::vector<Upload>& targets) {
    const auto mismatch = [] { return std::unexpected(fb_error("upload_mismatch")); };
    if (targets.size() != files.size()) return mismatch();
    std::vector<bool> claimed(files.size(), false);
    std::vector<std::size_t> positions;
    positions.reserve(targets.size());
    for (std::size_t k = 0; k < targets.size(); ++k) {
        const Upload& target = targets[k];
        // With three files and targets whose indexes are 2, none and 0, the positions come out as
        // 2, 1 and 0. With indexes 1, none and 0, the second target falls back to position 1,
        // which is already claimed, and the whole call fails.
        const std::uint64_t p = target.index.value_or(k);
        // The range test must come first, because it guards the look into claimed and the access
        // to files below.
        if (p >= files.size() || claimed[p]) return mismatch();
        const std::string& declared = files[p].sha256;
        // A target without a digest is accepted on its position alone. Lengths are compared first,
        // so text is folded to lower case only when the two could be equal.
        if (!target.sha256.empty() &&
            (target.sha256.size() != declared.size() ||
             base::text::lowercase_ascii(target.sha256) != base::text::lowercase_ascii(declared))) {
            return mismatch();
        }
        claimed[p] = true;
        positions.push_back(static_cast<std::size_t>(p));
    }
    // Only once every target fits does any file change.
    for (std::size_t k = 0; k < targets.size(); ++k) {
        files[positions[k]].up = up_file_from(targets[k], targets[k].file_id);
    }
    return {};
}

json::Value ser_decl_files(const std::vector<DeclFile>& files) {
    auto opt_text = [](const std::optional<std::string>& text) { return text ? json::Value(*text) : json::Value(nullptr); };
    json::Value out = json::Value::array();
    for (const DeclFile& file : files) {
        // A free object: the writer puts its keys in byte order.
        out.push_back(json::Value{
            {"name", file.name},
            {"mime", file.mime},
            {"size", file.size},
            {"sha256", file.sha256},
            {"role", file.role},
            {"item_id", opt_text(file.item_id)},
            {"group_id", opt_text(file.group_id)},
        });
    }
    return out;
}

}  // namespace qn::fb
