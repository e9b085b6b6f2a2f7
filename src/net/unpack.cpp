/*
 * Unpacks selected files of ZIP and gzipped tar archives flat into one folder, or a single ZIP
 * member to a given path. ZIP entries are read through libzip: their declared sizes are checked
 * first, then each is copied to a temporary file, and the renames come last. Tar archives go
 * through the tar program twice, once to list sizes and once to extract into a work folder, from
 * which the accepted files are moved out. All these routes pass check_unpack_size() before the
 * first member is written, and both whole-archive routes filter names by the same KeepRule.
 */
#include "net/unpack.h"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <deque>
#include <memory>
#include <system_error>

#include <fmt/core.h>

#include "base/file_io.h"
#include "base/file_read.h"
#include "base/process.h"
#include "base/temp_files.h"
#include "base/text.h"

namespace qn::net {
namespace {

namespace fs = std::filesystem;

// `lower` must already be lower-case, as only the rule's names are converted here. A rule without
// names matches nothing, so the default rule never leads to make_executable().
bool named(const std::string& lower, const KeepRule& keep) {
    return keep.names && std::any_of(keep.names->begin(), keep.names->end(),
                                      [&](const std::string& n) { return base::text::lowercase(n) == lower; });
}

std::string lower_name(std::string_view file_name) {
    return base::text::lowercase(base::text::to_valid_utf8(file_name));
}

// The library flag adds to the rule and is tested first. Without names the .exe and .dll test
// decides; with names only a listed one passes, in any case. A rule for "tool" with libraries
// takes "Tool" and "libx.so.1" but not "tool.exe".
bool accepted(std::string_view file_name, const KeepRule& keep) {
    const std::string lower = lower_name(file_name);
    if (keep.shared_libraries && shared_library_name(lower)) return true;
    if (!keep.names) return keep_program_file(lower);
    return named(lower, keep);
}

// Adds the three execute bits and keeps the other bits. An error is dropped, so the file stays
// placed and counted either way.
void make_executable(const fs::path& file) {
    std::error_code ec;
    fs::permissions(file, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add | fs::perm_options::nofollow, ec);
}

// Both slashes separate, so "dir\a.exe" gives "a.exe". A name that ends in a separator gives an
// empty view, which the caller has to handle.
std::string_view last_component(std::string_view name) {
    const auto slash = name.find_last_of("/\\");
    return slash == std::string_view::npos ? name : name.substr(slash + 1);
}

// A link entry is skipped, never written.
bool zip_entry_is_link(zip_t* za, zip_uint64_t index) {
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(za, index, 0, &opsys, &attributes) != 0) return false;
    return zip_attributes_mark_link(opsys, attributes);
}


// Members written under temporary names beside their targets, put into
// place only once the whole archive has been read and checked; whatever was
// not put into place is removed, so a failed unpacking leaves the folder as
// it was.
class StagedMembers {
public:
    StagedMembers() = default;
    // Each object owns its temporary files; a copy would delete or rename the same ones a second
    // time.
    StagedMembers(const StagedMembers&) = delete;
    StagedMembers& operator=(const StagedMembers&) = delete;
    ~StagedMembers() {
        // put_in_place() takes each renamed member off the list, so only temporaries that never
        // reached their target are left to delete here.
        for (const auto& member : members_) base::file_io::remove_file(member.temp);
    }

    // Copies one entry, at most its declared size, to a new temporary file
    // for `target`; the entry's checksum is checked at its end.
    base::Result<void> add(zip_file_t* entry, const fs::path& target, std::uint64_t declared, std::string_view archive,
                           std::string_view member) {
        // The temporary file is made in the target's own folder, which keeps the later rename
        // within one directory; a rename cannot cross file systems.
        auto made = base::temp_files::create_own(target.parent_path(), base::temp_files::random_suffix, 0755);
        if (!made) return std::unexpected(base::os_error(made.error().err));
        // Recorded before the copy starts, so that a copy failing halfway still has its temporary
        // file removed by the destructor.
        members_.push_back(Member{made->path, target});
        if (auto copied = copy_zip_entry(entry, made->fd, declared, archive, member); !copied) {
            return std::unexpected(copied.error());
        }
        return {};
    }

