/*
 * Builds the diagnostic snapshot: a JSON object with machine facts, a filtered context and the
 * latest user actions. collect_diag moves the work to the blocking pool, asks the graphics source
 * there and passes the result through build_diag to actionlog_diag_info, which filters the parts
 * and shortens the action list until the text fits. collect_diag_wait puts a time limit around the
 * same path for callers that can block. The machine sources are shared state behind a mutex and
 * are copied out before use.
 */
#include "support/diag.h"

#include <ctime>
#include <future>
#include <memory>
#include <mutex>

#include "base/runtime.h"
#include "base/system_name.h"
#include "base/text.h"
#include "net/settings.h"

namespace qn::support {

namespace {

using base::json::Value;

std::mutex machine_lock;
DiagMachine machine;

// Hands out a copy so that the callbacks run outside the lock; a slow graphics probe would
// otherwise hold up whoever needs the CPU source.
DiagMachine machine_copy() {
    std::lock_guard lock(machine_lock);
    return machine;
}

Value cpu_object() {
    if (auto source = machine_copy(); source.cpu) return source.cpu();
    Value cpu = Value::object();
    // Without a source the members are still present, as nulls, so a reader finds the same keys
    // either way.
    for (const char* key : {"base_mhz", "cores", "eff_cores", "max_mhz", "model", "perf_cores", "threads"}) cpu[key] = nullptr;
    return cpu;
}

// Lower-case ASCII letters and "_" only, 1 to 24 bytes: "open_tabs" passes, "Tab2" does not.
bool context_key_ok(std::string_view key) {
    if (key.empty() || key.size() > kDiagContextKeyBytes) return false;
    for (char c : key) {
        if (!((c >= 'a' && c <= 'z') || c == '_')) return false;
    }
    return true;
}

// Admits a short size text such as "1920x1080@125%". Spaces, slashes and dots are refused, which
// keeps paths and sentences out of the snapshot.
bool window_value_ok(const Value& value) {
    if (!value.is_string()) return false;
    const auto& text = value.get_ref<const std::string&>();
    if (text.size() > kDiagContextKeyBytes) return false;
    for (char c : text) {
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (!(letter || (c >= '0' && c <= '9') || c == '%' || c == '@')) return false;
    }
    return true;
}

std::uint64_t ram_gb() {
    const auto bytes = base::total_memory_bytes();
    if (!bytes) return 0;
    // Adding 2^29, half a GiB, before the shift rounds to the nearest whole: 15.6 GiB becomes 16,
    // 15.4 becomes 15. Unknown memory is reported as 0.
    return (*bytes + (std::uint64_t{1} << 29)) >> 30;
}

Value filtered_context(const Value& context) {
    Value out = Value::object();
    if (context.is_object()) {
        for (auto it = context.begin(); it != context.end(); ++it) {
            // Numbers pass under a well-formed key; "window" is the one key that may carry text.
            // Everything else is dropped silently.
            const bool number = it.value().is_number() && context_key_ok(it.key());
            if (number || (it.key() == "window" && window_value_ok(it.value()))) out[it.key()] = it.value();
        }
    }
    // Set after the loop, so the measured value replaces a "ram_gb" that came with the context.
    out["ram_gb"] = ram_gb();
    return out;
}

// The log's own form, members now in byte order.
Value action_value(const ActionEntry& entry) { return Value(action_entry_json(entry)); }

// The local time's offset from UTC in whole minutes, east positive.
std::int64_t tz_minutes() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) return 0;
    // tm_gmtoff is in seconds, so UTC+5:30 gives 19800 / 60 = 330; daylight saving is included
    // when in force.
    return static_cast<std::int64_t>(local.tm_gmtoff) / 60;
}

// Copies just the actions in [first, last), so the caller can retry with a shorter range while the
// other parts stay the same.
Value snapshot(std::string_view area, const Value& context, std::string_view os, std::string_view gpu,
               std::vector<Value>::const_iterator first, std::vector<Value>::const_iterator last) {
    Value out = Value::object();
    out["schema"] = 1;
    out["app_version"] = std::string(net::app_version());
    out["os"] = std::string(os);
    out["gpu"] = std::string(gpu);
    out["cpu"] = cpu_object();
    out["tz"] = tz_minutes();
    out["area"] = std::string(area);
    out["context"] = context;
    out["actions"] = Value::array();
    for (auto it = first; it != last; ++it) out["actions"].push_back(*it);
    return out;
}

