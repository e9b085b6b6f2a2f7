/*
 * Reads facts about the running system from uname, sysinfo, an os-release file and /proc/meminfo.
 * The parsers take plain text and keep no state; the functions that open a file read it whole and
 * hand the text to them. A source that cannot be read shows as an empty optional or, for the
 * os-release name, an empty string.
 */
#include "base/system_name.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <charconv>
#include <fstream>
#include <map>
#include <sstream>

#include "base/text.h"

namespace qn::base {

namespace {

// A shell-like value: one pair of quotes around it, backslash escapes inside.
std::string unquote(std::string_view value) {
    value = text::trim_unicode(value);
    // The size test keeps a lone quote from counting as its own partner. Trimming comes first, so
    // a closing quote followed by a carriage return still matches.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // The character after a backslash is taken as it is; a backslash at the very end has
        // nothing to escape and stays.
        if (value[i] == '\\' && i + 1 < value.size()) ++i;
        out += value[i];
    }
    return out;
}

}  // namespace

std::optional<SystemName> system_name() {
    utsname info{};
    if (::uname(&info) != 0) return std::nullopt;
    return SystemName{info.sysname, info.release, info.machine};
}

std::string os_release_name_of(std::string_view text) {
    std::map<std::string, std::string, std::less<>> values;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        const auto equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string::npos) continue;
        values.emplace(line.substr(0, equals), unquote(std::string_view(line).substr(equals + 1)));
    }
    auto value = [&](std::string_view key) -> std::string {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
    std::string pretty = value("PRETTY_NAME");
    if (!text::trim_unicode(pretty).empty()) return pretty;
    std::string joined = value("NAME");
    const std::string version = value("VERSION");
    if (!joined.empty() && !version.empty()) joined += ' ';
    joined += version;
    return std::string(text::trim_unicode(joined));
}

std::string os_release_name(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) return {};
    std::ostringstream all;
    all << in.rdbuf();
    return os_release_name_of(all.str());
}

std::map<std::string, std::uint64_t, std::less<>> proc_kb_fields(std::string_view text) {
    std::map<std::string, std::uint64_t, std::less<>> fields;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        const auto colon = line.find(':');
        if (colon == std::string::npos || !line.ends_with(" kB")) continue;
        // The 4 is the colon and the three characters of " kB": in "MemFree:   123 kB" the colon
        // is at 7 of 17, leaving 6 characters that trim to "123", stored as 125952 bytes. The
        // suffix test above keeps the length from going below zero.
        const std::string_view digits = text::trim_unicode(std::string_view(line).substr(colon + 1, line.size() - colon - 4));
        std::uint64_t kb = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), kb);
        // Digits must fill the whole field; a sign, a stray letter or a number beyond 64 bits
        // drops the line.
        if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) continue;
        fields[line.substr(0, colon)] = kb * 1024;
    }
    return fields;
}

std::optional<std::uint64_t> available_memory_bytes() {
    std::ifstream in("/proc/meminfo");
    if (!in) return std::nullopt;
    std::ostringstream all;
    all << in.rdbuf();
    const auto fields = proc_kb_fields(all.str());
    const auto it = fields.find("MemAvailable");
    if (it == fields.end()) return std::nullopt;
    return it->second;
}

std::optional<std::uint64_t> total_memory_bytes() {
    struct sysinfo info{};
    if (::sysinfo(&info) != 0) return std::nullopt;
    // totalram counts units of mem_unit bytes; widening first keeps the product in 64 bits where
    // long is 32.
    return static_cast<std::uint64_t>(info.totalram) * info.mem_unit;
}

}  // namespace qn::base
