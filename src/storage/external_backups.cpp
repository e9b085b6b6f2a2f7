/*
 * Writes a dated copy of a JSON text under the user's path, deletes copies that have grown too
 * old, and lists what is there. The stamp in a file's name is the only record of its age: pruning
 * turns it back into a day number through parse_backup_stamp, so file times play no part. Writing
 * and pruning touch only the current folder, while listing reads the older one too. A write must
 * succeed before pruning starts.
 */
#include "storage/external_backups.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <limits>
#include <system_error>

#include "base/file_io.h"
#include "base/path_arg.h"
#include "base/text.h"
#include "base/timefmt.h"
#include "storage/atomic.h"

namespace qn::storage {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPrefix = "kestrix-";
constexpr std::string_view kSuffix = ".json";

bool is_backup_name(std::string_view name) {
    // An empty stamp passes as well: "kestrix-.json" is listed, but pruning leaves it alone
    // because its stamp does not parse.
    return name.size() >= kPrefix.size() + kSuffix.size() && name.starts_with(kPrefix) && name.ends_with(kSuffix);
}

std::string_view stamp_of(std::string_view name) {
    // Needs a name that is_backup_name accepted, or the subtraction could wrap.
    // "kestrix-2024-05-01_0930.json" gives "2024-05-01_0930".
    return name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
}

// An optional "+" and one or more ASCII digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_piece(std::string_view piece) {
    if (piece.starts_with('+')) piece.remove_prefix(1);
    if (piece.empty()) return std::nullopt;
    // from_chars would take a leading minus, so "-5" and "+-5" have to be turned away here.
    if (!std::all_of(piece.begin(), piece.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
    if (ec != std::errc{} || end != piece.data() + piece.size()) return std::nullopt;
    return value;
}

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    // Division truncates toward zero, so a negative value with a remainder needs one less: -1 over
    // 400 gives -1, not 0. Holds for a positive divisor.
    return (a % b != 0 && a < 0) ? q - 1 : q;
}

// Days since March 1 of year 0 in the proleptic Gregorian calendar; none
// when a far-off year does not fit.
std::optional<std::int64_t> day_number(std::int64_t year, std::int64_t month, std::int64_t day) {
    if (month < 3 && year == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
    const std::int64_t y = month < 3 ? year - 1 : year;
    // Counting months from March (0) to February (11) puts the leap day at the very end of the
    // year, so no month offset depends on it.
    const std::int64_t m = month < 3 ? month + 9 : month - 3;
    const std::int64_t era = floor_div(y, 400);
    const std::int64_t yoe = ((y % 400) + 400) % 400;
    // (153 * m + 2) / 5 is the number of days before month m: 0 for March, 31 for April, 61 for
    // May. January 1, 1970 has era 4 and 135080 days within it, 719468 in all.
    const std::int64_t in_era = 365 * yoe + yoe / 4 - yoe / 100 + (153 * m + 2) / 5 + day - 1;
    std::int64_t days = 0;
    if (__builtin_mul_overflow(era, std::int64_t{146097}, &days)) return std::nullopt;
    if (__builtin_add_overflow(days, in_era, &days)) return std::nullopt;
    return days;
}

std::vector<std::string> backup_names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    // A folder that is absent or cannot be opened counts as holding no backups.
    if (ec) return names;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = base::text::to_valid_utf8(it->path().filename().native());
        if (is_backup_name(name)) names.push_back(std::move(name));
    }
    return names;
}

void prune_older_than(const fs::path& folder, std::int64_t oldest_kept) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    if (ec) return;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        const std::string name = base::text::to_valid_utf8(it->path().filename().native());
        if (!is_backup_name(name)) continue;
        auto day = parse_backup_stamp(stamp_of(name));
        // A name whose stamp does not parse stays, and so does a backup dated exactly oldest_kept.
        if (day && *day < oldest_kept) base::file_io::remove_file(it->path());
    }
}

}  // namespace

std::optional<std::int64_t> parse_backup_stamp(std::string_view stamp) {
    const std::string_view date = stamp.substr(0, stamp.find('_'));
    std::int64_t parts[3] = {};
    std::size_t start = 0;
    for (int i = 0; i < 3; ++i) {
        // start passes the end only after a piece with no dash behind it, so "2024-05" fails at
        // the third piece. "2024-05-" gets one step further and fails on the empty piece.
        if (start > date.size()) return std::nullopt;
        const std::size_t dash = date.find('-', start);
        const std::string_view piece =
            date.substr(start, dash == std::string_view::npos ? std::string_view::npos : dash - start);
        auto value = parse_piece(piece);
        if (!value) return std::nullopt;
        parts[i] = *value;
        start = dash == std::string_view::npos ? date.size() + 1 : dash + 1;
    }
    const auto [year, month, day] = parts;
    if (month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    return day_number(year, month, day);
}

base::Result<std::string> write_external_backup(const StorageEnv& env, const WriteExternalBackupArgs& args) {
    if (auto clean = base::refuse_nul(args.path); !clean) return std::unexpected(clean.error());
    const std::int64_t keep = args.keep_days < 2 ? 1 : args.keep_days;
    const std::string stamp = base::timefmt::stamp_local(env.now());
    const fs::path folder = fs::path(args.path) / kExternalBackupsFolder;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(base::os_error(ec.value()));
    std::string name = std::string(kPrefix) + stamp + std::string(kSuffix);
    // Pruning comes after this, so a failed write costs no older backup. The stamp stops at
    // minutes, so two calls within one minute use the same name.
    if (auto written = atomic_write(folder / name, args.json); !written) return std::unexpected(written.error());
    if (auto today = parse_backup_stamp(stamp)) {
        std::int64_t oldest_kept = 0;
        // With keep at 1, yesterday's and today's backups stay. If the subtraction overflows,
        // nothing is pruned.
        if (!__builtin_sub_overflow(*today, keep, &oldest_kept)) prune_older_than(folder, oldest_kept);
    }
    return name;
}

base::Result<std::string> write_external_backup(const WriteExternalBackupArgs& args) {
    return write_external_backup(storage_env(), args);
}

std::vector<std::string> list_external_backups(const ListExternalBackupsArgs& args) {
    std::vector<std::string> names;
    if (base::holds_nul(args.path)) return names;
    for (std::string_view folder : {kExternalBackupsFolder, kOlderExternalBackupsFolder}) {
        for (std::string& name : backup_names_in(fs::path(args.path) / folder)) {
            if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(std::move(name));
        }
    }
    // Directory order is unspecified and two folders are merged. Text order equals time order for
    // stamps whose fields have fixed widths and run from year to minute.
    std::sort(names.begin(), names.end(), std::greater<>());
    return names;
}

}  // namespace qn::storage
