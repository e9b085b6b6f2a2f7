// The support checks on their largest inputs: support_attachments_check over
// ten pictures of 2 MiB of Base64 each, and support_inbox_items over an inbox
// of 5,000 messages with reactions and attachments. Prints the medians; it
// checks only that the answers are sound, never a time.
//
//   qn_support_bench [--runs N] [--messages M]   (7 runs, 5,000 messages by default)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/json.h"
#include "bench/bench_tools.h"
#include "support/support_rules.h"

namespace {

using qn::bench::median_ms;
namespace json = qn::base::json;

// Each picture is one letter repeated: 'A' + i, so ten pictures run from A to J, all within the
// Base64 alphabet. The "==" overwrites the last two characters and leaves the length unchanged.
// base64_bytes must be at least 2, or size() - 2 wraps and replace throws.
std::vector<qn::support::Attach> pictures(std::size_t count, std::size_t base64_bytes) {
    std::vector<qn::support::Attach> out;
    for (std::size_t i = 0; i < count; ++i) {
        std::string data(base64_bytes, 'A' + static_cast<char>(i));
        data.replace(data.size() - 2, 2, "==");
        out.push_back({i % 2 == 0 ? "image/png" : "image/jpeg", std::move(data)});
    }
    return out;
}

json::Value inbox(std::size_t messages) {
    json::Value items = json::Value::array();
    const char* emojis[] = {"👍", "\xE2\x9D\xA4", "🔥 ", "🙂"};
    for (std::size_t i = 0; i < messages; ++i) {
        json::Value m = json::Value::object();
        // Seven messages in a row share a ticket: 0 to 6 get 1000, 7 to 13 get 1001, and message
        // 4999 gets 1714.
        m["ticket_id"] = static_cast<std::int64_t>(1000 + i / 7);
        m["id"] = static_cast<std::int64_t>(50000 + i);
        m["author"] = i % 2 == 0 ? "user" : "support";
        m["text"] = "Сообщение номер " + std::to_string(i) + ": текст переписки с поддержкой.";
        m["at"] = static_cast<std::int64_t>(1'700'000'000 + i);
        m["status"] = "open";
        // One message in fifty is marked deleted. main still expects the list to be as long as the
        // input, so these count as read.
        m["deleted"] = i % 50 == 0;
        m["reactions"] = json::Value{{"user", emojis[i % 4]}, {"support", emojis[(i + 1) % 4]}};
        json::Value files = json::Value::array();
        // Messages carry 0, 1 or 2 files in turn, 4,999 in all for 5,000 messages. Since f stays
        // below 10, i * 10 + f is unique: message 5 gets ids 50 and 51.
        for (std::size_t f = 0; f < i % 3; ++f) {
            files.push_back(json::Value{{"id", std::to_string(i * 10 + f)}, {"name", "снимок экрана.png"},
                                        {"size", 123456}, {"mime", " Image/PNG "}, {"inline_safe", true}});
        }
        m["attachments"] = std::move(files);
        items.push_back(std::move(m));
    }
    return json::Value{{"items", std::move(items)}};
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    std::size_t messages = 5000;
    // Arguments are read in pairs, so a last flag with no value is ignored. atoi turns text into
    // 0, which max lifts to 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "--messages") == 0) messages = static_cast<std::size_t>(std::max(1, std::atoi(argv[i + 1])));
    }
    int failures = 0;

    // Built outside the timed lambda, so the median covers the check alone.
    const auto ten = pictures(10, 2u << 20);
    bool accepted = false;
    const double check = median_ms(runs, [&] { accepted = qn::support::support_attachments_check(ten).has_value(); });
    if (!accepted) {
        std::printf("support_attachments_check refused ten pictures of 2 MiB of Base64\n");
        ++failures;
    }

    const json::Value answer = inbox(messages);
    std::size_t read = 0;
    std::size_t files = 0;
    const double items = median_ms(runs, [&] {
        const auto list = qn::support::support_inbox_items(answer);
        read = list.size();
        // The lambda runs once per measurement. Without this reset the count would add up over the
        // runs.
        files = 0;
        for (const auto& m : list) files += m.attachments.size();
    });
    // Message 0 has no attachment, so the files check needs at least two messages to pass.
    if (read != messages || files == 0) {
        std::printf("support_inbox_items read %zu of %zu messages, %zu files\n", read, messages, files);
        ++failures;
    }

    std::printf("support_attachments_check, 10 pictures of 2 MiB Base64: %.4f ms\n", check);
    std::printf("support_inbox_items, %zu messages with %zu attachments: %.2f ms\n", read, files, items);
    return failures == 0 ? 0 : 1;
}
