/*
 * Brings one model file from the network to its final name. source_of settles the address, digest
 * and size, the download goes into a ".part" file, judge decides what its outcome means for that
 * file, and place checks the digest and unpacks or renames. The final name is filled only by a
 * rename at the very end, so an interrupted run leaves its data under ".part" or ".unz".
 * finish_model_asset enters the same path after the download, for a partial file that is already
 * complete. The short error codes such as "dl:cut" are read by the installer to decide on a retry.
 */
#include "models/model_fetch.h"

#include <system_error>

#include <fmt/core.h>

#include "base/text.h"
#include "models/model_files.h"
#include "net/http_client.h"
#include "net/netlog.h"
#include "net/unpack.h"

namespace qn::models {
namespace {

namespace fs = std::filesystem;

// The values actually in force for one fetch, after the mirror's record has been laid over the
// catalogue's. An empty digest or a size of 0 means that the check is skipped.
struct Source {
    std::string url;
    std::string sha256;
    std::uint64_t size = 0;
};

// A mirror always replaces the address, but its digest and size only when it has them. With 500
// bytes in the catalogue and 0 in the mirror's record, 500 stays the expected size.
Source source_of(const ModelFetch& fetch) {
    Source source{fetch.asset.url, fetch.asset.sha256, fetch.asset.download_size};
    if (!fetch.mirror) return source;
    source.url = fetch.mirror->url;
    if (!base::text::trim_unicode(fetch.mirror->sha256).empty()) source.sha256 = fetch.mirror->sha256;
    if (fetch.mirror->size != 0) source.size = fetch.mirror->size;
    return source;
}

fs::path with_suffix(const fs::path& path, std::string_view suffix) {
    fs::path out = path;
    out += std::string(suffix);
    return out;
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

base::Result<void> move_into_place(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::rename(from, to, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    return {};
}

// The download's outcome judged in order; the partial file kept or removed as each case needs.
base::Result<void> judge(const ModelFetch& fetch, const fs::path& part, const Source& source,
                         const std::expected<net::DlDone, net::DlError>& done) {
    const std::string& name = fetch.asset.name;
    if (!done) {
        const auto& error = done.error();
        // This wording is one of the installer's final markers, so a refusal for lack of access is
        // not retried.
        if (error.kind == net::DlError::Kind::http && (error.status == 401 || error.status == 403)) {
            return base::fail(fmt::format("Источник закрыт доступом ({}). «{}» требует принять условия и получить "
                                          "токен: {}",
                                          error.status, fetch.model.label, fetch.model.manual_url));
        }
        return base::fail(net::dl_error_text(error));
    }
    // Removed, so that the next attempt does not resume from an empty file.
    if (done->received == 0) {
        remove_quietly(part);
        net::netlog_push(fmt::format("{}: сервер прислал пустой ответ", name));
        return base::fail("dl:empty");
    }
    // Has to come before the size check: a download cut at 300 of 1000 bytes keeps its partial
    // file and resumes, whereas the check below would delete those 300 bytes.
    if (done->received < done->total) {
        net::netlog_push(fmt::format("{}: сервер оборвал на {} из {} байт — докачается", name, done->received,
                                     done->total));
        return base::fail("dl:cut");
    }
    // The server considers the file complete, yet it is not the expected one. Resuming cannot mend
    // that, so the partial file goes.
    if (source.size != 0 && done->received != source.size) {
        remove_quietly(part);
        net::netlog_push(fmt::format("{}: сервер отдал {} байт вместо {}", name, done->received, source.size));
        return base::fail("dl:size");
    }
    return {};
}

base::Result<void> take_member(const ModelFetch& fetch, const Source& source, const fs::path& part,
                               const fs::path& work) {
    const std::string& name = fetch.asset.name;
    const std::string& member = fetch.asset.member;
    // The address in force picks the unpacker, so a mirror may offer another kind of archive than
    // the catalogue. An address ending in ".tgz" goes to tar; anything else is opened as a zip.
    if (is_tar_gz_name(source.url)) {
        if (auto taken = untar_member(part, member, work); !taken) {
            return base::fail(fmt::format("{}: {}", name, taken.error().message));
        }
        return {};
    }
    auto taken = net::unzip_member(part, member, work);
    if (taken) return {};
    switch (taken.error().kind) {
        case net::UnzipMemberError::Kind::unreadable:
            return base::fail(fmt::format("{}: архив не читается ({})", name, taken.error().text));
        case net::UnzipMemberError::Kind::missing:
            return base::fail(fmt::format("{}: в архиве нет «{}»", name, member));
        case net::UnzipMemberError::Kind::io:
            break;
    }
    return base::fail(taken.error().text);
}

fs::path final_file_of(const ModelFetch& fetch) { return fetch.folder / fs::path(fetch.asset.name); }
fs::path part_file(const ModelFetch& fetch) { return asset_part_path(fetch.folder, fetch.asset); }

// A complete partial file: the digest checked, then the file itself or its
// package member moved to the final name.
base::Result<void> place(const ModelFetch& fetch, const ModelFetchReport& report, const Source& source,
                         const fs::path& part) {
    // The digest covers the downloaded file, that is, the whole package and not the member inside
    // it. It is checked before unpacking, and a failed check deletes the file so that no later
    // attempt resumes from it.
    if (auto verified = verify_download_sha256(part, source.sha256, fetch.asset.name); !verified) {
        remove_quietly(part);
        return verified;
    }
    const fs::path final_file = final_file_of(fetch);
    if (fetch.asset.member.empty()) {
        if (auto moved = move_into_place(part, final_file); !moved) return moved;
    } else {
        // The member is unpacked beside its destination, so the last step is a rename within one
        // folder and a half-written file never carries the final name.
        const fs::path work = with_suffix(final_file, ".unz");
        // The package stays on disk when unpacking fails, so a later call can finish from it
        // without downloading it again.
        if (auto taken = take_member(fetch, source, part, work); !taken) return taken;
        remove_quietly(part);
        if (auto moved = move_into_place(work, final_file); !moved) return moved;
    }
    if (report.placed) report.placed();
    return {};
}

}  // namespace

fs::path asset_part_path(const fs::path& folder, const ModelAsset& asset) {
    return with_suffix(folder / fs::path(asset.name), ".part");
}

base::Result<void> fetch_model_asset(const ModelFetch& fetch, const ModelFetchReport& report,
                                     const net::DlOptions& options) {
    const Source source = source_of(fetch);
    const fs::path part = part_file(fetch);
    std::error_code ec;
    // The parent of the partial file, not just the model's folder, because an asset name may
    // contain a subfolder such as "vae/".
    fs::create_directories(part.parent_path(), ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));

    net::HttpRequest request;
    request.url = source.url;
    request.client = net::client_for_url(source.url);
    const std::string token(fetch.token ? base::text::trim_unicode(*fetch.token) : std::string_view());
    // The token belongs to the asset's own host; a mirror never sees it.
    if (!token.empty() && !fetch.mirror) request.headers.emplace_back("Authorization", "Bearer " + token);

    const auto done = net::download_resumable(std::move(request), part, fetch.asset.name, report.bytes, options);
    if (auto judged = judge(fetch, part, source, done); !judged) return judged;
    return place(fetch, report, source, part);
}

base::Result<void> finish_model_asset(const ModelFetch& fetch, const ModelFetchReport& report) {
    const Source source = source_of(fetch);
    const fs::path part = part_file(fetch);
    std::error_code ec;
    // A missing or unreadable partial file ends here with the system's error, and nothing is
    // deleted.
    const std::uint64_t have = fs::file_size(part, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    // With 100 bytes expected, a file of 120 is deleted and reported as "dl:size". An expected
    // size of 0 leaves the decision to the digest.
    if (source.size != 0 && have != source.size) {
        remove_quietly(part);
        net::netlog_push(fmt::format("{}: сервер отдал {} байт вместо {}", fetch.asset.name, have, source.size));
        return base::fail("dl:size");
    }
    return place(fetch, report, source, part);
}

}  // namespace qn::models
