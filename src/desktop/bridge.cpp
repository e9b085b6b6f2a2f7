/*
 * Talks to the Blender add-on over a local TCP connection and reads the version out of the
 * add-on's source file. Each call opens its own connection, sends one JSON command and collects
 * bytes until the answer is a whole JSON value. Nothing in the stream announces the answer's
 * length, so AnswerScanner finds its end by following strings and brackets, and the JSON parser
 * has the last word. Transport and format failures come back as a BridgeError with a kind, whereas
 * a refusal by the add-on is an ordinary reply with ok = false.
 */
#include "desktop/bridge.h"

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "base/file_io.h"
#include "base/net_socket.h"
#include "base/text.h"

namespace qn::desktop {

namespace json = base::json;
namespace sock = base::net_socket;
using Clock = std::chrono::steady_clock;

namespace {

BridgeError bridge_error(std::string kind, std::string message) { return {std::move(kind), std::move(message)}; }

// Sorts the failure into "closed", "timeout" or "io", so that the caller can tell a port nobody
// listens on from one that does not answer.
BridgeError connect_error(std::uint16_t port, const base::Error& error, const BridgeLimits& limits) {
    if (sock::is_refused(error)) {
        return bridge_error("closed", fmt::format("порт {} закрыт: Blender не запущен, аддон не включён или в его "
                                                  "панели не нажато «Разрешить подключение»",
                                                  port));
    }
    if (sock::is_timed_out(error)) {
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.connect).count();
        return bridge_error("timeout", fmt::format("порт {} не ответил за {} с", port, seconds));
    }
    return bridge_error("io", fmt::format("не удалось открыть 127.0.0.1:{}: {}", port, error.message));
}

bool is_delimiter(char c) {
    switch (c) {
        case ' ': case '\t': case '\n': case '\r': case '"': case ',': case ':':
        case '[': case ']': case '{': case '}':
            return true;
        default:
            return false;
    }
}

bool is_blank_byte(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Whether more bytes could still make `token` a number or a literal.
bool could_grow(std::string_view token) {
    for (std::string_view literal : {"true", "false", "null"}) {
        // "tru" may still become "true", so it waits; the full word fails the size test and goes
        // on to the checks below.
        if (literal.starts_with(token) && literal.size() > token.size()) return true;
    }
    // A number that stops at a sign, a point or an exponent mark is unfinished.
    if (token.empty()) return true;
    // "12e" and "-" wait for more, while "12" ends in a digit and is taken as finished.
    const char last = token.back();
    if (last != '-' && last != '+' && last != '.' && last != 'e' && last != 'E') return false;
    for (char c : token) {
        // A token with other characters, such as "abce", can never be a number; refusing to wait
        // lets the parser report it at once.
        if (!(c >= '0' && c <= '9') && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E') return false;
    }
    return true;
}

}  // namespace

std::string bridge_request_text(std::string_view type, const json::Value& params) {
    json::Value request = json::Value::object();
    // Anything but an object, null included, is sent as an empty object, so "params" is present in
    // every request.
    request["params"] = params.is_object() ? params : json::Value::object();
    request["type"] = std::string(type);
    return json::write(request);
}

BridgeReply reply_of(const json::Value& answer) {
    BridgeReply reply;
    if (answer.is_object()) {
        auto status = answer.find("status");
        // The type test must come before get_ref, which demands a string. A missing status or an
        // answer that is no object counts as a refusal.
        reply.ok = status != answer.end() && status->is_string() && status->get_ref<const std::string&>() == "success";
        if (auto result = answer.find("result"); result != answer.end()) reply.result = *result;
        if (auto message = answer.find("message"); message != answer.end() && message->is_string()) {
            reply.message = message->get<std::string>();
        }
    }
    // Guarantees that a refusal carries some text to show.
    if (!reply.ok && reply.message.empty()) reply.message = "мост отказал без объяснения";
    return reply;
}

// Ends the scan by parsing the delimited text. Either value_ or error_ is set, matching the state
// returned.
AnswerScanner::State AnswerScanner::settle(std::string_view text) {
    auto parsed = json::parse(text);
    if (!parsed) {
        error_ = parsed.error().message;
        return State::invalid;
    }
    value_ = std::move(*parsed);
    return State::complete;
}

// A delimiter after the token proves that it is over: in "12 " the number 12 is settled directly.
// Without one, could_grow decides.
AnswerScanner::State AnswerScanner::judge_scalar(std::string_view all, bool at_end) {
    if (!at_end) return settle(all.substr(0, at_));
    // The received bytes end right after the token: a whole number or literal
    // counts as complete; a beginning of one waits for more.
    const std::string_view token = all.substr(start_, at_ - start_);
    if (could_grow(token)) return State::more;
    return settle(all.substr(0, at_));
}

// Takes all bytes received so far, not just the new ones. Position, depth and string flags persist
// between calls, so old bytes are not scanned again; the caller may only append to the buffer.
// Bracket kinds are not compared, so "[}" counts as closed and is left for the parser to reject.
AnswerScanner::State AnswerScanner::feed(std::string_view all) {
    while (!started_) {
        if (at_ >= all.size()) return State::more;
        const char c = all[at_];
        if (is_blank_byte(c)) {
            ++at_;
            continue;
        }
        started_ = true;
        start_ = at_;
        if (c == '{' || c == '[') {
            depth_ = 1;
        } else if (c == '"') {
            in_string_ = true;
        } else {
            scalar_ = true;
        }
        ++at_;
    }
    if (scalar_) {
        while (at_ < all.size() && !is_delimiter(all[at_])) ++at_;
        return judge_scalar(all, at_ >= all.size());
    }
    for (; at_ < all.size(); ++at_) {
        const char c = all[at_];
        if (in_string_) {
            // The flag outlives the call, so a backslash at the end of one chunk still escapes the
            // first byte of the next.
            if (escaped_) {
                escaped_ = false;
            } else if (c == '\\') {
                escaped_ = true;
            } else if (c == '"') {
                in_string_ = false;
                // At depth 0 the string is the whole answer; deeper down it is just a key or a
                // member.
                if (depth_ == 0) {
                    ++at_;
                    return settle(all.substr(0, at_));
                }
            }
            // Brackets inside a string are skipped here and never touch the depth.
            continue;
        }
        if (c == '"') {
            in_string_ = true;
        } else if (c == '{' || c == '[') {
            ++depth_;
        } else if (c == '}' || c == ']') {
            // Bytes behind the closing bracket are not passed on to the parser.
            if (--depth_ == 0) {
                ++at_;
                return settle(all.substr(0, at_));
            }
        }
    }
    return State::more;
}

// Blocks the calling thread through connecting, sending and reading. The connection serves this
// one command.
BridgeOutcome bridge_call(std::uint16_t port, std::string_view type, const json::Value& params,
                          const BridgeLimits& limits) {
    auto addresses = sock::resolve("127.0.0.1", port);
    if (!addresses || addresses->empty()) {
        const std::string why = addresses ? "no address" : addresses.error().message;
        return std::unexpected(bridge_error("io", fmt::format("не удалось открыть 127.0.0.1:{}: {}", port, why)));
    }
    auto fd = sock::connect_within(addresses->front(), limits.connect);
    if (!fd) return std::unexpected(connect_error(port, fd.error(), limits));
    sock::set_no_delay(*fd);
    if (auto sent = sock::send_all(*fd, bridge_request_text(type, params)); !sent) {
        return std::unexpected(bridge_error("io", fmt::format("не удалось отправить команду: {}", sent.error().message)));
    }
    // Bounds a single read, so that a silent peer still lets the loop come round to the deadline
    // test.
    sock::limit_reads(*fd, limits.read);
    // Counted from after the command has been sent, and tested between reads, so a call can last
    // somewhat longer than the limit.
    const auto deadline = Clock::now() + limits.deadline;

    std::string buffer;
    buffer.reserve(limits.chunk);
    std::string chunk(limits.chunk, '\0');
    AnswerScanner scanner;
    while (true) {
        // The buffer is examined before the clock, so an answer completed by the last read still
        // counts when the deadline has just passed.
        if (!buffer.empty()) {
            const auto state = scanner.feed(buffer);
            if (state == AnswerScanner::State::complete) return reply_of(scanner.value());
            if (state == AnswerScanner::State::invalid) {
                return std::unexpected(bridge_error("protocol", fmt::format("мост ответил не JSON-ом: {}", scanner.error())));
            }
        }
        if (Clock::now() >= deadline) {
            const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limits.deadline).count();
            return std::unexpected(bridge_error(
                "timeout", fmt::format("мост не ответил за {} с (получено {} байт)", seconds, buffer.size())));
        }
        const sock::Received got = sock::receive_within(*fd, chunk);
        // A quiet interval is no failure by itself; only the overall deadline ends the wait.
        if (got.timed_out) continue;
        if (got.ended) {
            // Reached only while the scanner still wants more, so a close here means no answer or
            // a truncated one.
            if (buffer.empty()) return std::unexpected(bridge_error("protocol", "мост закрыл соединение, не ответив"));
            return std::unexpected(bridge_error("protocol", fmt::format("мост оборвал ответ на {} байтах", buffer.size())));
        }
        if (!got.error.empty()) {
            return std::unexpected(bridge_error("io", fmt::format("оборвалось чтение: {}", got.error)));
        }
        // Tested before appending, so the buffer never exceeds the cap; exactly the cap is
        // allowed. The shift by 20 turns bytes into whole megabytes for the message.
        if (buffer.size() + got.bytes > limits.cap) {
            return std::unexpected(bridge_error("protocol", fmt::format("ответ длиннее {} МБ — оборвано", limits.cap >> 20)));
        }
        buffer.append(chunk.data(), got.bytes);
    }
}

// Searches the text without running any Python; each find starts where the one before it matched.
// "version": (1, 2, 3) after bl_info gives "1.2.3".
std::optional<std::string> bl_info_version(std::string_view source) {
    const auto info = source.find("bl_info");
    if (info == std::string_view::npos) return std::nullopt;
    const auto key = source.find("\"version\"", info);
    if (key == std::string_view::npos) return std::nullopt;
    const auto open = source.find('(', key);
    if (open == std::string_view::npos) return std::nullopt;
    const auto close = source.find(')', open);
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inside = source.substr(open + 1, close - open - 1);
    std::string version;
    while (true) {
        const auto comma = inside.find(',');
        const std::string_view piece = base::text::trim_unicode(inside.substr(0, comma));
        // Pieces that are not purely digits are dropped, including the empty one after a trailing
        // comma: (1, 2, "beta") gives "1.2".
        const bool digits = !piece.empty() && piece.find_first_not_of("0123456789") == std::string_view::npos;
        if (digits) {
            if (!version.empty()) version += '.';
            version += piece;
        }
        if (comma == std::string_view::npos) break;
        inside.remove_prefix(comma + 1);
    }
    if (version.empty()) return std::nullopt;
    return version;
}

base::Result<AddonSource> blender_addon_source(const base::Result<std::filesystem::path>& resource_dir) {
    // An unknown resource folder is passed on with its own error rather than reported as an absent
    // file.
    if (!resource_dir) return std::unexpected(resource_dir.error());
    const std::filesystem::path path = *resource_dir / std::string(kAddonRelativePath);
    std::error_code ec;
    if (!std::filesystem::exists(path, ec)) return base::fail("Файл аддона не найден рядом с приложением");
    auto text = base::file_io::read_all(path);
    if (!text) return std::unexpected(base::os_error(text.error()));
    // The file must be UTF-8 text, as the system's reader would insist.
    if (!base::text::is_valid_utf8(*text)) return base::fail("stream did not contain valid UTF-8");
    AddonSource source;
    source.bytes = text->size();
    source.path = base::text::to_valid_utf8(path.string());
    // A source without a readable version is still a success, just with no version.
    source.version = bl_info_version(*text);
    return source;
}

}  // namespace qn::desktop
