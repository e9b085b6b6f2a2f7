#pragma once
// The JSON types by name only, for headers that merely declare with them;
// a source that reads, writes or builds values includes base/json.h, whose
// full library header costs seconds of parsing in every source that has it.
#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace qn::base::json {

using Value = nlohmann::json;           // free-form: members in byte order
using Record = nlohmann::ordered_json;  // records: members in declared order

// A free-form object whose members are all strings.
using StringMap = std::map<std::string, std::string>;

}  // namespace qn::base::json
