#pragma once
// Folders, stand-in programs and a recording event sink for the encoder-tool
// tests. Stand-ins are small shell scripts that speak the part of ffmpeg's
// command line the test needs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"
#include "media/encoder/media_env.h"
#include "net/net_fixture.h"

namespace qn::media::testing {

namespace fs = std::filesystem;
using net::testing::TempDir;

inline void write_text(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A shell script at `path` with the given body, executable unless told otherwise.
inline fs::path stand_in(const fs::path& path, const std::string& body, bool executable = true) {
    write_text(path, "#!/bin/sh\n" + body + "\n");
    ::chmod(path.c_str(), executable ? 0755 : 0644);
    return path;
}

// Answers "-version" with `line` and exits 0; everything else exits 0 silently.
inline std::string version_body(const std::string& line) {
    return "case \"$1\" in -version) echo '" + line + "' ;; esac\nexit 0";
}

// The events sent to the page, in order.
class EventLog {
public:
    EventSink sink() {
        return [this](const std::string& name, const std::string& payload) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(name, payload);
        };
    }
    std::vector<base::json::Value> payloads(const std::string& name) const {
        std::lock_guard lock(mutex_);
        std::vector<base::json::Value> out;
        for (const auto& [n, p] : events_) {
            if (n == name) out.push_back(base::json::parse(p).value());
        }
        return out;
    }
    std::vector<std::string> texts(const std::string& name) const {
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const auto& [n, p] : events_) {
            if (n == name) out.push_back(p);
        }
        return out;
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> events_;
};

// An environment whose every folder lies in one temporary folder: data and
// settings folders, resources, the executable's folder, a storage root and
// the private temporary folder.
struct MediaFolders {
    TempDir dir;
    fs::path data = dir / "data/app";
    fs::path config = dir / "config/app";
    fs::path resources = dir / "share/app";
    fs::path bin = dir / "bin";
    fs::path root = dir / "root";
    fs::path temp = dir / "tmp";
    EventLog events;

    MediaEnv env() {
        fs::create_directories(temp);
        MediaEnv e;
        e.local_data_dir = [this] { return std::optional<fs::path>(data); };
        e.roaming_data_dir = [this] { return std::optional<fs::path>(config); };
        e.resource_dir = [this] { return std::optional<fs::path>(resources); };
        e.executable = [this] { return std::optional<fs::path>(bin / "qn"); };
        e.storage_root = [this] { return std::optional<fs::path>(root); };
        e.temp_dir = [this] { return base::Result<fs::path>(temp); };
        e.emit = events.sink();
        e.check_limit = std::chrono::seconds(10);
        return e;
    }
};

// Replaces PATH for one test: the children of the tool look their bare
// names up there.
class SearchPath {
public:
    explicit SearchPath(const std::string& value) {
        if (const char* old = std::getenv("PATH")) saved_ = old;
        ::setenv("PATH", value.c_str(), 1);
    }
    ~SearchPath() { ::setenv("PATH", saved_.c_str(), 1); }

private:
    std::string saved_;
};

}  // namespace qn::media::testing