    // In archive order, so a later member of the same name wins.
    base::Result<std::size_t> put_in_place() {
        // All targets are looked at before the first rename. A directory in the way would
        // otherwise stop the loop below after earlier members had already replaced their targets.
        for (const auto& member : members_) {
            auto info = base::file_read::path_info(member.target);
            if (info && info->kind == base::file_read::FileKind::directory) {
                return std::unexpected(base::os_error(EISDIR));
            }
        }
        // Taken now because the loop empties the list. It counts members, so two of the same name
        // count as two although one file remains.
        const std::size_t count = members_.size();
        while (!members_.empty()) {
            if (int err = base::file_io::rename_path(members_.front().temp, members_.front().target); err != 0) {
                return std::unexpected(base::os_error(err));
            }
            // Dropped only after its rename succeeded; a member whose rename failed stays listed
            // and is cleaned up with the rest.
            members_.pop_front();
        }
        return count;
    }

private:
    struct Member {
        fs::path temp;
        fs::path target;
    };

    std::deque<Member> members_;
};

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

// A negative code is printed as unsigned hex, so -1 reads "0xffffffff". Without a code the signal
// number is given, or 0 when that is absent too.
std::string exit_status_text(const base::ExitStatus& status) {
    if (status.code) {
        if (*status.code < 0) return fmt::format("exit code: 0x{:x}", static_cast<unsigned>(*status.code));
        return fmt::format("exit code: {}", *status.code);
    }
    return fmt::format("signal: {}", status.signal.value_or(0));
}

// Moves (or copies) one regular file into place; false when both fail.
bool place_file(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::remove(to, ec);
    fs::rename(from, to, ec);
    if (!ec) return true;
    ec.clear();
    // A rename fails across file systems, where a copy still works. The copy leaves its source
    // behind, which goes when untar_archive() deletes the work folder.
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// Walks the tree with its own stack instead of recursion and drops the folder structure: "a/x.dll"
// and "b/x.dll" both go to "x.dll", the one visited later replaces the other, and both are
// counted. A folder that cannot be opened, or a file that cannot be placed, is passed over.
std::size_t collect_flat(const fs::path& work, const fs::path& dest, const KeepRule& keep) {
    std::size_t placed = 0;
    std::vector<fs::path> stack{work};
    while (!stack.empty()) {
        const fs::path folder = stack.back();
        stack.pop_back();
        std::error_code ec;
        fs::directory_iterator it(folder, ec);
        if (ec) continue;
        for (const auto& entry : it) {
            // Links are neither followed nor moved: a link loop or a link to
            // a file elsewhere never reaches the destination.
            const auto status = entry.symlink_status(ec);
            if (ec) continue;
            if (fs::is_directory(status)) {
                stack.push_back(entry.path());
                continue;
            }
            if (!fs::is_regular_file(status)) continue;
            const std::string name = entry.path().filename().string();
            if (name.empty() || !accepted(name, keep)) continue;
            if (!place_file(entry.path(), dest / name)) continue;
            ++placed;
            // Only files the rule names get the execute bits; libraries accepted through the flag
            // keep the mode they have.
            if (named(lower_name(name), keep)) make_executable(dest / name);
        }
    }
    return placed;
}

// The declared unpacked size of entry `index`.
std::string display_name(const fs::path& archive) { return base::text::to_valid_utf8(archive.filename().string()); }

// The sum of the member sizes tar lists: what extracting writes at most,
// since a tar member's header size is exactly what it holds.
base::Result<std::uint64_t> tar_listed_size(const fs::path& archive, std::chrono::milliseconds limit) {
    // The line callback holds its own share of the counter, so the counter lives as long as any
    // copy of the callback does.
    auto total = std::make_shared<std::atomic<std::uint64_t>>(0);
    base::ProcessSpec spec;
    spec.program = "tar";
    spec.args = {"-tvzf", archive.string(), "--numeric-owner"};
    // "mode uid/gid size date time name": a device's "major,minor" is no size.
    spec.out = base::OutputMode::lines([total](std::string_view line) {
        std::size_t at = 0;
        // Each turn skips blanks and then one field, so after two turns `at` is on the blank
        // behind the owner. For "-rw-r--r-- 0/0   1234 ..." the field read next is "1234".
        for (int field = 0; field < 2; ++field) {
            at = line.find_first_not_of(' ', at);
            at = at == std::string_view::npos ? at : line.find(' ', at);
        }
        if (at == std::string_view::npos) return;
        at = line.find_first_not_of(' ', at);
        if (at == std::string_view::npos) return;
        std::uint64_t size = 0;
        const auto end = line.find(' ', at);
        const auto field = line.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        // A field that is not a plain number adds nothing to the total. Nineteen digits are the
        // most that fit 64 bits whatever the digits are, so the sum in the next line cannot
        // overflow.
        if (field.empty() || field.find_first_not_of("0123456789") != std::string_view::npos || field.size() > 19) return;
        for (char c : field) size = size * 10 + static_cast<std::uint64_t>(c - '0');
        total->fetch_add(size);
    });
    spec.err = base::OutputMode::collect(std::size_t{64} << 10);
    auto ran = base::run(spec, limit);
    if (!ran) return base::fail("tar не запустился: " + ran.error().message);
    if (!ran->status.success()) {
        return base::fail(fmt::format("архив не читается (tar: {})",
                                      ran->timed_out ? std::string("time limit") : exit_status_text(ran->status)));
    }
    return total->load();
}

}  // namespace

// Divides by 1024 until the value is below 1024 or the last unit is reached, and writes a decimal
// comma: 1536 gives "1,5 КБ", while 1023 stays a whole number of bytes.
std::string size_text(std::uint64_t bytes) {
    constexpr std::uint64_t kKilo = 1024;
    if (bytes < kKilo) return fmt::format("{} байт", bytes);
    const char* units[] = {"КБ", "МБ", "ГБ", "ТБ"};
    double value = static_cast<double>(bytes) / kKilo;
    std::size_t unit = 0;
    while (value >= kKilo && unit + 1 < std::size(units)) {
        value /= kKilo;
        ++unit;
    }
    std::string text = fmt::format("{:.1f} {}", value, units[unit]);
    std::replace(text.begin(), text.end(), '.', ',');
    return text;
}

// Both conditions must hold, so a total up to kUnpackRatioFreeBytes passes at any ratio. The
// division is whole-number, and a `packed` of 0 is taken as 1 to avoid dividing by zero.
base::Result<void> check_unpack_ratio(std::string_view archive, std::uint64_t total, std::uint64_t packed) {
    // A total past the ratio with a tiny archive is what a zip bomb looks like.
    if (total > kUnpackRatioFreeBytes && total / std::max<std::uint64_t>(packed, 1) >= kUnpackMostRatio) {
        return base::fail(fmt::format(
            "архив «{}» не распакован: его содержимое ({}) больше самого архива ({}) в {} раз, так бывает у "
            "архивов-бомб",
            archive, size_text(total), size_text(packed), total / std::max<std::uint64_t>(packed, 1)));
    }
    return {};
}

base::Result<void> check_unpack_size(std::string_view archive, std::uint64_t total, std::uint64_t packed,
                                     const fs::path& dest) {
    if (auto ratio = check_unpack_ratio(archive, total, packed); !ratio) return ratio;
    auto free = base::file_io::available_bytes(dest);
    if (!free) return std::unexpected(base::os_error(free.error()));
    // The first test guards the second: the numbers are unsigned, so with 10 bytes free and 12
    // needed the subtraction would wrap to a huge value and pass. What remains must also cover
    // kUnpackSpareBytes.
    if (total > *free || *free - total < kUnpackSpareBytes) {
        return base::fail(fmt::format("архив «{}» не распакован: нужно {}, а на диске свободно {}", archive,
                                      size_text(total + kUnpackSpareBytes), size_text(*free)));
    }
    return {};
}

base::Result<std::uint64_t> declared_zip_size(zip_t* za, std::uint64_t index, std::string_view archive,
                                              std::string_view member) {
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(za, index, 0, &st) != 0) return base::fail(zip_error_strerror(zip_get_error(za)));
    // libzip marks which fields it filled in; without this flag `st.size` means nothing and could
    // not serve as the limit for copying.
    if (!(st.valid & ZIP_STAT_SIZE)) {
        return base::fail(fmt::format("архив «{}»: у файла «{}» не указан размер", archive, member));
    }
    return st.size;
}

