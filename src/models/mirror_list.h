#pragma once
// The maker's mirror list of model files: read once per installation through
// the service call, and the record that stands for one file.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "models/model_types.h"

namespace qn::models {

enum class MirrorState { on, absent, down };

// "mirror:on", "mirror:absent", "mirror:down".
std::string_view mirror_state_text(MirrorState state);

struct MirrorList {
    MirrorState state = MirrorState::down;
    std::vector<MirrorAsset> records;  // empty unless on
    // When down: the code it failed with ("net:…" without an answer,
    // "http:{status}", "net:parse" for a body that is no list).
    std::string failure;
};

// A JSON array of records; a missing member reads as "" or 0, other members
// are ignored. Anything else (a member of another kind, say) fails.
base::Result<std::vector<MirrorAsset>> parse_mirror_records(std::string_view body);

// GET "/v1/assets" through the service call, 15 s. 404 or an empty list:
// absent; no answer, another status or a body that is no list: down. Blocking.
MirrorList read_mirror_list();

// The record of `asset` of model `model_id`, by digest, then by
// "{model}/{asset}" as id and as name, then by the bare name; a record found
// counts only with a non-blank url.
std::optional<MirrorAsset> mirror_lookup(const std::vector<MirrorAsset>& records, std::string_view model_id,
                                         const ModelAsset& asset);

}  // namespace qn::models
