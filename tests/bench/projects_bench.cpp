// Work files against plain file work, in the same run on the same bytes:
// unit_home_write and unit_home_read of a large task (read-back and compare
// included) against a plain write, fsync, rename and read of the same JSON
// text, and qnproject_write in the ZIP form against `zip -6` of the same
// entries as files. It prints the times and ratios and never fails on timing.
//
//   qn_projects_bench [--dir FOLDER] [--mb SIZE]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <string_view>

#include "bench_tools.h"
#include "projects/unit_home.h"
#include "projects/work_file.h"

namespace fs = std::filesystem;
using qn::bench::shell_quoted;
using qn::bench::time_ms;
using qn::projects::Entries;

namespace {

void row(const char* what, double ours, const char* baseline, double theirs) {
    std::printf("%-34s %9.1f ms | %-34s %9.1f ms | ratio %.2f\n", what, ours, baseline, theirs, ours / theirs);
}

// The bytes a text takes inside a JSON string (none of these need \u).
std::size_t escaped_size(std::string_view text) {
    std::size_t out = text.size();
    for (char c : text) out += c == '"' || c == '\\' ? 1 : 0;
    return out;
}

// Entry texts that look like the interface's: JSON records with words,
// numbers and quoted names, so that escaping and Deflate both have work.
// Together they make a work file of about `megabytes` MB.
Entries make_entries(std::size_t megabytes) {
    static constexpr std::string_view words[] = {"кадр", "title", "clip", "Монтаж", "opacity", "\\n", "x", "layer"};
    std::mt19937 random(7);
    Entries out;
    const std::size_t per_entry = megabytes * 1'000'000 / 10;
    for (int e = 0; e < 10; ++e) {
        std::string text = "[";
        std::size_t stored = 1;
        while (stored < per_entry) {
            std::string record = "{\"id\":\"" + std::to_string(random()) + "\",\"name\":\"";
            record += words[random() % std::size(words)];
            record += "\",\"t\":" + std::to_string(random() % 100000) + "},";
            stored += escaped_size(record);
            text += record;
        }
        text.back() = ']';
        out.emplace(e == 0 ? std::string("manifest.json") : "areas/part" + std::to_string(e) + ".json", std::move(text));
    }
    return out;
}

bool plain_write(const fs::path& path, const std::string& bytes) {
    const fs::path temp = path.string() + ".tmp";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && ::fsync(fd) == 0;
    ::close(fd);
    return ok && ::rename(temp.c_str(), path.c_str()) == 0;
}

std::string plain_read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

int main(int argc, char** argv) {
    fs::path base = fs::temp_directory_path();
    std::size_t megabytes = 50;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view flag = argv[i];
        if (flag == "--dir") base = argv[i + 1];
        else if (flag == "--mb") megabytes = static_cast<std::size_t>(std::max(1, std::atoi(argv[i + 1])));
    }
    const fs::path dir = fs::absolute(base) / ("qn-projects-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Entries entries = make_entries(megabytes);
    const std::string text = qn::projects::json_work_file_text(entries);
    std::printf("work file: %zu entries, %.1f MB of JSON\n", entries.size(), static_cast<double>(text.size()) / 1e6);

    int status = 0;
    const fs::path home = dir / "home";
    const std::string file = (home / "Задача.qnd").string();
    std::string outcome = "ok";
    const double write_first = time_ms([&] {
        auto written = qn::projects::unit_home_write({home.string(), file, entries, {}});
        if (!written) outcome = written.error().message;
    });
    const double write_again = time_ms([&] {
        auto written = qn::projects::unit_home_write({home.string(), file, entries, {}});
        if (!written) outcome = written.error().message;
    });
    std::size_t events = 0;
    const double read_home = time_ms([&] {
        auto read = qn::projects::unit_home_read({home.string(), file, std::string("bench"), {}},
                                                  [&](const std::string&, const std::string&) { ++events; });
        if (!read || *read != entries) outcome = read ? "read back other entries" : read.error().message;
    });

    bool plain_ok = true;
    const fs::path plain = dir / "plain.qnd";
    const double write_plain = time_ms([&] { plain_ok = plain_write(plain, text); });
    const double read_plain = time_ms([&] { plain_ok = plain_ok && plain_read(plain).size() == text.size(); });

    const fs::path archive = dir / "Задача.qnproject";
    const double zip_ours = time_ms([&] {
        auto written = qn::projects::write_work_file(archive, entries);
        if (!written) outcome = written.error().message;
    });
    const fs::path loose = dir / "loose";
    for (const auto& [name, body] : entries) {
        fs::create_directories((loose / name).parent_path());
        std::ofstream(loose / name, std::ios::binary) << body;
    }
    const fs::path zipped = dir / "zip6.zip";
    const std::string zip_command = "cd " + shell_quoted(loose) + " && zip -6 -q -X -r " + shell_quoted(zipped) + " .";
    bool zip_ok = true;
    const double zip_tool = time_ms([&] { zip_ok = std::system(zip_command.c_str()) == 0; });

    if (outcome != "ok" || !plain_ok || !zip_ok) {
        std::fprintf(stderr, "bench failed: %s%s%s\n", outcome.c_str(), plain_ok ? "" : " (plain write)",
                     zip_ok ? "" : " (zip)");
        status = 1;
    } else {
        row("unit_home_write, first", write_first, "write + fsync + rename", write_plain);
        row("unit_home_write, again", write_again, "write + fsync + rename", write_plain);
        row("unit_home_read with progress", read_home, "read", read_plain);
        row("qnproject_write, ZIP form", zip_ours, "zip -6", zip_tool);
        std::printf("unit-read events: %zu; archive %.1f MB against zip -6 %.1f MB\n", events,
                    static_cast<double>(fs::file_size(archive)) / 1e6, static_cast<double>(fs::file_size(zipped)) / 1e6);
    }
    std::error_code ec;
    fs::remove_all(dir, ec);
    return status;
}
