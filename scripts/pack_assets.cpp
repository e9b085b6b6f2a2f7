// Build-time packer of the interface files: compresses every file of a
// front-end build with Brotli, hashes the scripts and writes three files
// for the program's build:
//   <name>.bin  every compressed entry back to back
//   <name>.S    pulls the blob in with .incbin (fast to assemble)
//   <name>.cpp  the sorted path index and `qn::config::<name>()`
//
//   pack_assets --dist DIR --out DIR --name IDENT [--quality N]
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "config/asset_codec.h"

namespace fs = std::filesystem;
using qn::config::brotli_compress;

namespace {

struct Options {
    fs::path dist;
    fs::path out;
    std::string name;
    int quality = 11;
};

struct File {
    std::string path;  // "/…" below the dist folder
    std::string content;
    std::string compressed;
    std::uint64_t offset = 0;
};

[[noreturn]] void die(const std::string& message) {
    std::cerr << "pack_assets: " << message << '\n';
    std::exit(1);
}

bool is_identifier(std::string_view name) {
    if (name.empty() || (name.front() >= '0' && name.front() <= '9')) {
        return false;
    }
    return std::all_of(name.begin(), name.end(), [](char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

Options parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string_view key = argv[i];
        const std::string value = argv[i + 1];
        if (key == "--dist") {
            options.dist = value;
        } else if (key == "--out") {
            options.out = value;
        } else if (key == "--name") {
            options.name = value;
        } else if (key == "--quality") {
            const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), options.quality);
            if (ec != std::errc{} || end != value.data() + value.size() || options.quality < 0 || options.quality > 11) {
                die("--quality takes 0 to 11");
            }
        } else {
            die("unknown option " + std::string(key));
        }
    }
    if (argc % 2 == 0 || options.dist.empty() || options.out.empty() || !is_identifier(options.name)) {
        die("usage: pack_assets --dist DIR --out DIR --name IDENT [--quality N]");
    }
    return options;
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        die("cannot read " + path.string());
    }
    std::ostringstream data;
    data << in.rdbuf();
    return std::move(data).str();
}

void write_file(const fs::path& path, std::string_view data) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!out.flush()) {
        die("cannot write " + path.string());
    }
}

std::vector<File> collect(const fs::path& dist) {
    std::error_code ec;
    if (!fs::is_directory(dist, ec)) {
        die("no front-end build at " + dist.string());
    }
    std::vector<File> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dist)) {
        if (entry.is_regular_file()) {
            const std::string relative = entry.path().lexically_relative(dist).generic_string();
            files.push_back(File{"/" + relative, read_file(entry.path()), {}, 0});
        }
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.path < b.path; });
    return files;
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return out;
}

bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// A <script> element without src and with a body would be blocked by the
// page policy, which allows no inline scripts.
bool has_inline_script(std::string_view html) {
    const std::string text = lower(html);
    for (std::size_t at = text.find("<script"); at != std::string::npos; at = text.find("<script", at + 1)) {
        const std::size_t after = at + 7;
        if (after < text.size() && !blank(text[after]) && text[after] != '>') {
            continue;
        }
        const std::size_t tag_end = text.find('>', at);
        const std::size_t close = text.find("</script", at);
        if (tag_end == std::string::npos) {
            return true;
        }
        const std::string_view tag = std::string_view(text).substr(at, tag_end - at);
        bool has_src = false;
        for (std::size_t s = tag.find("src"); s != std::string_view::npos; s = tag.find("src", s + 1)) {
            std::size_t e = s + 3;
            while (e < tag.size() && blank(tag[e])) {
                ++e;
            }
            has_src = has_src || (blank(tag[s - 1]) && e < tag.size() && tag[e] == '=');
        }
        const std::size_t body_end = close == std::string::npos ? text.size() : close;
        const std::string_view body = std::string_view(text).substr(tag_end + 1, body_end - std::min(body_end, tag_end + 1));
        const bool empty_body = std::all_of(body.begin(), body.end(), blank);
        if (!has_src && !empty_body) {
            return true;
        }
    }
    return false;
}

