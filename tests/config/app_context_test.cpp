/*
 * Checks the application context that build_app_context makes from the fixture assets, then the
 * parsers for version and development URL texts on their own. The context tests read one shared
 * instance through context(), so none of them may depend on changing it. They compare the settings
 * with fixed values, or with the functions that supply the same text, such as default_csp_text()
 * and updater_pubkey(). The updater key and the window icon are also taken apart byte by byte, to
 * show that their content is usable and not merely present.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include <openssl/evp.h>

#include "base/base64.h"
#include "config/app_context.h"
#include "config/asset_codec.h"
#include "config/build_settings.h"
#include "config/fixture_table.h"

namespace qn::config {
namespace {

// Built on the first call and kept until the program ends, so references and addresses taken from
// it stay valid across the tests.
const AppContext& context() {
    static const AppContext ctx = build_app_context(fixture_assets()).value();
    return ctx;
}

TEST(AppContext, Identity) {
    const AppContext& ctx = context();
    EXPECT_EQ(ctx.identity.product_name, "QN-Veduzade");
    EXPECT_EQ(ctx.identity.executable_name, "QN Veduzade");
    EXPECT_EQ(ctx.identity.version, "0.9.296");
    EXPECT_EQ(ctx.identity.identifier, "com.vestra.kestrixapp");
    EXPECT_EQ(ctx.package.name, "QN-Veduzade");
    EXPECT_EQ(ctx.package.description, "QN Veduzade");
    EXPECT_EQ(ctx.package.version.major, 0U);
    EXPECT_EQ(ctx.package.version.minor, 9U);
    EXPECT_EQ(ctx.package.version.patch, 296U);
    // An address comparison: the context has to refer to the very table it was built from, and an
    // equal copy would fail.
    EXPECT_EQ(ctx.assets, &fixture_assets());
}

TEST(AppContext, TheOneMainWindow) {
    const AppContext& ctx = context();
    ASSERT_EQ(ctx.windows.size(), 1U);
    // main_window() must point into ctx.windows itself; a pointer to a copy with the same values
    // would not pass.
    ASSERT_EQ(ctx.main_window(), &ctx.windows.front());
    const WindowConfig& w = ctx.windows.front();
    EXPECT_EQ(w.label, "main");
    EXPECT_TRUE(w.create);
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "QN Veduzade");
    EXPECT_EQ(w.width, 1600);
    EXPECT_EQ(w.height, 1000);
    EXPECT_EQ(w.min_width, 1100);
    EXPECT_EQ(w.min_height, 700);
    EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
    EXPECT_FALSE(w.center);
    EXPECT_FALSE(w.decorations);
    EXPECT_FALSE(w.drag_drop_enabled);
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable);
    EXPECT_TRUE(w.visible && w.focus && w.focusable);
    EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent);
    EXPECT_FALSE(w.always_on_top || w.always_on_bottom || w.visible_on_all_workspaces || w.skip_taskbar ||
                 w.content_protected);
    EXPECT_TRUE(w.shadow);
    EXPECT_FALSE(w.incognito || w.zoom_hotkeys_enabled || w.browser_extensions_enabled || w.use_https_scheme);
    EXPECT_TRUE(w.allow_link_preview && w.general_autofill_enabled);
    EXPECT_FALSE(w.devtools || w.theme || w.title_bar_style || w.background_color || w.background_throttling ||
                 w.window_effects || w.prevent_overflow);
    EXPECT_FALSE(w.additional_browser_args || w.user_agent || w.proxy_url || w.data_directory || w.parent ||
                 w.window_classname);
}

TEST(AppContext, BuildBundleAndSecurity) {
    const AppContext& ctx = context();
    EXPECT_EQ(ctx.build.dev_url.scheme, "http");
    EXPECT_EQ(ctx.build.dev_url.host, "localhost");
    EXPECT_EQ(ctx.build.dev_url.port, 1420);
    EXPECT_EQ(ctx.build.dev_url.path, "/");
    EXPECT_EQ(ctx.build.frontend_dist, "../dist");
    // Vector equality covers the order and the number of icons as well as their names.
    EXPECT_EQ(ctx.bundle.icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                                           "icons/128x128@2x.png", "icons/icon.icns",
                                                           "icons/icon.ico"}));
    ASSERT_TRUE(ctx.security.csp);
    EXPECT_EQ(ctx.security.csp->text(), default_csp_text());
    EXPECT_FALSE(ctx.security.headers);
    EXPECT_FALSE(ctx.security.asset_protocol.enabled);
    EXPECT_TRUE(ctx.security.asset_protocol.scope.empty());
    EXPECT_FALSE(ctx.security.disable_csp_modification);
    // Runs a real permission check against the capability stored in the context, which shows that
    // it was filled in and grants a call from the local main window.
    EXPECT_TRUE(check_permission(ctx.security.capability, "window", "minimize", "main", true));
}

TEST(AppContext, UpdaterSettings) {
    const AppContext& ctx = context();
    ASSERT_EQ(ctx.plugins.size(), 1U);
    const base::json::Value& updater = ctx.plugins.at("updater");
    // The member count is pinned along with the three members read below, so an extra updater
    // setting fails here.
    ASSERT_EQ(updater.size(), 3U);
    ASSERT_EQ(updater.at("endpoints").size(), 1U);
    // The double-brace placeholders must still be in the text: the context carries the endpoint as
    // a template, with nothing filled in.
    EXPECT_EQ(updater.at("endpoints")[0].get<std::string>(),
              "https://" + std::string(service_host()) + "/v1/updater/{{target}}/{{arch}}/{{current_version}}");
    EXPECT_EQ(updater.at("pubkey").get<std::string>(), updater_pubkey());
    EXPECT_EQ(updater.at("windows"), (base::json::Value{{"installMode", "passive"}}));
    EXPECT_EQ(updater_target(), "linux");
    EXPECT_EQ(updater_arch(), "x86_64");
}

// base64 of: "untrusted comment: minisign public key <ID>\n" + base64("Ed" + id + key) + "\n",
// the id shown as the upper-case hex of its little-endian value.
TEST(AppContext, UpdaterKeyIsAMinisignPublicKeyFile) {
    // 152 follows from the layout: 39 characters of prefix, 16 of id, a newline, 56 of encoded key
    // and a newline make 113 bytes, and base64 turns those into 38 groups of 4.
    ASSERT_EQ(updater_pubkey().size(), 152U);
    const std::string file = base::base64::decode(updater_pubkey()).value();
    const std::string prefix = "untrusted comment: minisign public key ";
    ASSERT_TRUE(file.starts_with(prefix)) << file;
    const std::size_t newline = file.find('\n');
    ASSERT_NE(newline, std::string::npos);
    const std::string shown_id = file.substr(prefix.size(), newline - prefix.size());
    const std::string key_line = file.substr(newline + 1);
    ASSERT_TRUE(key_line.ends_with('\n'));
    // The final newline is cut off first, so that only the base64 text reaches the decoder.
    const std::string key = base::base64::decode(key_line.substr(0, key_line.size() - 1)).value();
    // 2 bytes of algorithm tag, 8 of key id and 32 of public key. The fixed offsets used from here
    // on rely on this size.
    ASSERT_EQ(key.size(), 42U);
    EXPECT_EQ(key.substr(0, 2), "Ed");

    std::string id_hex;
    for (std::size_t i = 0; i < 8; ++i) {
        static constexpr char digits[] = "0123456789ABCDEF";
        // The id occupies bytes 2 to 9 and is read from 9 down to 2, which puts the most
        // significant byte first. The cast to unsigned keeps bytes from 0x80 up from turning into
        // negative digit indexes; 0xA3, for example, gives 'A' and then '3'.
        const auto byte = static_cast<unsigned char>(key[2 + 7 - i]);
        id_hex += digits[byte >> 4];
        id_hex += digits[byte & 15];
    }
    EXPECT_EQ(shown_id, id_hex);

    // The raw key starts after the tag and the id, at offset 10. A non-null result means that
    // OpenSSL takes these 32 bytes as an Ed25519 key.
    EVP_PKEY* pkey = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                 reinterpret_cast<const unsigned char*>(key.data() + 10), 32);
    EXPECT_NE(pkey, nullptr);
    EVP_PKEY_free(pkey);
}

TEST(AppContext, DefaultWindowIcon) {
    const WindowIcon& icon = context().default_window_icon;
    EXPECT_EQ(icon.width, 32U);
    EXPECT_EQ(icon.height, 32U);
    // 32 x 32 pixels of 4 bytes each. It is an ASSERT because the fixed indexes below need the
    // full buffer.
    ASSERT_EQ(icon.rgba.size(), 4096U);
    // Transparent corners, an opaque tile and a light mark on it.
    EXPECT_EQ(icon.rgba[3], 0);
    // Alpha of the pixel in row 16, column 2: (16 * 32 + 2) * 4 + 3 = 2059.
    EXPECT_EQ(icon.rgba[(16 * 32 + 2) * 4 + 3], 255);
    bool light = false;
    bool dark = false;
    // Steps pixel by pixel and judges only fully opaque ones, by their first channel.
    // Half-transparent edge pixels therefore can't count as light or dark.
    for (std::size_t i = 0; i < icon.rgba.size(); i += 4) {
        if (icon.rgba[i + 3] == 255) {
            light = light || icon.rgba[i] > 200;
            dark = dark || icon.rgba[i] < 60;
        }
    }
    EXPECT_TRUE(light && dark);
}

TEST(AppContext, VersionTexts) {
    struct Case {
        const char* text;
        bool valid;
    };
    // The refused texts cover a missing or surplus number, leading zeros in the core and in a
    // numeric pre-release part, and empty parts after "-", "+" or between dots. A hyphen inside a
    // pre-release, as in "alpha-2", is allowed.
    const Case cases[] = {
        {"0.9.296", true},  {"1.2.3-rc.1+build.5", true}, {"1.2.3-alpha-2", true}, {"10.20.30", true},
        {"0.9", false},     {"0.9.296.0", false},          {"01.2.3", false},       {"1.2.3-", false},
        {"1.2.3-01", false}, {"1.2.3+", false},            {"1.2.x", false},        {"", false},
        {"-1.2.3", false},  {"1.2.3-a..b", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << c.text;
    }
    const SemVer v = parse_semver("1.2.3-rc.1+build.5").value();
    EXPECT_EQ(v.pre_release, "rc.1");
    EXPECT_EQ(v.build, "build.5");
    EXPECT_EQ(parse_semver("0.9").error().message, "invalid version `0.9`");
}

TEST(AppContext, DevelopmentUrlTexts) {
    struct Case {
        const char* text;
        bool valid;
        std::uint16_t port;
    };
    // Without a port in the text the scheme decides: 443 for https and 80 for http. Port 0 and
    // 65536, one above the 16-bit range, are refused, as are an empty host, another scheme and no
    // scheme. The port of a refused case is never compared.
    const Case cases[] = {
        {"http://localhost:1420/", true, 1420}, {"https://host.example/x/y", true, 443},
        {"http://host", true, 80},              {"ftp://host/", false, 0},
        {"http://:1420/", false, 0},            {"http://host:0/", false, 0},
        {"http://host:65536/", false, 0},       {"http://host:12a/", false, 0},
        {"localhost:1420", false, 0},
    };
    for (const Case& c : cases) {
        const auto url = parse_http_url(c.text);
        // Compares validity in both directions and ends the test on a mismatch; the port is then
        // read only from a parsed URL.
        ASSERT_EQ(url.has_value(), c.valid) << c.text;
        if (url) {
            EXPECT_EQ(url->port, c.port) << c.text;
        }
    }
}

}  // namespace
}  // namespace qn::config
