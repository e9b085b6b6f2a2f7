#pragma once
// Values a build may set (CMake cache: QN_SERVICE_HOST, QN_SUPPORT_EMAIL,
// QN_DOCS_EMAIL, QN_UPDATER_PUBKEY,
// QN_FFMPEG_BUILD_*).
// Every caller reads them here, so network code and the updater agree.
#include <cstdint>
#include <string>
#include <string_view>

namespace qn::config {

// Host name of the maker's web service; service addresses are "https://" + host + path.
std::string_view service_host();

// The addresses shown for writing to support by e-mail and for documents and
// personal-data requests.
std::string_view support_email();
std::string_view docs_email();

// Standard base64 of the minisign public-key file the updater verifies packages against.
std::string_view updater_pubkey();

// What the updater and the update check put for {{target}} and {{arch}}.
std::string_view updater_target();
std::string_view updater_arch();

// The encoder build fixed in the program: its version label, the path of its
// archive on the maker's service, the archive's SHA-256 (empty until a
// release sets it) and size in bytes.
struct BuiltinEncoderBuild {
    std::string version;
    std::string path;
    std::string sha256;
    std::uint64_t size = 0;
};
BuiltinEncoderBuild builtin_encoder_build();

// "https://<service host>/v1/updater/{{target}}/{{arch}}/{{current_version}}",
// placeholders left for the updater to fill.
std::string updater_endpoint();

}  // namespace qn::config
