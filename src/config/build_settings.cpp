/*
 * Exposes the values fixed by the build through functions, so callers do not touch the macros. A
 * missing macro or an unlisted processor stops compilation with a message instead of leaving a
 * default in the program.
 */
#include "config/build_settings.h"

#ifndef QN_SERVICE_HOST
#error "QN_SERVICE_HOST must be defined by the build"
#endif
#if !defined(QN_SUPPORT_EMAIL) || !defined(QN_DOCS_EMAIL)
#error "QN_SUPPORT_EMAIL and QN_DOCS_EMAIL must be defined by the build"
#endif
#ifndef QN_UPDATER_PUBKEY
#error "QN_UPDATER_PUBKEY must be defined by the build"
#endif

#if !defined(QN_FFMPEG_BUILD_VERSION) || !defined(QN_FFMPEG_BUILD_PATH) || !defined(QN_FFMPEG_BUILD_SHA256) || \
    !defined(QN_FFMPEG_BUILD_SIZE)
#error "the built-in encoder build must be defined by the build"
#endif

namespace qn::config {

std::string_view service_host() { return QN_SERVICE_HOST; }

std::string_view support_email() { return QN_SUPPORT_EMAIL; }

std::string_view docs_email() { return QN_DOCS_EMAIL; }

std::string_view updater_pubkey() { return QN_UPDATER_PUBKEY; }

BuiltinEncoderBuild builtin_encoder_build() {
    // Fields are filled by position, so this order must follow the struct's.
    return {QN_FFMPEG_BUILD_VERSION, QN_FFMPEG_BUILD_PATH, QN_FFMPEG_BUILD_SHA256, QN_FFMPEG_BUILD_SIZE};
}

std::string_view updater_target() { return "linux"; }

// Chosen by the processor the program is compiled for, not the one it runs on: an i386 build
// reports "i686" on a 64-bit machine too.
std::string_view updater_arch() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i686";
#elif defined(__arm__)
    return "armv7";
#else
#error "unknown processor for the update paths"
#endif
}

std::string updater_endpoint() {
    std::string url = "https://";
    url += service_host();
    url += "/v1/updater/{{target}}/{{arch}}/{{current_version}}";
    return url;
}

}  // namespace qn::config
