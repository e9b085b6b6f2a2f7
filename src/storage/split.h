#pragma once
// Split storage of the main document: kestrix.json holds a small index and
// the bulk lies in part files in doc/ of the storage root. Parts are named
// after their content (hash and length), so a part file, once written, is
// never rewritten: only created, or deleted once nothing names it.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/error.h"
#include "storage/env.h"
#include "storage/fields.h"
#include "storage/sync.h"

namespace qn::storage {

inline constexpr std::string_view kPartsFolderName = "doc";
// Conflict, unreadable and hub copies up to this size are read for the parts they name.
inline constexpr std::uintmax_t kReferenceCopyLimit = 4'194'304;

// ASCII letters, digits, "-", "." and "_" only; "a-" or "d-" first, ".json"
// last, no "..", below 200 bytes. Such a name always stays inside doc/.
bool is_part_name(std::string_view name);

// The parts a split index names: the string values of `split.areas` in the
// byte order of their keys, then the strings of `split.docs` in order, as
// they stand (allowed or not, duplicates kept). None when the text is not a
// split index (`split.kind` must be "qn-split").
std::optional<std::vector<std::string>> split_part_names(std::string_view text);

// The 53-bit content hash the interface names parts by, over the text's
// UTF-16 code units; the text must be valid UTF-8.
std::uint64_t part_text_hash(std::string_view utf8);
// "-{hash as 14 hex digits}-{UTF-16 length in base 36}.json": the end of the
// name of a part holding `utf8`.
std::string part_name_suffix(std::string_view utf8);
// True when `name` promises exactly this text and it is valid UTF-8. A name
// that promises no hash and length matches nothing, so such a file is never
// taken as content.
bool part_matches_name(std::string_view name, std::string_view utf8);

// The texts of the parts to write, by name.
struct PartTexts {
    std::map<std::string, std::string> texts;
    static base::Result<PartTexts> from_json(const nlohmann::json& value);
    // The texts as they came in the raw body of the call.
    static base::Result<PartTexts> from_texts(std::map<std::string, std::string> texts) {
        return PartTexts{std::move(texts)};
    }
};

// A part of `parts` whose text holds only what its edits of `base` bring
// in (see patched_text).
struct PartPatch {
    std::string name;
    std::string base;
    std::vector<std::uint64_t> edits;
    static constexpr auto fields = std::tuple{field("name", &PartPatch::name), field("base", &PartPatch::base),
                                              field("edits", &PartPatch::edits)};
};

// `split_write` {index, parts, keep, patches?} — task. Writes the parts that
// doc/ lacks, a patched one rebuilt from its base and only when the result is
// the text its name promises; checks that every `keep` name is there
// ("missing:a,b" otherwise, so a part whose base is gone comes again whole),
// guards and writes the index as kestrix.json, then the stamp and the lock,
// then removes the parts nothing names any more. Answers the microseconds
// from the start to the end of each of those five phases.
struct SplitWriteArgs {
    std::string index;
    PartTexts parts;
    std::vector<std::string> keep;
    std::optional<std::vector<PartPatch>> patches;
    static constexpr auto fields =
        std::tuple{field("index", &SplitWriteArgs::index), field("parts", &SplitWriteArgs::parts),
                   field("keep", &SplitWriteArgs::keep), field("patches", &SplitWriteArgs::patches)};
};
base::Result<std::vector<std::uint64_t>> split_write(const StorageEnv& env, SyncState& state,
                                                     const SplitWriteArgs& args);

// `split_read` {names} — task. The texts by name, or "missing:a,b" naming
// every part that is not allowed, not readable as UTF-8, or whose text is
// not the one its name promises.
struct SplitReadArgs {
    std::vector<std::string> names;
    static constexpr auto fields = std::tuple{field("names", &SplitReadArgs::names)};
};
base::Result<std::map<std::string, std::string>> split_read(const StorageEnv& env, const SplitReadArgs& args);

// The clean-up of doc/ after an index is in place: removes every allowed part
// file that neither `keep` nor a conflict, unreadable or hub copy of at most
// kReferenceCopyLimit bytes names. Never fails; what cannot go stays.
void clean_split_parts(const std::filesystem::path& root, const std::vector<std::string>& keep);

}  // namespace qn::storage
