#pragma once
// Paths ffmpeg and ffprobe would open as a protocol, a pipe or an option, and
// the check that an argument builder hands each over as a local file.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qn::media::testing {

inline const std::vector<std::string> protocol_like_paths = {
    "concat:/etc/passwd|/etc/hosts", "http://127.0.0.1:9/x.mp4", "pipe:1", "-", "subfile,,start,0,end,0,,:/etc/passwd",
    "data:,x", "-filter_complex",
};

inline constexpr std::string_view plain_path = "/plain/value.mp4";

// A name, and the argument list built with one path slot set to the value.
using PathSlot = std::pair<std::string, std::function<std::vector<std::string>(const std::string&)>>;

// For every slot: the arguments a protocol-like path builds are the plain
// path's, each argument that starts with the plain path now starting with
// "file:" and the path; no other argument differs.
inline void expect_file_form(const std::vector<PathSlot>& slots) {
    for (const auto& [name, build] : slots) {
        const std::vector<std::string> plain = build(std::string(plain_path));
        bool reached = false;
        for (const auto& a : plain) reached = reached || a.starts_with(plain_path);
        EXPECT_TRUE(reached) << name << ": the path does not reach the arguments";
        for (const std::string& value : protocol_like_paths) {
            std::vector<std::string> want = plain;
            for (auto& a : want) {
                if (a.starts_with(plain_path)) a = "file:" + value + a.substr(plain_path.size());
            }
            EXPECT_EQ(build(value), want) << name << " " << value;
        }
    }
}

}  // namespace qn::media::testing