// Passes the entry to `take` in pieces of at most 64 KiB. `take` answers 0 to go on or an errno
// value to stop. The result is the number of bytes really read, which becomes the error case once
// it would exceed `declared`.
std::expected<std::uint64_t, ZipReadStop> read_zip_entry(zip_file* entry, std::uint64_t declared,
                                                         std::string_view archive, std::string_view member,
                                                         const std::function<int(std::string_view)>& take) {
    std::vector<char> buffer(std::size_t{1} << 16);
    std::uint64_t taken = 0;
    while (true) {
        // One byte past what is left is asked for, so a member longer than
        // it says is caught before the excess is taken.
        const std::uint64_t want = std::min<std::uint64_t>(buffer.size(), declared - taken + 1);
        const zip_int64_t n = zip_fread(entry, buffer.data(), want);
        if (n < 0) return std::unexpected(ZipReadStop{base::Error(zip_error_strerror(zip_file_get_error(entry)))});
        if (n == 0) return taken;
        if (static_cast<std::uint64_t>(n) > declared - taken) {
            // Only this stop passes true as its second value, so a caller can tell an entry that
            // is too long from a failed read or a failed `take`.
            return std::unexpected(ZipReadStop{
                base::Error(fmt::format("архив «{}»: файл «{}» больше заявленного размера ({} байт)", archive,
                                        base::text::to_valid_utf8(member), declared)),
                true});
        }
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
        if (const int err = take(chunk); err != 0) return std::unexpected(ZipReadStop{base::os_error(err)});
        taken += static_cast<std::uint64_t>(n);
    }
}

