#pragma once
// drafts.json: one unsent message text per thread, under the thread id in
// decimal. Callers that change it hold the review store lock around load,
// change and save; neither function takes it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qn::fb {

inline constexpr std::string_view kDraftsFileName = "drafts.json";
inline constexpr std::size_t kDraftMaxScalars = 4000;
inline constexpr std::size_t kDraftsMax = 500;

using Drafts = std::map<std::string, std::string>;

// The drafts in drafts.json: none when the file is not there or was set
// aside as unparsable; "disk:io" when it cannot be read.
base::Result<Drafts> load_drafts(const std::filesystem::path& folder);
base::Result<void> save_drafts(const std::filesystem::path& folder, const Drafts& drafts);

// The draft of `thread_id` becomes `text`: a blank text removes it, a longer
// one keeps its first 4,000 scalar values (white space around it kept).
// Past 500 drafts the one with the smallest other thread id goes (a key
// that is not a number counts as 0), never the one just saved.
void update_draft(Drafts& drafts, std::int64_t thread_id, std::string_view text);

base::Result<Drafts> drafts_from_text(std::string_view text);
std::string drafts_text(const Drafts& drafts);

}  // namespace qn::fb
