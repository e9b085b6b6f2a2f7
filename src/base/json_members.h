#pragma once
// Reading a JSON object member by member into a record of the program's own
// (test tables a run may name, say): each known member has a reader, an
// unknown one or one of another kind fails with a text that names it.
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json_fwd.h"

namespace qn::base::json {

using MemberReader = std::function<Result<void>(const Value&)>;
using MemberReaders = std::vector<std::pair<std::string, MemberReader>>;

// Reads the members of `object` by their readers; `required` ones must be
// there. Failures read "{what}: unknown field `x`", "{what}: `x`: {reason}",
// "{what}: missing field `x`".
Result<void> read_members(const Value& object, std::string_view what, const MemberReaders& readers,
                          const std::set<std::string>& required);

MemberReader text_into(std::string& out);
MemberReader count_into(std::uint64_t& out);
MemberReader flag_into(bool& out);
MemberReader texts_into(std::vector<std::string>& out);

}  // namespace qn::base::json
