#pragma once
// The network journal: the newest 80 lines of what the network and
// background work did in this run, in memory only, with user names, private
// paths and address queries removed.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qn::net {

inline constexpr std::size_t kNetlogCapacity = 80;

// Stamps the line with the local time ("%H:%M:%S +hh:mm"), cleans it and
// keeps it. Any thread; never fails.
void netlog_push(std::string line);
// The newest `count` lines, oldest first.
std::vector<std::string> netlog_tail(std::size_t count);
// Empties the journal (tests; the program never clears it).
void netlog_clear();

// The cleaning of netlog_push, with the user name from USERNAME or USER.
std::string mask_user_name(std::string_view text);
// The same with an explicit user name.
std::string mask_user_name_as(std::string_view text, std::string_view user);
// `text` with every whole-word occurrence of `name` replaced by "<пользователь>".
std::string mask_name_word(std::string_view text, std::string_view name);

// "%H:%M:%S +hh:mm" of the current local time.
std::string local_clock_text();

}  // namespace qn::net
