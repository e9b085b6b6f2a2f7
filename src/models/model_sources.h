#pragma once
// Whether the models of the catalogue can be fetched without the user: every
// file still missing has an address of its own or one in the maker's mirror
// list. Asked before an install is offered, so that nothing is promised that
// the installation cannot do.
#include <string>
#include <tuple>
#include <vector>

#include "base/error.h"
#include "base/fields.h"
#include "storage/env.h"

namespace qn::models {

struct ModelSource {
    std::string id;
    // "auto": every missing file has an address; "manual": some file has
    // none, or the catalogue keeps the model to a hand installation;
    // "offline": the mirror list could not be read and some missing file
    // has no address of its own, so it is not known yet.
    std::string source;
    static constexpr auto fields =
        std::tuple{base::field("id", &ModelSource::id), base::field("source", &ModelSource::source)};
};

struct ModelSources {
    std::string mirror;   // "mirror:on", "mirror:absent" or "mirror:down"
    std::string failure;  // what the mirror list failed with; empty unless down
    std::vector<ModelSource> models;  // in catalogue order
    static constexpr auto fields =
        std::tuple{base::field("mirror", &ModelSources::mirror), base::field("failure", &ModelSources::failure),
                   base::field("models", &ModelSources::models)};
};

// Blocking: reads the mirror list once. Without a storage root every file
// counts as missing.
ModelSources model_sources(const storage::StorageEnv& env);

}  // namespace qn::models
