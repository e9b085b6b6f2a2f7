#pragma once
// The records that go between the program and the review service when
// versions and answers are declared, uploaded and fetched, and the upload
// target as the journal keeps it. Pure: no file, no network, no log.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/json.h"
#include "fb/api/fb_error.h"
#include "fb/store/records.h"

namespace qn::fb {

// A pre-signed upload target for one declared file.
struct Upload {
    std::int64_t file_id = 0;
    std::optional<std::uint64_t> index;  // position in the declared list; none: the target's own position
    std::string sha256;                  // as the service recorded it; empty when it names none
    std::string method;
    std::string url;  // pre-signed: never in a log line or a reply
    std::map<std::string, base::json::Value> headers;
    std::int64_t expires_at = 0;  // 0: no expiry stated
};

// The reply to declaring a version or a re-upload.
struct VersionCreated {
    std::int64_t version_id = 0;
    std::int64_t n = 0;
    std::vector<Upload> uploads;
};

// The reply to declaring an answer.
struct AnswerCreated {
    std::int64_t answer_id = 0;
    std::vector<Upload> uploads;
};

// One downloadable file of a version or answer.
struct RemoteFile {
    std::int64_t file_id = 0;
    std::string name;
    std::string mime;
    std::string role;
    std::optional<std::string> item_id;
    std::optional<std::string> group_id;
    std::uint64_t size = 0;
    std::string sha256;
    std::string url;
    std::int64_t expires_at = 0;
};

// The file listing of a version or answer.
struct Files {
    std::vector<RemoteFile> files;
    base::json::Value layout;  // handed on to the download unchanged; null when missing
};

// One entry of the files a declaration sends.
struct DeclFile {
    std::string name;
    std::string mime;
    std::uint64_t size = 0;
    std::string sha256;
    std::string role;
    std::optional<std::string> item_id;
    std::optional<std::string> group_id;
};

// Replies of the service, already parsed. Each record is an object (exact
// keys, unknown ones skipped) or an array of its fields in order; ids and
// times only as JSON integers within their range (1.0 is refused). Any
// fault at any depth fails the whole reply; the reply readers then give
// "net:parse" with http 200, an empty message and data null.
FbResult<VersionCreated> de_version_created(const base::json::Value& reply);
FbResult<AnswerCreated> de_answer_created(const base::json::Value& reply);
FbResult<Files> de_files_reply(const base::json::Value& reply);
// One target (a renewal's whole reply); the reason of a refusal, no code.
base::Result<Upload> de_upload(const base::json::Value& value);
base::Result<std::vector<Upload>> de_upload_list(const base::json::Value& value);
// The value of a listing's `files`.
base::Result<std::vector<RemoteFile>> de_remote_file(const base::json::Value& files);

// The journal's `up` of a source file, on the store's tree: every field has
// a default, null is refused everywhere, and a key given twice fails the
// read (and with it the journal).
base::Result<UpFile> de_upload_journal(const base::json::Record& node);

// A target's headers as the journal keeps them: in byte order of the names,
// a string value as it is, any other value as its compact JSON text.
std::vector<std::pair<std::string, std::string>> upload_headers_list(
    const std::map<std::string, base::json::Value>& headers);
// The journal's target for `upload`: its address, expiry and headers under
// `file_id` (a renewal keeps the id of the file it renewed), not done, not to renew.
UpFile up_file_from(const Upload& upload, std::int64_t file_id);

// Gives each of `files` its target from a declaration reply. The k-th
// target is for the file at its `index`, or at k when it names none; a
// position past the files or claimed twice, a count that differs, or a
// named SHA-256 that is not the file's (letter case aside) fails with
// "upload_mismatch" and leaves every file as it was.
FbResult<void> fit_upload_targets(std::vector<UpSrc>& files, const std::vector<Upload>& targets);

// The declaration's `files`: one object per entry, keys in byte order, all
// seven always there (an absent item or group as null).
base::json::Value ser_decl_files(const std::vector<DeclFile>& files);

}  // namespace qn::fb
