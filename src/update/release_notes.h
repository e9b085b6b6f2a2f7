#pragma once
// The release notes of the versions between two version texts, in Russian
// and English, through the service call.
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"

namespace qn::update {

struct ReleaseNote {
    std::string version;
    std::string notes;
    std::string notes_en;
    std::int64_t released_at = 0;
    static constexpr auto fields = std::tuple{
        base::field("version", &ReleaseNote::version), base::field("notes", &ReleaseNote::notes),
        base::field("notes_en", &ReleaseNote::notes_en), base::field("released_at", &ReleaseNote::released_at)};
};

struct ReleaseNotesArgs {
    std::string from;
    std::string to;
    static constexpr auto fields = std::tuple{base::field("from", &ReleaseNotesArgs::from),
                                              base::field("to", &ReleaseNotesArgs::to)};
};

// The items whose version is not blank, in the service's order; "net:parse"
// for a body that is not a readable notes document.
base::Result<std::vector<ReleaseNote>> release_notes_parse(std::string_view body);

base::Result<std::vector<ReleaseNote>> release_notes(const ReleaseNotesArgs& args);

}  // namespace qn::update
