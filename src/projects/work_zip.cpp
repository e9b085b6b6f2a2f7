/*
 * Converts between work-file entries and ZIP archives held in memory. Reading takes two passes:
 * the first collects names and declared sizes, and the second inflates the chosen entries once the
 * total has passed the ratio check. Writing adds the caller's entries first and then copies
 * foreign ones from the old archive in their stored form. A ZipInMemory must stay alive for as
 * long as its handle, or a stat taken from it, is in use.
 */
#include "projects/work_zip.h"

#include <zip.h>

#include <memory>
#include <utility>
#include <vector>

#include "base/text.h"
#include "net/memory_zip.h"
#include "net/unpack.h"

namespace qn::projects {

namespace {

// ZIP marks a folder by a trailing slash; a trailing backslash is treated the same way.
bool is_folder_name(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

// The whole text of entry `index`, at most its `declared` size; none when it
// cannot be opened or read, or is not UTF-8. An entry that holds more than
// it declares stops the reading of the archive.
base::Result<std::optional<std::string>> entry_text(zip_t* za, zip_uint64_t index, std::uint64_t declared,
                                                    std::string_view archive, std::string_view member) {
    // The pointer closes the entry on every return path. Flags of 0 ask libzip for the
    // decompressed data, and without a password an encrypted entry fails to open.
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> entry(zip_fopen_index(za, index, 0), &zip_fclose);
    if (!entry) return std::nullopt;
    std::string text;
    const auto read = net::read_zip_entry(entry.get(), declared, archive, member, [&](std::string_view chunk) {
        text.append(chunk);
        return 0;
    });
    // Two kinds of failure part here. An entry longer than declared becomes an error that ends the
    // whole reading, while any other failure, or text that is not UTF-8, gives an empty optional
    // and costs only this entry.
    if (!read && read.error().longer) return std::unexpected(read.error().error);
    if (!read || !base::text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

// The stat of a usable file entry: not a folder, with a name.
std::optional<zip_stat_t> file_entry(zip_t* za, zip_uint64_t index) {
    zip_stat_t st;
    zip_stat_init(&st);
    // libzip sets a bit in `valid` for each field it filled in, so the name is used only when its
    // bit is set. The name points into memory of the open archive.
    if (zip_stat_index(za, index, 0, &st) != 0 || (st.valid & ZIP_STAT_NAME) == 0 || st.name == nullptr) {
        return std::nullopt;
    }
    if (is_folder_name(st.name)) return std::nullopt;
    return st;
}

}  // namespace

base::Result<Entries> zip_work_entries(std::string bytes, std::string_view shown) {
    // Taken before the bytes are moved into the archive object; the ratio check needs it later.
    const std::uint64_t packed = bytes.size();
    auto archive = net::ZipInMemory::open(std::move(bytes));
    if (!archive) return base::fail("это не файл задачи: " + archive.error().message);
    zip_t* za = archive->handle();
    // What the second pass needs from the first. The name is copied, so it does not depend on the
    // stat.
    struct Chosen {
        zip_uint64_t index;
        std::string name;
        std::uint64_t size;
    };
    std::vector<Chosen> chosen;
    std::uint64_t total = 0;
    const zip_int64_t count = zip_get_num_entries(za, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        auto st = file_entry(za, index);
        // Such entries are skipped without an error, and their sizes do not count towards the
        // total.
        if (!st || !base::text::is_valid_utf8(st->name)) continue;
        auto size = net::declared_zip_size(za, index, shown, st->name);
        if (!size) return std::unexpected(std::move(size.error()));
        // Every chosen entry counts, repeated names too: two entries "a" of 10 and 20 bytes add
        // 30, although only one text remains in the result.
        total += *size;
        chosen.push_back({index, st->name, *size});
    }
    // The declared sizes are judged before any entry is inflated into memory.
    if (auto ratio = net::check_unpack_ratio(shown, total, packed); !ratio) return std::unexpected(ratio.error());
    Entries out;
    for (const Chosen& entry : chosen) {
        auto text = entry_text(za, entry.index, entry.size, shown, entry.name);
        if (!text) return std::unexpected(std::move(text.error()));
        // A later readable entry replaces an earlier one of the same name. If the later one is
        // unreadable, the earlier text stays.
        if (*text) out.insert_or_assign(entry.name, std::move(**text));
    }
    return out;
}

base::Result<std::string> zip_work_archive(const Entries& entries, const std::optional<std::string>& old) {
    auto builder = net::ZipBuilder::start();
    if (!builder) return std::unexpected(std::move(builder.error()));
    for (const auto& [name, text] : entries) {
        if (auto added = builder->add(name, text); !added) return std::unexpected(std::move(added.error()));
    }
    // Kept open until the new archive is finished: its data is read then.
    std::optional<net::ZipInMemory> previous;
    if (old) {
        // When the old bytes do not open as an archive, `previous` stays empty and the copying
        // below is skipped.
        if (auto opened = net::ZipInMemory::open(*old)) previous = std::move(*opened);
    }
    if (previous) {
        zip_t* from = previous->handle();
        const zip_int64_t count = zip_get_num_entries(from, 0);
        for (zip_int64_t i = 0; i < count; ++i) {
            const auto index = static_cast<zip_uint64_t>(i);
            auto st = file_entry(from, index);
            // Names the caller supplies were added above, so the old entry is passed over and the
            // new text wins.
            if (!st || !is_foreign_entry(st->name) || entries.contains(st->name)) continue;
            if (auto added = builder->add_stored(from, index, *st); !added) {
                return std::unexpected(std::move(added.error()));
            }
        }
    }
    return builder->finish();
}

std::optional<std::string> zip_entry_text(std::string bytes, std::string_view name) {
    const std::uint64_t packed = bytes.size();
    auto archive = net::ZipInMemory::open(std::move(bytes));
    if (!archive) return std::nullopt;
    zip_t* za = archive->handle();
    // Flags of 0 make this an exact, case-sensitive search. libzip wants a terminated string,
    // which a string_view does not promise, hence the copy.
    const zip_int64_t found = zip_name_locate(za, std::string(name).c_str(), 0);
    if (found < 0) return std::nullopt;
    const auto index = static_cast<zip_uint64_t>(found);
    auto st = file_entry(za, index);
    if (!st) return std::nullopt;
    // The name stands in for the archive's name as well, because the error text is dropped and the
    // caller learns only that there is no text.
    auto size = net::declared_zip_size(za, index, name, name);
    if (!size || !net::check_unpack_ratio(name, *size, packed)) return std::nullopt;
    auto text = entry_text(za, index, *size, name, name);
    // This catches an entry longer than declared. An unreadable one passes here and is returned as
    // the empty optional inside `text`.
    if (!text) return std::nullopt;
    return std::move(*text);
}

}  // namespace qn::projects