void compress_all(std::vector<File>& files, int quality) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        for (std::size_t i = next++; i < files.size(); i = next++) {
            auto compressed = brotli_compress(files[i].content, files[i].path, quality);
            if (!compressed) {
                std::cerr << "pack_assets: " << compressed.error().message << '\n';
                failed = true;
                return;
            }
            files[i].compressed = std::move(*compressed);
        }
    };
    const unsigned count = std::max(1U, std::min(std::thread::hardware_concurrency(), 8U));
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < count; ++t) {
        threads.emplace_back(work);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    if (failed) {
        die("compression failed");
    }
}

// A C++ string literal; bytes outside printable ASCII as three-digit octal.
std::string cpp_literal(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f || c == '?') {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\%03o", byte);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string asm_source(const Options& options, const fs::path& blob) {
    const std::string symbol = "qn_packed_" + options.name;
    std::ostringstream s;
    s << "/* Generated by pack_assets; do not edit. */\n"
      << "    .section .rodata." << symbol << ",\"a\",@progbits\n"
      << "    .globl " << symbol << "\n"
      << "    .type " << symbol << ", @object\n"
      << "    .balign 16\n"
      << symbol << ":\n"
      << "    .incbin " << cpp_literal(fs::absolute(blob).generic_string()) << "\n"
      << "    .byte 0\n"
      << "    .size " << symbol << ", . - " << symbol << "\n"
      << "    .section .note.GNU-stack,\"\",@progbits\n";
    return s.str();
}

std::string index_source(const Options& options, const std::vector<File>& files) {
    const std::string symbol = "qn_packed_" + options.name;
    std::vector<const File*> scripts;
    for (const File& f : files) {
        if (qn::config::is_script_path(f.path)) {
            scripts.push_back(&f);
        }
    }
    std::sort(scripts.begin(), scripts.end(),
              [](const File* a, const File* b) { return qn::config::path_less_case_insensitive(a->path, b->path); });

    std::ostringstream s;
    s << "// Generated by pack_assets from " << options.dist.generic_string() << "; do not edit.\n"
      << "#include \"config/assets.h\"\n\n"
      << "extern \"C\" const unsigned char " << symbol << "[];\n\n"
      << "namespace qn::config {\nnamespace {\n\n"
      << "constexpr PackedEntry packed_entries[] = {\n";
    for (const File& f : files) {
        s << "    {" << cpp_literal(f.path) << ", " << f.offset << "U, " << f.compressed.size() << "U, "
          << f.content.size() << "U},\n";
    }
    s << "};\n\n}  // namespace\n\n"
      << "const AssetTable& " << options.name << "() {\n"
      << "    static const PackedAssetTable table(packed_entries, " << symbol << ",\n"
      << "        std::vector<std::string>{\n";
    for (const File* f : scripts) {
        s << "            " << cpp_literal(qn::config::script_hash(f->content)) << ",\n";
    }
    s << "        },\n"
      << "        std::map<std::string, std::vector<std::string>, std::less<>>{\n";
    for (const File& f : files) {
        if (qn::config::extension_of(f.path) == "html") {
            s << "            {" << cpp_literal(f.path) << ", {}},\n";
        }
    }
    s << "        });\n"
      << "    return table;\n}\n\n}  // namespace qn::config\n";
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    const Options options = parse_options(argc, argv);
    std::vector<File> files = collect(options.dist);
    if (std::none_of(files.begin(), files.end(), [](const File& f) { return f.path == "/index.html"; })) {
        die("the front-end build at " + options.dist.string() + " has no index.html");
    }
    for (const File& f : files) {
        if (qn::config::extension_of(f.path) == "html" && has_inline_script(f.content)) {
            die(f.path + " has an inline script, which the page policy blocks");
        }
    }
    compress_all(files, options.quality);

    std::string blob;
    for (File& f : files) {
        f.offset = blob.size();
        blob += f.compressed;
    }
    std::error_code ec;
    fs::create_directories(options.out, ec);
    const fs::path blob_path = options.out / (options.name + ".bin");
    write_file(blob_path, blob);
    write_file(options.out / (options.name + ".S"), asm_source(options, blob_path));
    write_file(options.out / (options.name + ".cpp"), index_source(options, files));
    return 0;
}