base::Result<std::uint64_t> copy_zip_entry(zip_file* entry, const base::Fd& out, std::uint64_t declared,
                                           std::string_view archive, std::string_view member) {
    // The errno value of write_all() goes through `take` unchanged, so a full disk comes back as
    // an OS error rather than as an archive error.
    auto copied = read_zip_entry(entry, declared, archive, member,
                                 [&](std::string_view chunk) { return base::file_io::write_all(out, chunk); });
    if (!copied) return std::unexpected(std::move(copied.error().error));
    return *copied;
}

bool keep_program_file(std::string_view lower_name) {
    return lower_name.ends_with(".exe") || lower_name.ends_with(".dll");
}

// Expects a lower-case name. "libx.so" matches by its ending and "libx.so.1.2" by the ".so."
// inside it.
bool shared_library_name(std::string_view lower_name) {
    return lower_name.ends_with(".so") || lower_name.find(".so.") != std::string_view::npos;
}

KeepRule KeepRule::program_with_libraries(std::string program) {
    KeepRule rule{ProgramNames{{std::move(program)}}};
    rule.shared_libraries = true;
    return rule;
}

// A ZIP entry made on a Unix system keeps its file type in the high half of
// the external attributes.
bool zip_attributes_mark_link(std::uint8_t opsys, std::uint32_t attributes) {
    // The high half holds a Unix mode only when the entry says it was made on Unix; for other
    // systems those bits are not read as a file type.
    if (opsys != ZIP_OPSYS_UNIX) return false;
    // The Unix file-type field of st_mode, as the archive stores it: 0120000 is a link.
    constexpr std::uint32_t kTypeMask = 0170000;
    constexpr std::uint32_t kLink = 0120000;
    // For 0xA1FF0000 the high half is 0120777 in octal; the mask leaves 0120000, so the entry is a
    // link.
    return ((attributes >> 16) & kTypeMask) == kLink;
}

std::string zip_error_text(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    // The text is copied before zip_error_fini(), because the string returned belongs to the error
    // object and may be freed with it.
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

bool safe_relative_name(std::string_view name) {
    if (name.find('\0') != std::string_view::npos) return false;
    if (name.starts_with('/') || name.starts_with('\\')) return false;
    if (name.size() >= 2 && name[1] == ':') return false;  // a drive
    // Counts how deep the path stands below its start and refuses it once it climbs above:
    // "a/../b" goes 1, 0, 1 and passes, while "a/../../b" reaches -1. Empty parts and "." leave
    // the depth as it is, and both slashes separate.
    int depth = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        auto end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        const auto part = name.substr(start, end - start);
        if (part == "..") {
            if (--depth < 0) return false;
        } else if (!part.empty() && part != ".") {
            ++depth;
        }
        start = end + 1;
    }
    return true;
}

