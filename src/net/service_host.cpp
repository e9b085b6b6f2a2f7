/*
 * Manages the user's choice of service host, stored as JSON in the settings folder.
 * load_service_host_file remembers the folder, reads the file and puts a valid host into the
 * settings; choose_service_host later writes or deletes that file and updates the same setting.
 * Loading must therefore come first, or a choice has nowhere to be saved. The folder is shared
 * state behind a mutex, and both paths apply the same host check.
 */
#include "net/service_host.h"

#include <fstream>
#include <iterator>
#include <mutex>
#include <system_error>

#include "base/json.h"
#include "base/text.h"
#include "config/build_settings.h"
#include "net/netlog.h"
#include "net/settings.h"
#include "storage/atomic.h"

namespace qn::net {
namespace {

constexpr const char* kRuleText =
    "адрес сервиса — имя хоста из латинских букв, цифр, точек и дефисов, при необходимости с двоеточием и портом";

std::mutex& folder_mutex() {
    static std::mutex m;
    return m;
}

std::optional<std::filesystem::path>& folder_slot() {
    static std::optional<std::filesystem::path> folder;
    return folder;
}

bool host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
}

}  // namespace

// Accepts "example.org" and "example.org:8443"; refuses ":443" (no name), "example.org:" (empty
// port) and "a:1:2", where the second colon is not a digit.
bool valid_service_host(std::string_view host) {
    const auto colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    if (name.empty()) return false;
    for (char c : name) {
        if (!host_char(c)) return false;
    }
    if (colon == std::string_view::npos) return true;
    const std::string_view port = host.substr(colon + 1);
    // Five digits at most keep the sum below at 99999 or less, so it can't overflow before the
    // range check.
    if (port.empty() || port.size() > 5) return false;
    unsigned value = 0;
    for (char c : port) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    return value >= 1 && value <= 65535;
}

void load_service_host_file(std::optional<std::filesystem::path> folder) {
    {
        std::lock_guard lock(folder_mutex());
        // Stored before the file is looked at, so a missing or bad file doesn't prevent a later
        // save.
        folder_slot() = folder;
    }
    if (!folder) return;
    const auto path = *folder / kServiceFileName;
    std::ifstream in(path, std::ios::binary);
    if (!in) return;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto parsed = base::json::parse(text);
    std::string host;
    if (parsed && parsed->is_object()) {
        const auto member = parsed->find("host");
        if (member != parsed->end() && member->is_string()) host = std::string(base::text::trim_unicode(member->get<std::string>()));
    }
    // An unsuitable file is logged and changes nothing; a file that can't be opened is passed over
    // silently, as no choice may have been made.
    if (host.empty() || !valid_service_host(host)) {
        netlog_push(std::string(kServiceFileName) + ": адрес не подходит, остаётся адрес сборки");
        return;
    }
    set_chosen_service_host(std::move(host));
}

// The environment takes precedence in `source`: it says "env" even when `chosen` holds a host from
// the file.
ServiceHostChoice service_host_choice() {
    ServiceHostChoice choice;
    choice.host = service_host();
    choice.chosen = chosen_service_host();
    choice.build = std::string(config::service_host());
    choice.source = service_host_from_environment() ? "env" : (choice.chosen.empty() ? "build" : "file");
    return choice;
}

// An absent or blank host means a return to the build's address. The disk is changed before the
// setting in memory, so a failed write or removal leaves the running program on its former host.
base::Result<ServiceHostChoice> choose_service_host(std::optional<std::string> host) {
    const std::string wanted(base::text::trim_unicode(host.value_or("")));
    if (!wanted.empty() && !valid_service_host(wanted)) return base::fail(kRuleText);
    std::optional<std::filesystem::path> folder;
    {
        std::lock_guard lock(folder_mutex());
        folder = folder_slot();
    }
    if (!folder) return base::fail("адрес сервиса не сохранить: папка настроек неизвестна");
    const auto path = *folder / kServiceFileName;
    if (wanted.empty()) {
        std::error_code ec;
        // Removing a file that doesn't exist sets no error, so a repeated reset succeeds.
        std::filesystem::remove(path, ec);
        if (ec) return base::fail("адрес сервиса не сбросить: " + ec.message());
    } else {
        base::json::Value body = base::json::Value::object();
        body["host"] = wanted;
        if (auto written = storage::atomic_write(path, base::json::write_pretty(body) + "\n"); !written) {
            return base::fail("адрес сервиса не сохранить: " + written.error().message);
        }
    }
    set_chosen_service_host(wanted);
    return service_host_choice();
}

}  // namespace qn::net
