/*
 * Serves the tests of the command channel and of the export code. Echo, sink and plain write take
 * the raw request and build their own replies, to check or time the transport and the disk. The
 * two export commands take parsed arguments, run the real readers or the argument builder, and
 * return a result for the dispatcher to turn into a reply. Nothing is shared between calls except
 * the files in the folder given to the plain write.
 */
#include "app/dispatch/test_commands.h"

#include <openssl/evp.h>

#include <chrono>

#include "app/dispatch/reply.h"
#include "base/file_io.h"
#include "base/json.h"
#include "media/args/export_args.h"
#include "media/records/export_adjust.h"
#include "media/records/export_clip.h"
#include "media/records/export_spec.h"
#include "media/records/probe_info.h"

namespace qn::app {

namespace {

std::string sha256_hex(std::string_view data) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(data.data(), data.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, then low: the byte 175 is 10 * 16 + 15 and becomes "af".
        out.push_back(hex[digest[i] >> 4]);
        out.push_back(hex[digest[i] & 15]);
    }
    return out;
}

template <class T>
base::Result<base::json::Record> written(base::Result<T> read) {
    if (!read) return std::unexpected(std::move(read.error()));
    return to_json(*read);
}

// T is deduced from both functions, so a record's reader and parser must yield the same type. The
// reader borrows the value; the parser takes its own, hence the copy on the render road.
template <class T>
base::Result<base::json::Record> on_road(const ExportReadArgs& args, base::Result<T> (*read)(const base::json::Value&),
                                         base::Result<T> (*parse)(base::json::Value)) {
    if (args.road == "interface") return written(read(args.value));
    if (args.road == "render") return written(parse(base::json::Value(args.value)));
    return base::fail("unknown road `" + args.road + "`");
}

}  // namespace

base::Result<base::json::Record> test_export_read(const ExportReadArgs& args) {
    if (args.record == "spec") return on_road(args, media::read_export_spec, media::parse_export_spec);
    if (args.record == "clips") return on_road(args, media::read_export_clips, media::parse_export_clips);
    if (args.record == "adjust") return on_road(args, media::read_export_adjusts, media::parse_export_adjusts);
    if (args.record == "probe") {
        // A probe report has a single parser for both roads. The road is still checked, so a
        // misspelt one is refused as for the other records.
        if (args.road != "interface" && args.road != "render") return base::fail("unknown road `" + args.road + "`");
        return to_json(media::parse_probe_json(args.value));
    }
    return base::fail("unknown record `" + args.record + "`");
}

base::Result<base::json::Value> test_export_args(const ExportArgsArgs& args) {
    // Stays empty when no order was given, which asks the builder for full mode; a given but empty
    // list is passed on as an order with no clips.
    media::PlainOrder order;
    if (args.plain_order) {
        order.emplace();
        for (const auto c : *args.plain_order) {
            // Compared before the cast, at full 64-bit width. With 3 clips the indices 0 to 2 pass
            // and 3 is refused; repeated or left-out indices are not checked here.
            if (c >= args.clips.items.size()) {
                return base::fail("plain order index " + std::to_string(c) + " is past the " +
                                  std::to_string(args.clips.items.size()) + " clips");
            }
            order->push_back(static_cast<std::size_t>(c));
        }
    }
    // Stands in for an absent adjust list. It is a named local because `adjust` refers to it until
    // the builder has run.
    const std::vector<media::ExportAdjust> none;
    const auto& adjust = args.adjust ? args.adjust->items : none;
    base::json::Value out = base::json::Value::array();
    for (auto& text : media::build_export_args(args.spec, args.clips.items, adjust, args.encoder, args.output,
                                               std::move(order))) {
        out.push_back(std::move(text));
    }
    return out;
}

platform::CommandReply test_echo(const platform::CommandRequest& request) {
    auto args = base::json::parse(request.args_json);
    // The parsed arguments serve only for this refusal. The size and hash below are taken from the
    // text as it arrived, since writing it out again could change its bytes.
    if (!args) return {false, base::json::write(base::json::Value(args.error().message)), {}, {}};
    base::json::Record answer;
    answer["bodyBytes"] = request.body ? request.body->size() : 0;
    // No hash is computed without a body; a present but empty body still gets the 64 digits
    // SHA-256 yields for zero bytes.
    answer["bodySha256"] = request.body ? sha256_hex(*request.body) : "";
    answer["argsBytes"] = request.args_json.size();
    answer["argsSha256"] = sha256_hex(request.args_json);
    return {true, base::json::write(answer), {}, {}};
}

platform::CommandReply test_sink(const platform::CommandRequest& request) {
    base::json::Record answer;
    // Only the size is read, so the time measured does not grow with hashing or copying here.
    answer["bytes"] = request.body ? request.body->size() : 0;
    return {true, base::json::write(answer), {}, {}};
}

platform::CommandReply test_plain_write(const platform::CommandRequest& request, const std::filesystem::path& folder) {
    namespace io = base::file_io;
    const std::string_view bytes = request.body ? std::string_view(*request.body) : std::string_view();
    const auto temp = folder / ".bench-plain.tmp";
    // The clock covers everything from clearing the old temporary file to the rename, but not the
    // building of the reply.
    const auto started = std::chrono::steady_clock::now();
    // A temporary file left by an interrupted run would make the exclusive create fail. Usually
    // there is none, so the result is not looked at.
    io::remove_file(temp);
    auto fd = io::create_exclusive(temp);
    // `err` carries the first failure down the chain: each later step runs only while it is 0, so
    // the descriptor is not used when the create failed.
    int err = fd ? io::write_all(*fd, bytes) : fd.error();
    if (err == 0) err = io::sync(*fd);
    // Renaming after the sync means the final name is not given to contents that are still
    // unflushed.
    if (err == 0) err = io::rename_path(temp, folder / ".bench-plain.json");
    if (err != 0) return {false, base::json::write(base::json::Value(base::os_error(err).message)), {}, {}};
    const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - started;
    base::json::Record answer;
    answer["bytes"] = bytes.size();
    answer["writeMs"] = took.count();
    return {true, base::json::write(answer), {}, {}};
}

}  // namespace qn::app
