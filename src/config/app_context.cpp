/*
 * Turns the built-in constants into one AppContext: identity, version, the window, the security
 * policy, the development address, icons, updater settings and the asset table. build_app_context
 * fills the parts in turn and returns the first error it meets, so a caller gets a whole context
 * or none. The version and URL parsers accept a text only as a whole, and fail on leftovers
 * instead of ignoring them.
 */
#include "config/app_context.h"

#include <charconv>
#include <utility>

#include "config/build_settings.h"

namespace qn::config {
namespace {

constexpr std::string_view product_name = "QN-Veduzade";
constexpr std::string_view executable_name = "QN Veduzade";
// Has to satisfy parse_semver, as dev_url has to satisfy parse_http_url; otherwise
// build_app_context fails at start-up.
constexpr std::string_view version = "0.9.296";
constexpr std::string_view identifier = "com.vestra.kestrixapp";
constexpr std::string_view dev_url = "http://localhost:1420/";
constexpr std::string_view frontend_dist = "../dist";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The letters, digits and hyphen allowed in version identifiers. parse_http_url uses the same set,
// with the dot added, for host names.
bool is_ident_char(char c) {
    return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// from_chars stops at the first character that is not a digit, so its end is compared with the end
// of the text. "1x", "01", an empty text and a number beyond 64 bits fail, while a lone "0"
// passes. `whole` serves only the message.
base::Result<std::uint64_t> parse_number(std::string_view text, std::string_view whole) {
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    const bool leading_zero = text.size() > 1 && text.front() == '0';
    if (text.empty() || ec != std::errc{} || end != text.data() + text.size() || leading_zero) {
        return base::fail("invalid version `" + std::string(whole) + "`");
    }
    return value;
}

// Dot-separated identifiers; pre-release numbers may not have leading zeros.
bool valid_identifiers(std::string_view text, bool numeric_rule) {
    while (true) {
        const std::size_t dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        // Refuses an empty text as well as "a..b", ".a" and "a.", since a trailing dot leaves an
        // empty last part.
        if (part.empty()) {
            return false;
        }
        bool all_digits = true;
        for (char c : part) {
            if (!is_ident_char(c)) {
                return false;
            }
            all_digits = all_digits && is_digit(c);
        }
        // Only the pre-release is held to this: "rc.01" fails there, "rc.0" and "rc.0a" pass, and
        // build metadata may be "001".
        if (numeric_rule && all_digits && part.size() > 1 && part.front() == '0') {
            return false;
        }
        if (dot == std::string_view::npos) {
            return true;
        }
        text.remove_prefix(dot + 1);
    }
}

WindowConfig main_window_config() {
    WindowConfig w;
    // main_window() finds the window by this label, so the two must change together.
    w.label = "main";
    w.url = "index.html";
    w.title = "QN Veduzade";
    w.width = 1600;
    w.height = 1000;
    w.min_width = 1100;
    w.min_height = 700;
    w.decorations = false;        // the interface draws its own title bar
    w.drag_drop_enabled = false;  // drops reach the page as ordinary events
    return w;
}

// These settings are stored under the plug-in name "updater" as they are; their content is not
// checked here.
base::json::Value updater_settings() {
    base::json::Value updater = base::json::Value::object();
    updater["endpoints"] = base::json::Value::array({updater_endpoint()});
    updater["pubkey"] = std::string(updater_pubkey());
    updater["windows"] = base::json::Value{{"installMode", "passive"}};
    return updater;
}

// The capability is the one part that returns an error, and that error goes up unchanged through
// build_app_context.
base::Result<SecurityConfig> security_config() {
    SecurityConfig security;
    security.csp = Csp{default_csp_text()};
    base::Result<Capability> capability = main_window_capability();
    if (!capability) {
        return std::unexpected(capability.error());
    }
    security.capability = std::move(*capability);
    return security;
}

}  // namespace

// The pointer leads into `windows`, so adding or removing a window can leave it dangling; fetch it
// again after such a change.
WindowConfig* AppContext::main_window() {
    for (WindowConfig& w : windows) {
        if (w.label == "main") {
            return &w;
        }
    }
    return nullptr;
}

// Shares the search of the other overload, which changes nothing; the result is const again for
// the caller.
const WindowConfig* AppContext::main_window() const { return const_cast<AppContext*>(this)->main_window(); }

base::Result<SemVer> parse_semver(std::string_view text) {
    const std::string_view whole = text;
    SemVer v;
    // The build part is cut off first because it may hold a dash itself: in "1.2.3+a-b" the dash
    // belongs to the build, and no pre-release is found.
    if (const std::size_t plus = text.find('+'); plus != std::string_view::npos) {
        v.build = std::string(text.substr(plus + 1));
        text = text.substr(0, plus);
        if (!valid_identifiers(v.build, false)) {
            return base::fail("invalid version `" + std::string(whole) + "`");
        }
    }
    // The first dash splits, and later ones stay in the pre-release: "1.2.3-rc-1" gives "rc-1".
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        v.pre_release = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
        if (!valid_identifiers(v.pre_release, true)) {
            return base::fail("invalid version `" + std::string(whole) + "`");
        }
    }
    std::uint64_t* const fields[] = {&v.major, &v.minor, &v.patch};
    for (std::size_t i = 0; i < 3; ++i) {
        const std::size_t dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) {
            return base::fail("invalid version `" + std::string(whole) + "`");
        }
        base::Result<std::uint64_t> number = parse_number(text.substr(0, dot), whole);
        if (!number) {
            return std::unexpected(number.error());
        }
        *fields[i] = *number;
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    return v;
}

base::Result<Url> parse_http_url(std::string_view text) {
    Url url;
    url.text = std::string(text);
    const auto bad = [&] { return base::fail("invalid URL `" + std::string(text) + "`"); };
    const std::size_t sep = text.find("://");
    if (sep == std::string_view::npos) {
        return bad();
    }
    url.scheme = std::string(text.substr(0, sep));
    // The comparison is exact, so a scheme in capitals is refused.
    if (url.scheme != "http" && url.scheme != "https") {
        return bad();
    }
    std::string_view rest = text.substr(sep + 3);
    const std::size_t slash = rest.find('/');
    std::string_view authority = rest.substr(0, slash);
    url.path = slash == std::string_view::npos ? "/" : std::string(rest.substr(slash));
    url.port = url.scheme == "https" ? 443 : 80;
    // "localhost:1420" splits into host and port 1420. A colon with nothing after it, port 0 and
    // port 65536 fail.
    if (const std::size_t colon = authority.rfind(':'); colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535) {
            return bad();
        }
        url.port = static_cast<std::uint16_t>(value);
        authority = authority.substr(0, colon);
    }
    if (authority.empty()) {
        return bad();
    }
    // A user name with '@' or an IPv6 address in brackets does not get past this check or the port
    // check before it.
    for (char c : authority) {
        if (!is_ident_char(c) && c != '.') {
            return bad();
        }
    }
    url.host = std::string(authority);
    return url;
}

base::Result<AppContext> build_app_context(const AssetTable& assets) {
    AppContext ctx;
    ctx.identity = {std::string(product_name), std::string(executable_name), std::string(version),
                    std::string(identifier)};

    // The version is kept twice, as text in the identity and as numbers in the package, both from
    // the same constant.
    base::Result<SemVer> semver = parse_semver(version);
    if (!semver) {
        return std::unexpected(semver.error());
    }
    ctx.package = {std::string(product_name), std::move(*semver), std::string(executable_name)};

    ctx.windows.push_back(main_window_config());

    base::Result<SecurityConfig> security = security_config();
    if (!security) {
        return std::unexpected(security.error());
    }
    ctx.security = std::move(*security);

    base::Result<Url> dev = parse_http_url(dev_url);
    if (!dev) {
        return std::unexpected(dev.error());
    }
    ctx.build = {std::move(*dev), std::string(frontend_dist)};

    ctx.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
                        "icons/icon.ico"};
    ctx.plugins.emplace("updater", updater_settings());
    ctx.default_window_icon = default_window_icon();
    ctx.assets = &assets;
    return ctx;
}

}  // namespace qn::config
