#pragma once
// Resumable download of one file into a partial file ("<name>.part") that a
// later attempt continues with a Range request. The partial file is the only
// record of progress; this routine never deletes or renames it.
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

#include "net/http_request.h"

namespace qn::net {

struct DlError {
    enum class Kind { code, http, io };
    Kind kind = Kind::code;
    std::string code;          // kind code: "net:…" or "dl:cancelled"
    std::uint16_t status = 0;  // kind http
    int errnum = 0;            // kind io: the errno value
    std::string io_text;       // kind io: the system's text

    static DlError of_code(std::string code);
    static DlError of_status(unsigned status);
    static DlError of_errno(int errnum);
};

// The code itself; "http:{status}"; "dl:denied" for refused access, else "dl:io:{error}".
std::string dl_error_text(const DlError& error);

struct DlDone {
    std::uint64_t received = 0;  // length of the partial file at the end
    std::uint64_t total = 0;     // start offset + announced length; 0 when none was announced
};

// progress(done, total): done counts from the start of the file. Once per chunk.
using DlProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct DlOptions {
    // No byte for this long ends the attempt with "net:timeout".
    std::chrono::milliseconds stall_limit = std::chrono::seconds(60);
    // The whole request, connecting to the end of the body.
    std::chrono::milliseconds overall = std::chrono::hours(2);
    // Stops the transfer at the next chunk or tick: "dl:cancelled"; the partial file keeps its bytes.
    std::stop_token stop;
};

// Blocking: run it on the blocking pool. `request` is a GET prepared by the
// caller (its client from client_for_url, its own headers); the routine adds
// the time limit and the Range header.
std::expected<DlDone, DlError> download_resumable(HttpRequest request, const std::filesystem::path& part,
                                                  std::string_view label, const DlProgress& progress,
                                                  const DlOptions& options = {});

// What the caller expects of the finished file.
struct DlExpect {
    std::uint64_t size = 0;  // 0: any size
    std::string sha256;      // lower-case hex; empty: not checked
    std::string file_name;   // names the file in "dl:sum:{file_name}"
};

// The checks after a download, in order: nothing received → the partial file
// is deleted, "dl:empty"; fewer bytes than announced → "dl:cut" (kept for
// resuming); another size than expected → deleted, "dl:size"; another digest
// → deleted, "dl:sum:{file name}".
std::expected<void, DlError> check_download(const std::filesystem::path& part, const DlDone& done,
                                            const DlExpect& expect);

}  // namespace qn::net
