#pragma once
// Program packages unpacked flat into a tool folder: of a ZIP or gzip tar
// archive only the ".exe"/".dll" files (or the named programs, with or
// without the shared libraries beside them) are kept, each under its bare
// file name. Links are never followed or created,
// absolute and climbing names are skipped, and tar extracts into a work
// folder inside the destination that is removed afterwards.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>
#include <expected>
#include <functional>

#include "base/error.h"
#include "base/fd.h"

struct zip;
struct zip_file;

namespace qn::net {

// `lower_name` ends with ".exe" or ".dll".
bool keep_program_file(std::string_view lower_name);

// Names ending in ".so" or holding ".so." ("libggml.so", "libllama.so.0").
bool shared_library_name(std::string_view lower_name);

// Without a list: keep_program_file of the lower-cased name; with one: the
// lower-cased name is one of the list's (compared in lower case).
using ProgramNames = std::optional<std::vector<std::string>>;

// What an unpacking keeps of an archive's regular files, judged by their
// file names; links, folders and every other member are skipped.
struct KeepRule {
    KeepRule() = default;
    KeepRule(ProgramNames program_names) : names(std::move(program_names)) {}  // NOLINT: a list reads as its rule

    // The program and the shared libraries beside it, for systems whose
    // programs carry no extension; the program is left executable.
    static KeepRule program_with_libraries(std::string program);

    ProgramNames names;
    bool shared_libraries = false;
};

// A relative path whose ".." parts never climb above the top, with no NUL,
// no root and no drive ("C:").
bool safe_relative_name(std::string_view name);

// Whether the external attributes of a ZIP entry made on a Unix system
// (`opsys`, `attributes` as the archive stores them) mark a symbolic link.
bool zip_attributes_mark_link(std::uint8_t opsys, std::uint32_t attributes);

// The reader's text for a libzip error code.
std::string zip_error_text(int code);

// Bounds of an unpacking. Past kUnpackRatioFreeBytes in all, the declared
// unpacked size may be at most kUnpackMostRatio times the archive's own.
inline constexpr std::uint64_t kUnpackRatioFreeBytes = std::uint64_t{128} << 20;
inline constexpr std::uint64_t kUnpackMostRatio = 100;
// Left free on the disk after an unpacking.
inline constexpr std::uint64_t kUnpackSpareBytes = std::uint64_t{16} << 20;

// Whether `total` declared bytes out of an archive of `packed` bytes (named
// `archive` in the texts) may be unpacked at all: "архив «{}» не распакован:
// ..." for a ratio like a zip bomb's.
base::Result<void> check_unpack_ratio(std::string_view archive, std::uint64_t total, std::uint64_t packed);

// check_unpack_ratio, then whether the folder `dest` has room for the total:
// "архив «{}» не распакован: нужно ..." for too little free space.
base::Result<void> check_unpack_size(std::string_view archive, std::uint64_t total, std::uint64_t packed,
                                     const std::filesystem::path& dest);

// The unpacked size entry `index` of the open archive declares: "архив «{}»:
// у файла «{}» не указан размер" when it declares none.
base::Result<std::uint64_t> declared_zip_size(zip* za, std::uint64_t index, std::string_view archive,
                                              std::string_view member);

// Why the bounded read of a member stopped: the reader's text or the taker's
// error, or (`longer`) a member that holds more than it declares.
struct ZipReadStop {
    base::Error error;
    bool longer = false;
};

// Hands the open entry `member` of `archive` to `take` piece by piece, no
// more than its `declared` size in all: one that unpacks to more stops, the
// excess never taken, with "архив «{}»: файл «{}» больше заявленного
// размера ({} байт)". `take` answers an errno value, 0 when it took the
// piece. The bytes taken.
std::expected<std::uint64_t, ZipReadStop> read_zip_entry(zip_file* entry, std::uint64_t declared,
                                                         std::string_view archive, std::string_view member,
                                                         const std::function<int(std::string_view)>& take);

// read_zip_entry into `out`: the bytes written.
base::Result<std::uint64_t> copy_zip_entry(zip_file* entry, const base::Fd& out, std::uint64_t declared,
                                           std::string_view archive, std::string_view member);

// Bytes as a person reads them: "512 байт", "3,5 МБ", "1,0 ГБ".
std::string size_text(std::uint64_t bytes);

// Writes the accepted members into the existing `dest`; the number written,
// or the first failure's text ("архив не читается ({error})" for an archive
// that cannot be read, the reader's own text such as "CRC error" for a
// damaged member). Members go to temporary files first and into place only
// once every one was read and checked: a failed call leaves `dest` as it was.
base::Result<std::size_t> unzip_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                                        const KeepRule& keep = {});

// Runs the system's tar into `dest`/_untar, moves the accepted regular files
// flat into `dest` (the named ones made executable) and removes the work
// folder. "tar не запустился: {error}",
// "архив не читается (tar: exit code: N)".
base::Result<std::size_t> untar_archive(const std::filesystem::path& archive, const std::filesystem::path& dest,
                                        const KeepRule& keep = {},
                                        std::chrono::milliseconds tar_limit = std::chrono::minutes(30));

// Runs the system's tar: "-xzf", the archive, "-C", `work`, then `members`
// (all when empty), within `limit`. None when tar ended well, else the
// failure ("exit code: N", "time limit"); "tar не запустился: {error}" when
// it could not start.
base::Result<std::optional<std::string>> run_tar_extract(const std::filesystem::path& archive,
                                                         const std::filesystem::path& work,
                                                         const std::vector<std::string>& members,
                                                         std::chrono::milliseconds limit);

// One entry of a ZIP archive, named exactly (letter case counts), copied
// into `target`. A link entry counts as missing.
struct UnzipMemberError {
    enum class Kind { io, unreadable, missing };
    Kind kind = Kind::io;
    std::string text;  // io: the system's text; unreadable: the library's
};
std::expected<void, UnzipMemberError> unzip_member(const std::filesystem::path& archive, std::string_view member,
                                                   const std::filesystem::path& target);

}  // namespace qn::net
