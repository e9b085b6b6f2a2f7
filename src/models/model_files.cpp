/*
 * Checks downloaded files against their digest and takes single members out of gzip tar archives.
 * The two jobs are independent and share no state. Unpacking goes through a temporary folder next
 * to the output, which is emptied before use, and the member is examined there before it replaces
 * the output.
 */
#include "models/model_files.h"

#include <system_error>

#include <fmt/core.h>

#include "base/file_read.h"
#include "base/text.h"
#include "net/netlog.h"
#include "net/sha256.h"
#include "net/unpack.h"

namespace qn::models {
namespace {

namespace fs = std::filesystem;

void remove_tree(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

std::string_view first16(std::string_view text) { return base::text::cut_chars(text, 16); }

}  // namespace

base::Result<void> verify_download_sha256(const fs::path& file, std::string_view expected, std::string_view label) {
    if (expected.empty()) return {};
    auto digest = net::sha256_file(file);
    if (!digest) {
        return base::fail(fmt::format("Скачанный файл «{}» не удалось проверить на целостность ({}). Нажмите "
                                      "«Установить» ещё раз — файл скачается заново.",
                                      label, digest.error().message));
    }
    // An exact comparison of text, so the caller must pass the expected digest trimmed and in
    // lower case; the installer does this beforehand. The "dl:sum" code returned on a mismatch is
    // not among the installer's final markers, which makes it retryable.
    if (*digest == expected) return {};
    net::netlog_push(fmt::format("{}: контрольная сумма не сошлась (получено {}…, ожидалось {}…) — файл убран, "
                                 "качается заново",
                                 label, first16(*digest), first16(expected)));
    return base::fail(fmt::format("dl:sum:{}", label));
}

bool is_tar_gz_name(std::string_view name) {
    const std::string lower = base::text::lowercase_ascii(name);
    return lower.ends_with(".tgz") || lower.ends_with(".tar.gz");
}

base::Result<void> untar_member(const fs::path& archive, std::string_view member, const fs::path& output) {
    // Only a name inside the work folder can be the member.
    if (!net::safe_relative_name(member)) return base::fail(fmt::format("в архиве нет «{}» или tar отказал (exit code: 2)", member));
    // Only the last extension is replaced: "libonnxruntime.so.1.unz" gives the folder
    // "libonnxruntime.so.1.untar". Clearing it first keeps leftovers of an interrupted run from
    // passing as the new member.
    fs::path work = output;
    work.replace_extension("untar");
    remove_tree(work);
    std::error_code ec;
    fs::create_directories(work, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    auto failed = net::run_tar_extract(archive, work, {std::string(member)}, kUntarLimit);
    if (!failed) return std::unexpected(failed.error());
    // Two levels of failure: the outer error was returned above, while a value in here is the text
    // of a refusal by tar itself.
    if (*failed) {
        remove_tree(work);
        return base::fail(fmt::format("в архиве нет «{}» или tar отказал ({})", member, **failed));
    }
    const fs::path extracted = work / fs::path(std::string(member));
    // A link or a folder in the member's place is refused like an empty member.
    auto info = base::file_read::link_info(extracted);
    if (!info || info->kind != base::file_read::FileKind::regular || info->size == 0) {
        remove_tree(work);
        return base::fail(fmt::format("«{}» из архива пуст", member));
    }
    fs::remove(output, ec);
    ec.clear();
    // The rename avoids a second copy of a large file; copying is the fallback when the system
    // refuses it.
    fs::rename(extracted, output, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(extracted, output, fs::copy_options::overwrite_existing, ec);
        if (ec) {
            remove_tree(work);
            return std::unexpected(base::os_error(ec.value()));
        }
    }
    remove_tree(work);
    return {};
}

}  // namespace qn::models