// Works in two passes: the first picks the entries and adds up their sizes without writing, the
// second copies them into `staged`. Any return before put_in_place() finishes lets the destructor
// delete the temporaries not yet renamed.
base::Result<std::size_t> unzip_archive(const fs::path& archive, const fs::path& dest, const KeepRule& keep) {
    // Opened once by hand so a missing or unreadable archive reads as the system words it.
    auto probe = base::file_read::open_read(archive);
    if (!probe) return std::unexpected(base::os_error(probe.error()));
    auto archive_info = base::file_read::info(*probe);
    if (!archive_info) return std::unexpected(base::os_error(archive_info.error()));
    int code = 0;
    // The archive is only read, so it is closed with zip_discard, which writes nothing back. Each
    // opened entry lives inside one turn of the later loop and is therefore closed before the
    // archive.
    std::unique_ptr<zip_t, decltype(&zip_discard)> za(zip_open(archive.c_str(), ZIP_RDONLY, &code),
                                                      &zip_discard);
    if (!za) return base::fail(fmt::format("архив не читается ({})", zip_error_text(code)));
    const std::string shown = display_name(archive);
    struct Chosen {
        zip_uint64_t index;
        std::string name;
        std::string file_name;
        std::uint64_t size;
    };
    std::vector<Chosen> chosen;
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(za.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* raw = zip_get_name(za.get(), index, ZIP_FL_ENC_GUESS);
        if (raw == nullptr) return base::fail(zip_error_strerror(zip_get_error(za.get())));
        const std::string_view name(raw);
        if (name.ends_with('/') || name.ends_with('\\')) continue;
        // Such an entry is passed over and the rest of the archive is still unpacked. The check
        // covers the whole stored path, although only its last part is used for the target.
        if (!safe_relative_name(name) || zip_entry_is_link(za.get(), index)) continue;
        const std::string_view file_name = last_component(name);
        if (file_name.empty() || file_name == "." || file_name == ".." || !accepted(file_name, keep)) continue;
        auto size = declared_zip_size(za.get(), index, shown, name);
        if (!size) return std::unexpected(size.error());
        total += *size;
        // The names are copied because `raw` points into memory that belongs to the open archive.
        chosen.push_back({index, std::string(name), std::string(file_name), *size});
    }
    // Measured before anything is written, so a refused archive costs no disk.
    if (auto fits = check_unpack_size(shown, total, archive_info->size, dest); !fits) return std::unexpected(fits.error());
    base::temp_files::sweep_stale_once(dest);
    StagedMembers staged;
    for (const auto& member : chosen) {
        std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(za.get(), member.index, 0), &zip_fclose);
        if (!entry) return base::fail(zip_error_strerror(zip_get_error(za.get())));
        if (auto written = staged.add(entry.get(), dest / member.file_name, member.size, shown, member.name); !written) {
            return std::unexpected(written.error());
        }
    }
    return staged.put_in_place();
}

base::Result<std::size_t> untar_archive(const fs::path& archive, const fs::path& dest, const KeepRule& keep,
                                        std::chrono::milliseconds tar_limit) {
    auto archive_info = base::file_read::path_info(archive);
    if (!archive_info) return std::unexpected(base::os_error(archive_info.error()));
    auto listed = tar_listed_size(archive, tar_limit);
    if (!listed) return std::unexpected(listed.error());
    if (auto fits = check_unpack_size(display_name(archive), *listed, archive_info->size, dest); !fits) {
        return std::unexpected(fits.error());
    }
    // The work folder lies inside `dest`, so moving files out is normally a plain rename. One left
    // from an earlier run is deleted first, or its old files would be collected as if they came
    // from this archive.
    const fs::path work = dest / "_untar";
    remove_quietly(work);
    std::error_code ec;
    fs::create_directories(work, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));

    auto failed = run_tar_extract(archive, work, {}, tar_limit);
    if (!failed) return std::unexpected(failed.error());
    // Two levels of result: the outer error means tar did not run, while a text inside means it
    // ran and failed. Files are collected only when neither is there, so a partly extracted
    // archive places nothing in `dest`.
    if (*failed) {
        remove_quietly(work);
        return base::fail(fmt::format("архив не читается (tar: {})", **failed));
    }
    const std::size_t placed = collect_flat(work, dest, keep);
    remove_quietly(work);
    return placed;
}

