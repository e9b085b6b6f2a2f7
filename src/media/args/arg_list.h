/*
 * Appends texts to an argument list, either copied from a braced list of views or moved out of a
 * vector taken by value.
 */
#pragma once
// Growing a tool's argument list.
#include <initializer_list>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace qn::media {

inline void append(std::vector<std::string>& args, std::initializer_list<std::string_view> texts) {
    args.insert(args.end(), texts.begin(), texts.end());
}

inline void append(std::vector<std::string>& args, std::vector<std::string> more) {
    args.insert(args.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

}  // namespace qn::media
