/*
 * Serves a small ZIP of shell scripts and a JSON manifest describing it. The archive is packed
 * once, in the constructor, while the manifest is composed anew for each request, so set() takes
 * effect between requests. Digest and size are read from the same bytes the archive route holds,
 * so they agree with the download unless a switch says otherwise. The manifest handler keeps a
 * pointer to this object, which must therefore outlive the requests to that route.
 */
#include "fakes/fake_ffmpeg_builds.h"

#include <openssl/evp.h>
#include <zip.h>

#include <httplib.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <thread>

namespace qn::fakes {

namespace {

// The high half of each byte goes first: 0x3f becomes "3f", and the 32 bytes of a SHA-256 give 64
// lower-case digits.
std::string hex_sha256(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        out += digits[digest[i] >> 4];
        out += digits[digest[i] & 15];
    }
    return out;
}

// The version line lands unescaped inside double quotes of a shell script, so it must hold no
// quote, backslash, dollar sign or backtick. Arguments other than "-version" print nothing and
// still exit with 0.
std::string stand_in_program(const std::string& version_line) {
    return "#!/bin/sh\ncase \"$1\" in -version) echo \"" + version_line + "\" ;; esac\nexit 0\n";
}

// Escapes quotes and backslashes but no control characters, so the text must contain none to give
// valid JSON.
std::string json_text(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace

std::string zip_bytes(const ZipEntries& entries) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, &error);
    zip_t* archive = memory != nullptr ? zip_open_from_source(memory, ZIP_TRUNCATE, &error) : nullptr;
    if (archive == nullptr) throw std::runtime_error("cannot start a ZIP archive in memory");
    // zip_close drops the archive's reference to the source; this extra one keeps the buffer alive
    // to be read back afterwards.
    zip_source_keep(memory);
    for (const auto& [name, bytes] : entries) {
        // The final 0 leaves the bytes owned by `entries`. libzip reads them only in zip_close, so
        // they must stay unchanged until then.
        zip_source_t* data = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
        // A repeated name replaces the earlier entry instead of failing.
        const zip_int64_t index = zip_file_add(archive, name.c_str(), data, ZIP_FL_OVERWRITE);
        if (index < 0) throw std::runtime_error("cannot add " + name);
        // The upper 16 bits hold the Unix mode: a regular file with rwxr-xr-x, so an unpacker that
        // honours modes yields runnable programs.
        zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX, 0100755u << 16);
    }
    // Only closing writes the archive into the memory source, so reading has to come after it.
    if (zip_close(archive) != 0) throw std::runtime_error("cannot finish the ZIP archive");
    std::string out;
    if (zip_source_open(memory) == 0) {
        char buffer[4096];
        zip_int64_t got = 0;
        while ((got = zip_source_read(memory, buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<std::size_t>(got));
        zip_source_close(memory);
    }
    zip_source_free(memory);
    return out;
}

ZipEntries stand_in_ffmpeg_entries(const FfmpegArchiveLayout& layout) {
    ZipEntries entries;
    entries.emplace_back(layout.folder + "ffmpeg", stand_in_program(layout.version_line));
    if (layout.with_ffprobe) entries.emplace_back(layout.folder + "ffprobe", stand_in_program("ffprobe version qn-stand-in"));
    entries.emplace_back("README.txt", "a stand-in build for tests\n");
    return entries;
}

FakeFfmpegBuilds::FakeFfmpegBuilds(FakeService& service, const FfmpegArchiveLayout& layout, std::string version)
    : version_(std::move(version)), route_(std::make_shared<FileRoute>(zip_bytes(stand_in_ffmpeg_entries(layout)))) {
    service.serve_file(archive_path, route_);
    service.handle("GET", manifest_path, [this](const httplib::Request& req, httplib::Response& res) {
        Switches now;
        {
            std::lock_guard lock(mutex_);
            now = switches_;
        }
        // Sleeps on the copy, with the mutex released, so set() isn't blocked during the delay.
        if (now.manifest_delay.count() > 0) std::this_thread::sleep_for(now.manifest_delay);
        if (now.manifest == Manifest::status_503) {
            res.status = 503;
            res.set_content("{\"error\":\"busy\"}", "application/json");
            return;
        }
        if (now.manifest == Manifest::garbage) {
            res.status = 200;
            res.set_content("<html>not a manifest</html>", "text/html");
            return;
        }
        res.status = 200;
        res.set_content(manifest_body(req.get_header_value("Host")), "application/json");
    });
}

void FakeFfmpegBuilds::set(Switches switches) {
    std::lock_guard lock(mutex_);
    switches_ = switches;
}

std::string FakeFfmpegBuilds::sha256() const { return hex_sha256(route_->bytes); }

std::string FakeFfmpegBuilds::archive_url(const std::string& host) const {
    return "https://" + host + archive_path;
}

std::string FakeFfmpegBuilds::manifest_body(const std::string& host) const {
    Switches now;
    {
        std::lock_guard lock(mutex_);
        now = switches_;
    }
    // The wrong digest is still well formed, so only comparing it with the downloaded bytes
    // reveals it.
    std::string digest = now.wrong_digest ? hex_sha256("another file") : sha256();
    if (now.digest_upper) {
        for (char& c : digest) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        digest = "  " + digest + " ";
    }
    // Comes last so that a blank digest wins over the wrong and upper-case switches.
    if (now.manifest == Manifest::blank_digest) digest = "   ";
    std::string body = "{\"version\":" + json_text(version_) + ",\"url\":" + json_text(archive_url(host)) +
                       ",\"sha256\":" + json_text(digest);
    if (now.announce_size) {
        body += std::string(",\"") + (now.size_as_bytes ? "bytes" : "size") + "\":" + std::to_string(archive().size());
    }
    return body + ",\"channel\":\"stable\"}";
}

}  // namespace qn::fakes