// Answers nullopt when tar succeeds, a short text when it ends badly or runs out of time, and an
// error when it could not be run. With `members` empty, tar extracts the whole archive.
base::Result<std::optional<std::string>> run_tar_extract(const fs::path& archive, const fs::path& work,
                                                         const std::vector<std::string>& members,
                                                         std::chrono::milliseconds limit) {
    base::ProcessSpec spec;
    spec.program = "tar";
    // GNU tar by itself drops leading "/" and refuses ".." members; the
    // options keep ownership and modes from the archive out of it.
    spec.args = {"-xzf", archive.string(), "-C", work.string(), "--no-same-owner", "--no-same-permissions"};
    spec.args.insert(spec.args.end(), members.begin(), members.end());
    spec.out = base::OutputMode::discard();
    spec.err = base::OutputMode::collect(std::size_t{64} << 10);
    auto ran = base::run(spec, limit);
    if (!ran) return base::fail("tar не запустился: " + ran.error().message);
    if (ran->status.success()) return std::nullopt;
    return ran->timed_out ? std::string("time limit") : exit_status_text(ran->status);
}

// Takes one member by its full stored name and writes it to `target`, whose own file name need not
// match. The error's kind separates trouble with files and disk, an archive that cannot be read,
// and a member that is not there.
std::expected<void, UnzipMemberError> unzip_member(const fs::path& archive, std::string_view member,
                                                   const fs::path& target) {
    using Kind = UnzipMemberError::Kind;
    auto probe = base::file_read::open_read(archive);
    if (!probe) return std::unexpected(UnzipMemberError{Kind::io, base::os_error(probe.error()).message});
    auto archive_info = base::file_read::info(*probe);
    if (!archive_info) return std::unexpected(UnzipMemberError{Kind::io, base::os_error(archive_info.error()).message});
    int code = 0;
    std::unique_ptr<zip_t, decltype(&zip_discard)> za(zip_open(archive.c_str(), ZIP_RDONLY, &code), &zip_discard);
    if (!za) return std::unexpected(UnzipMemberError{Kind::unreadable, zip_error_text(code)});
    // The raw flag compares the name with the bytes stored in the archive, without converting
    // their encoding. The temporary string supplies the closing zero that a string_view does not
    // promise.
    const zip_int64_t index = zip_name_locate(za.get(), std::string(member).c_str(), ZIP_FL_ENC_RAW);
    // A link is reported as missing, the same as a name that was not found.
    if (index < 0 || zip_entry_is_link(za.get(), static_cast<zip_uint64_t>(index))) {
        return std::unexpected(UnzipMemberError{Kind::missing, {}});
    }
    const std::string shown = display_name(archive);
    auto size = declared_zip_size(za.get(), static_cast<zip_uint64_t>(index), shown, member);
    if (!size) return std::unexpected(UnzipMemberError{Kind::unreadable, size.error().message});
    // Free space is measured in the target's folder, since the temporary file is created there as
    // well.
    if (auto fits = check_unpack_size(shown, *size, archive_info->size, target.parent_path()); !fits) {
        return std::unexpected(UnzipMemberError{Kind::io, fits.error().message});
    }
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(za.get(), static_cast<zip_uint64_t>(index), 0),
                                                             &zip_fclose);
    if (!entry) return std::unexpected(UnzipMemberError{Kind::io, zip_error_strerror(zip_get_error(za.get()))});
    // Staged like a whole archive's members: a member failing its check
    // leaves nothing under the target's name.
    StagedMembers staged;
    if (auto written = staged.add(entry.get(), target, *size, shown, member); !written) {
        return std::unexpected(UnzipMemberError{Kind::io, written.error().message});
    }
    if (auto placed = staged.put_in_place(); !placed) {
        return std::unexpected(UnzipMemberError{Kind::io, placed.error().message});
    }
    return {};
}

}  // namespace qn::net
