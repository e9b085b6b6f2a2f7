#pragma once
// journal.json: the uploads, downloads and messages still to go, read and
// written whole. Callers that change it hold the review store lock around
// load, change and save; neither function takes it.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json_fwd.h"
#include "fb/store/records.h"

namespace qn::fb {

namespace store_io {
class PrettyOut;
}

// The journal in journal.json: the empty journal when the file is not there
// or was set aside as unparsable; "disk:io" when it cannot be read (nothing
// is set aside or saved then). Malformed `idem` keys of upload and message
// jobs get fresh identifiers, saved at once ("fb.journal.uuid").
base::Result<Journal> load_journal(const std::filesystem::path& folder);
// Writes the whole journal; the atomic write's error text on failure.
base::Result<void> save_journal(const std::filesystem::path& folder, const Journal& journal);

// The text forms, for the loader, the saver and their tests.
base::Result<Journal> journal_from_text(std::string_view text);
std::string journal_text(const Journal& journal);

// Whether `idem` reads as five groups of 8-4-4-4-12 hex digits (either case).
bool well_formed_idem(std::string_view idem);
// Gives every malformed `idem` of `ups` and `msgs` a new identifier; the
// number replaced.
std::size_t repair_idem_keys(Journal& journal);

// The preparation's reader and writer, for the other store file that holds
// one (a sent version keeps its montage's): null or the object.
base::Result<Prep> prep_from_node(const base::json::Record& node);
base::Result<std::optional<Prep>> opt_prep_from_node(const base::json::Record& node);
void write_prep_member(store_io::PrettyOut& out, const std::optional<Prep>& prep);

}  // namespace qn::fb
