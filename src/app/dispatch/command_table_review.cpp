// The review exchange's share links and the user's own account: one call to
// the service each, answered from the blocking pool.
#include "app/dispatch/command_table_parts.h"
#include "app/dispatch/review_rows.h"
#include "fb/account_sign_in.h"
#include "fb/extend_ask.h"
#include "fb/frame.h"
#include "fb/link_commands.h"
#include "fb/links_sync.h"
#include "fb/own_account.h"

namespace qn::app {

namespace {

using base::json::Value;

// The strings in `fields` are the names used in the request, in camel case, while the members use
// snake case: "shareEmail" fills share_email. Renaming a member is a local matter, renaming a
// string breaks the callers. The flag and the address are separate and both are passed on as they
// came, even when the flag is false and an address is given.
struct FbLinkRequestArgs {
    std::string code;
    bool share_email = false;
    std::optional<std::string> email;
    static constexpr auto fields = std::tuple{arg("code", &FbLinkRequestArgs::code),
                                              arg("shareEmail", &FbLinkRequestArgs::share_email),
                                              arg("email", &FbLinkRequestArgs::email)};
};

// `label` stands before `until` here, but the call below hands them over the other way round.
struct FbLinkPreapproveArgs {
    std::string code;
    std::optional<std::string> label;
    std::optional<std::string> until;
    static constexpr auto fields =
        std::tuple{arg("code", &FbLinkPreapproveArgs::code), arg("label", &FbLinkPreapproveArgs::label),
                   arg("until", &FbLinkPreapproveArgs::until)};
};

// A record built with its defaults refuses, since `allow` starts as false.
struct FbLinkDecideArgs {
    std::int64_t link_id = 0;
    bool allow = false;
    std::optional<std::string> until;
    std::optional<std::string> label;
    static constexpr auto fields =
        std::tuple{arg("linkId", &FbLinkDecideArgs::link_id), arg("allow", &FbLinkDecideArgs::allow),
                   arg("until", &FbLinkDecideArgs::until), arg("label", &FbLinkDecideArgs::label)};
};

struct FbLinkUntilArgs {
    std::int64_t link_id = 0;
    std::optional<std::string> until;
    std::optional<std::string> label;
    static constexpr auto fields = std::tuple{arg("linkId", &FbLinkUntilArgs::link_id),
                                              arg("until", &FbLinkUntilArgs::until), arg("label", &FbLinkUntilArgs::label)};
};

// An absent alias stays an empty optional and is handed on as such, so it remains distinct from an
// empty string.
struct FbLinkAliasArgs {
    std::int64_t link_id = 0;
    std::optional<std::string> alias;
    static constexpr auto fields =
        std::tuple{arg("linkId", &FbLinkAliasArgs::link_id), arg("alias", &FbLinkAliasArgs::alias)};
};

// Shared by fb_link_remove and fb_link_ask_extend, which need nothing but the link.
struct FbLinkIdArgs {
    std::int64_t link_id = 0;
    static constexpr auto fields = std::tuple{arg("linkId", &FbLinkIdArgs::link_id)};
};

struct AccountKeyArgs {
    std::string key;
    static constexpr auto fields = std::tuple{arg("key", &AccountKeyArgs::key)};
};

// Both members are optional so that one setting can be sent without the other: a request with just
// a name leaves requests_enabled empty, which is not the same as false. Giving the flag a plain
// bool would lose that difference.
struct FbMeSaveArgs {
    std::optional<std::string> name;
    std::optional<bool> requests_enabled;
    static constexpr auto fields =
        std::tuple{arg("name", &FbMeSaveArgs::name), arg("requestsEnabled", &FbMeSaveArgs::requests_enabled)};
};

}  // namespace

// Each body fetches fb_state() when it runs, not when the table is built, and passes the request's
// fields on unchanged, so checks on codes, dates and labels belong in the `fb` functions.
void add_review_link_commands(CommandTable& table) {
    table.add(review_task<NoArgs, Value>("fb_links", [] { return fb::links_reply(fb::fb_state()); }));
    table.add(review_task<FbLinkRequestArgs, Value>("fb_link_request", [](const FbLinkRequestArgs& a) {
        return fb::link_request(fb::fb_state(), a.code, a.share_email, a.email);
    }));
    table.add(review_task<FbLinkPreapproveArgs, Value>("fb_link_preapprove", [](const FbLinkPreapproveArgs& a) {
        // The braces build the last parameter by position, `until` first and `label` second. Both
        // are optional strings, so swapping them would compile and silently store a label as a
        // date.
        return fb::link_preapprove(fb::fb_state(), a.code, {a.until, a.label});
    }));
    table.add(review_task<FbLinkDecideArgs, Value>("fb_link_decide", [](const FbLinkDecideArgs& a) {
        // The same order of `until` and `label` as in fb_link_preapprove holds here and in
        // fb_link_until.
        return fb::link_decide(fb::fb_state(), a.link_id, a.allow, {a.until, a.label});
    }));
    table.add(review_task<FbLinkUntilArgs, Value>("fb_link_until", [](const FbLinkUntilArgs& a) {
        return fb::link_until(fb::fb_state(), a.link_id, {a.until, a.label});
    }));
    table.add(review_task<FbLinkAliasArgs, Value>("fb_link_alias", [](const FbLinkAliasArgs& a) {
        return fb::link_alias(fb::fb_state(), a.link_id, a.alias);
    }));
    table.add(review_task<FbLinkIdArgs, Value>(
        "fb_link_remove", [](const FbLinkIdArgs& a) { return fb::link_remove(fb::fb_state(), a.link_id); }));
    table.add(review_task<FbLinkIdArgs, Value>(
        "fb_link_ask_extend", [](const FbLinkIdArgs& a) { return fb::link_ask_extend(fb::fb_state(), a.link_id); }));
}

// Covers the user's own account; besides the two commands that carry arguments, the bodies work
// from the stored state alone.
void add_review_account_commands(CommandTable& table) {
    table.add(review_task<NoArgs, Value>("fb_rotate_code", [] { return fb::rotate_code(fb::fb_state()); }));
    table.add(review_task<FbMeSaveArgs, Value>("fb_me_save", [](const FbMeSaveArgs& a) {
        return fb::me_save(fb::fb_state(), a.name, a.requests_enabled);
    }));
    table.add(review_task<NoArgs, Value>("fb_me_delete", [] { return fb::me_delete(fb::fb_state()); }));
    // The account key from the settings: kept only in the credential store.
    table.add(review_task<AccountKeyArgs, Value>(
        "account_key_save", [](const AccountKeyArgs& a) { return fb::save_account_key(a.key, fb::fb_state()); }));
    // Takes no key from the caller: the check concerns the key already saved, so the page need not
    // hold it.
    table.add(review_task<NoArgs, Value>("account_key_check", [] { return fb::recheck_account_key(fb::fb_state()); }));
    table.add(review_task<NoArgs, Value>("account_key_state", [] { return fb::account_key_presence(); }));
    // Answers without a value, hence `void` as the result type. The work is done by sign_out, so
    // what else goes with the key is to be looked up there.
    table.add(review_task<NoArgs, void>("account_key_remove", [] { return fb::sign_out(); }));
}

}  // namespace qn::app