Value build_diag(std::string_view area, const Value& context, const std::string& gpu) {
    return actionlog_diag_info(area, context, system_name_text(), gpu, actionlog_entries_copy());
}

}  // namespace

void set_diag_machine(DiagMachine source) {
    std::lock_guard lock(machine_lock);
    machine = std::move(source);
}

std::string gpu_line_text(std::string_view adapter_name, std::uint64_t memory_mb) {
    const std::string_view name = base::text::trim_unicode(adapter_name);
    if (name.empty()) return {};
    if (memory_mb == 0) return std::string(name);
    // Adding 512 before the division rounds halves up: 7680 MB gives 8192 / 1024 = 8.
    return std::string(name) + ", " + std::to_string((memory_mb + 512) / 1024) + " ГБ";
}

std::string system_name_text(const std::filesystem::path& os_release) {
    std::string name = base::os_release_name(os_release);
    // Invalid bytes are repaired first, so that trimming and the later JSON writing work on valid
    // UTF-8.
    name = std::string(base::text::trim_unicode(base::text::to_valid_utf8(name)));
    return name.empty() ? std::string("Linux") : name;
}

Value actionlog_diag_info(std::string_view area, const Value& context, std::string_view os, std::string_view gpu,
                          std::span<const ActionEntry> actions) {
    const std::string_view kept_area = actionlog_area_known(area) ? area : std::string_view("app");
    const Value kept_context = filtered_context(context);
    // Invalid entries are removed before the limit is applied, so they take no places from valid
    // ones.
    std::vector<Value> kept;
    for (const auto& entry : actions) {
        if (actionlog_entry_valid(entry)) kept.push_back(action_value(entry));
    }
    // Keeps the tail of the list; this counts as the newest part only if the entries come oldest
    // first.
    auto first = kept.size() > kDiagMaxActions ? kept.end() - static_cast<std::ptrdiff_t>(kDiagMaxActions) : kept.begin();
    // Each round drops a quarter from the front and measures the whole text again: 500 actions
    // become 375, then 282. Below four it drops one at a time, so the loop reaches zero and ends;
    // with no actions left the snapshot is returned whatever its size.
    while (true) {
        Value out = snapshot(kept_area, kept_context, os, gpu, first, kept.cend());
        const auto left = static_cast<std::size_t>(kept.cend() - first);
        if (left == 0 || base::json::write(out).size() <= kDiagMaxBytes) return out;
        first += static_cast<std::ptrdiff_t>(std::max<std::size_t>(left / 4, 1));
    }
}

void collect_diag(std::string area, Value context, std::function<void(Value)> done) {
    // Shared because both the pool job and the fallback below need the same callback. For the same
    // reason the job captures area and context by copy.
    auto shared_done = std::make_shared<std::function<void(Value)>>(std::move(done));
    auto work = [area, context, shared_done] {
        std::string gpu;
        if (auto source = machine_copy(); source.gpu) {
            try {
                auto [name, mb] = source.gpu();
                gpu = gpu_line_text(name, mb);
            } catch (...) {
                // A failed probe leaves the line empty.
            }
        }
        (*shared_done)(build_diag(area, context, gpu));
    };
    // When the pool takes no work, `done` runs on the calling thread before this function returns,
    // and the graphics source is not asked because it may block.
    if (!base::Runtime::global().spawn_blocking(work)) (*shared_done)(build_diag(area, context, ""));
}

std::optional<Value> collect_diag_wait(std::string area, Value context, std::chrono::milliseconds bound) {
    // The job shares ownership of the promise, so a result that comes after the time limit still
    // has a valid place to go and is simply discarded.
    auto promise = std::make_shared<std::promise<Value>>();
    auto future = promise->get_future();
    collect_diag(std::move(area), std::move(context), [promise](Value value) { promise->set_value(std::move(value)); });
    if (future.wait_for(bound) != std::future_status::ready) return std::nullopt;
    return future.get();
}

void actionlog_diag(ActionlogDiagArgs args, std::function<void(Value)> done) {
    collect_diag(std::move(args.area), std::move(args.context), std::move(done));
}

}  // namespace qn::support
