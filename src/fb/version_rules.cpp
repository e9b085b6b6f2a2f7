/*
 * Reads the two send requests from JSON and holds the rules a version's files must meet. Each
 * file's role text is classified once and paired with its size; the kind check looks at the roles
 * alone, the limit check at both. A broken limit comes back as a plain record with the code, the
 * limit and the measured value, which limit_error turns into the error for the caller.
 */
#include "fb/version_rules.h"

#include <map>

#include "fb/request_read.h"
#include "fb/staging.h"

namespace qn::fb {

namespace json = base::json;

namespace {

std::vector<SendFile> read_files(RequestFields& fields) {
    return fields.list<SendFile>("files", [](const json::Value& v, std::string where) {
        return SendFile::read(v, std::move(where));
    });
}

}  // namespace

// The field readers return plain values even when a field is bad; the problem is held in `fields`,
// and finish decides whether the request or an error comes out. Every field must therefore be read
// before finish.
base::Result<SendVersion> SendVersion::from_json(const json::Value& value) {
    RequestFields fields(value, {});
    SendVersion req;
    req.session = fields.text("session");
    req.link_id = fields.i64("link_id");
    req.title = fields.text("title");
    req.kind = fields.text("kind");
    req.files = read_files(fields);
    req.thread_id = fields.opt_i64("thread_id");
    req.layout = fields.any("layout");
    req.new_thread = fields.flag("new_thread");
    req.source = fields.opt_text("source");
    // An absent prep stays unset. A bad one is noted under its field name and reading goes on, so
    // it is reported the same way as the other fields.
    if (const json::Value* prep = fields.find("prep")) {
        if (auto read = de_prep_req(*prep)) {
            req.prep = std::move(*read);
        } else {
            fields.fail("prep", read.error());
        }
    }
    req.preset = fields.opt_text("preset");
    return fields.finish(std::move(req));
}

base::Result<SendAnswer> SendAnswer::from_json(const json::Value& value) {
    RequestFields fields(value, {});
    SendAnswer req;
    req.version_id = fields.i64("version_id");
    req.thread_id = fields.i64("thread_id");
    req.files = read_files(fields);
    req.addition = fields.opt_i64("addition");
    req.share_effect_settings = fields.flag_or_null("share_effect_settings");
    return fields.finish(std::move(req));
}

SendRole send_role_of(std::string_view role) {
    if (role == "video") return {SendRole::Kind::video, {}};
    if (role == "image") return {SendRole::Kind::image, {}};
    if (role == "frame_full") return {SendRole::Kind::frame_full, {}};
    // An unknown role is no error here: its text is kept, and the kind check decides whether it
    // may be sent.
    return {SendRole::Kind::other, std::string(role)};
}

// Keeps the order of `files`, so an index found by the limit check points at the same file in both
// lists.
std::vector<std::pair<std::uint64_t, SendRole>> classify_send_roles(const std::vector<UpSrc>& files) {
    std::vector<std::pair<std::uint64_t, SendRole>> out;
    out.reserve(files.size());
    for (const UpSrc& file : files) out.emplace_back(file.size, send_role_of(file.role));
    return out;
}

base::Result<void> check_kind_files(std::string_view kind, const std::vector<SendRole>& roles) {
    auto all = [&](auto fits) {
        // An empty list fits no kind; without this line the loop would accept it.
        if (roles.empty()) return false;
        for (const SendRole& role : roles) {
            if (!fits(role)) return false;
        }
        return true;
    };
    // Stays false for a kind not named below, so unknown kinds are refused.
    bool fits = false;
    if (kind == "images") {
        fits = all([](const SendRole& r) { return r.kind == SendRole::Kind::image; });
    } else if (kind == "video") {
        // Exactly one video: two videos, or a video with an image beside it, do not match.
        fits = roles.size() == 1 && roles.front().kind == SendRole::Kind::video;
    } else if (kind == "frame") {
        fits = all([](const SendRole& r) { return r.counts_as_image(); });
    }
    if (!fits) return base::fail(std::string(kKindMismatch));
    return {};
}

std::optional<LimitBreach> check_file_limits(const std::vector<std::pair<std::uint64_t, SendRole>>& files,
                                             const Limits& limits, Preset preset) {
    std::uint64_t images = 0;
    for (const auto& [size, role] : files) images += role.counts_as_image() ? 1 : 0;
    // The count is checked before any size. With images_max 20, 20 images pass and 21 give a
    // breach with limit 20, measured 21 and index 0, which names no particular file.
    if (limits.images_max && images > *limits.images_max) {
        return LimitBreach{kTooManyImages, *limits.images_max, images, 0};
    }
    for (std::size_t k = 0; k < files.size(); ++k) {
        const auto& [size, role] = files[k];
        std::optional<std::uint64_t> limit;
        if (role.kind == SendRole::Kind::video) {
            // The high preset uses its own limit alone; when that is unset, the standard one does
            // not stand in for it.
            limit = preset == Preset::high ? limits.video_bytes_high : limits.video_bytes;
        } else if (role.counts_as_image()) {
            limit = limits.image_bytes;
        }
        // A size equal to the limit passes, and a role without a limit is not measured. The first
        // file over its limit ends the search and its index is reported.
        if (limit && size > *limit) return LimitBreach{kTooLarge, *limit, size, k};
    }
    return std::nullopt;
}

std::optional<Preset> parse_preset(const std::optional<std::string>& preset) {
    // Absent, empty and "standard" mean the same. Other spellings, such as "High", give no preset,
    // which the caller must treat as an error.
    if (!preset || preset->empty() || *preset == "standard") return Preset::standard;
    if (*preset == "high") return Preset::high;
    return std::nullopt;
}

bool frame_files_ok(const std::vector<SendFile>& files) {
    if (files.empty()) return false;
    std::map<std::string, std::size_t> fulls;  // group id → its "frame_full" files
    for (const SendFile& file : files) {
        if (file.role != "frame_full" && file.role != "image") return false;
        if (!file.group_id || file.group_id->empty()) return false;
        // Creates the group's entry at 0 even for a plain "image", so a group that never gets its
        // full frame is caught below. Group a with a full frame and an image counts 1 and passes;
        // group b with just an image counts 0 and fails the whole list.
        std::size_t& count = fulls[*file.group_id];
        if (file.role == "frame_full") {
            // A full frame carries the group's own id as its item id, which ties the group to that
            // file.
            if (!file.item_id || *file.item_id != *file.group_id) return false;
            ++count;
        }
    }
    for (const auto& [group, count] : fulls) {
        if (count != 1) return false;
    }
    return true;
}

// The output path depends on the store and the job id, so the id must be final before this is
// called.
Prep make_job_prep(const std::filesystem::path& store, std::string_view job_id, const PrepReq& request) {
    return prep_from_request(request, review_tmp_path(store, job_id).string());
}

FbError limit_error(const LimitBreach& breach) {
    FbError error = fb_error(breach.code);
    // For too many images both values are counts, not bytes: 21 images against 20 give limit_bytes
    // 20 and size_bytes 21.
    error.data = json::Value{{"limit_bytes", breach.limit}, {"size_bytes", breach.measured}};
    return error;
}

}  // namespace qn::fb
