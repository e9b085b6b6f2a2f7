/*
 * Finds the user's home, desktop, download and document folders and lists the mounted volumes
 * worth showing. The folders come from user-dirs.dirs in the configuration folder, with fixed
 * names under home as the fallback. The volumes come from the mount table, filtered by the places
 * where removable and manual mounts appear. Parsing is kept apart from reading: user_dir_from and
 * volumes_from_mounts work on text handed to them.
 */
#include "platform/known_folders.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "platform/folders.h"

namespace qn::platform {

namespace {

std::optional<std::string> read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Only an absolute path counts: an unset, empty or relative HOME falls through to the password
// database, and if that has none either there is no home.
std::optional<std::filesystem::path> home_folder() {
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::filesystem::path(home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr && entry->pw_dir[0] == '/') {
        return std::filesystem::path(entry->pw_dir);
    }
    return std::nullopt;
}

std::string user_name() {
    if (const char* user = std::getenv("USER"); user != nullptr && user[0] != '\0') return user;
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_name != nullptr) {
        return entry->pw_name;
    }
    return {};
}

// The fstab escapes of mount points: \040 for a blank and the like.
std::string unescape_mount(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash without three octal digits after it is kept as it stands. For \040 the sum
        // is 0 * 64 + 4 * 8 + 0 = 32, a blank.
        if (text[i] == '\\' && i + 3 < text.size()) {
            auto digits = text.substr(i + 1, 3);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
                out += static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// The slash check keeps /mnt2/x from passing as a child of /mnt, and the size check rejects /mnt
// and /mnt/ themselves.
bool strictly_under(std::string_view path, std::string_view folder) {
    return folder.size() > 1 && path.size() > folder.size() + 1 && path.starts_with(folder) && path[folder.size()] == '/';
}

}  // namespace

// Each usable line replaces the result of an earlier one, so the last assignment wins, as it would
// in a shell. A malformed line is skipped and leaves the earlier result in place.
std::optional<std::filesystem::path> user_dir_from(std::string_view text, std::string_view name,
                                                   const std::filesystem::path& home) {
    const std::string key = "XDG_" + std::string(name) + "_DIR=";
    std::optional<std::filesystem::path> found;
    std::istringstream lines{std::string(text)};
    for (std::string line; std::getline(lines, line);) {
        std::string_view view = line;
        while (!view.empty() && (view.front() == ' ' || view.front() == '\t')) view.remove_prefix(1);
        if (!view.starts_with(key)) continue;
        view.remove_prefix(key.size());
        if (view.size() < 2 || view.front() != '"') continue;
        std::string value;
        bool closed = false;
        for (std::size_t i = 1; i < view.size(); ++i) {
            if (view[i] == '\\' && i + 1 < view.size()) {
                // The backslash is dropped and the next character taken literally, so an escaped
                // quote does not end the value.
                value += view[++i];
            } else if (view[i] == '"') {
                closed = true;
                break;
            } else {
                value += view[i];
            }
        }
        if (!closed) continue;
        if (value.starts_with("$HOME")) {
            const std::string rest = value.substr(5);
            // Something like $HOMEWORK is a different variable, not a path under home.
            if (!rest.empty() && rest.front() != '/') continue;
            // The leading slash has to go, because joining an absolute path would replace home:
            // $HOME/Desk gives home / "Desk".
            found = rest.empty() ? home : home / std::filesystem::path(rest).relative_path();
        } else if (value.starts_with('/')) {
            found = std::filesystem::path(value);
        }
    }
    return found;
}

KnownFolders known_folders() {
    KnownFolders folders;
    folders.home = home_folder();
    if (!folders.home) return folders;
    std::string dirs;
    // A missing or unreadable file leaves dirs empty, and then every folder below takes its
    // default.
    if (auto config = user_config_dir()) dirs = read_text(*config / "user-dirs.dirs").value_or("");
    folders.desktop = user_dir_from(dirs, "DESKTOP", *folders.home).value_or(*folders.home / "Desktop");
    folders.downloads = user_dir_from(dirs, "DOWNLOAD", *folders.home).value_or(*folders.home / "Downloads");
    folders.documents = user_dir_from(dirs, "DOCUMENTS", *folders.home).value_or(*folders.home / "Documents");
    return folders;
}

// The root comes first, then the matching mount points in sorted order, each once even if several
// mounts are stacked on it.
std::vector<std::string> volumes_from_mounts(std::string_view mounts, std::string_view user) {
    std::vector<std::string> folders{"/mnt"};
    if (!user.empty()) {
        folders.push_back("/media/" + std::string(user));
        folders.push_back("/run/media/" + std::string(user));
    }
    std::set<std::string> found;
    std::istringstream lines{std::string(mounts)};
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string device, point;
        if (!(fields >> device >> point)) continue;
        // Unescaping waits until the fields are split, since a decoded blank would cut the mount
        // point in two.
        const std::string path = unescape_mount(point);
        for (const auto& folder : folders) {
            if (strictly_under(path, folder)) found.insert(path);
        }
    }
    std::vector<std::string> out{"/"};
    out.insert(out.end(), found.begin(), found.end());
    return out;
}

std::vector<std::string> mounted_volumes() {
    return volumes_from_mounts(read_text("/proc/self/mounts").value_or(""), user_name());
}

}  // namespace qn::platform
