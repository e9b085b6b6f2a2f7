/*
 * Turns the text of legal.json into a LegalFile and back, and applies the changes to that state
 * that follow rules of their own. Reading works downwards: legal_file_parse hands the top-level
 * members to read_top_member one after another, which picks a map, record or queue reader, and the
 * first error travels back up, so a parse yields a whole state or none. legal_load takes
 * consent_lock itself to swap the result into the live state. Functions given a LegalFile
 * reference take no lock, so a caller passing the live state must hold it. Changes stay in memory
 * until legal_save writes the whole state.
 */
#include "support/legal.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <initializer_list>
#include <set>

#include <fmt/core.h>

#include "base/file_io.h"
#include "base/json.h"
#include "base/text.h"
#include "base/timefmt.h"
#include "net/settings.h"
#include "storage/atomic.h"
#include "support/actionlog.h"

namespace qn::support {

namespace json = base::json;
using Node = json::Record;

namespace {

// The count is part of the type: an extra name without a higher count does not compile, while a
// higher count without a name leaves an empty entry, and legal_doc_known would then accept an
// empty name.
constexpr std::array<std::string_view, 7> kKnownDocs = {
    "offer", "license", "privacy", "third_party", "transitional", "consent_mailing", "consent_telemetry"};

// ---- Reading -----------------------------------------------------------------------

std::string node_kind(const Node& node) {
    switch (node.type()) {
        case Node::value_t::null: return "null";
        case Node::value_t::boolean: return "a boolean";
        case Node::value_t::string: return "a string";
        case Node::value_t::array: return "a sequence";
        case Node::value_t::object: return "a map";
        // Signed, unsigned and floating numbers are separate kinds in the library; the default
        // gives them one word.
        default: return "a number";
    }
}

// A map where the queue belongs reads "`queue`: invalid type: a map, expected a sequence".
base::Error wrong_type(std::string_view where, const Node& node, std::string_view expected) {
    return base::Error(fmt::format("{}: invalid type: {}, expected {}", where, node_kind(node), expected));
}

// Converts nothing: a version written as the number 1.1 is refused, the string "1.1" is taken. The
// parameter order also lets read_map use it as its value reader.
base::Result<std::string> text_of(const Node& node, std::string_view where) {
    if (!node.is_string()) return std::unexpected(wrong_type(where, node, "a string"));
    return node.get<std::string>();
}

// An object whose members appear once each (the reader keeps repeats so
// that this can be judged per level).
base::Result<void> object_without_repeats(const Node& node, std::string_view where) {
    if (!node.is_object()) return std::unexpected(wrong_type(where, node, "a map"));
    // Holds views of the keys inside `node`, which stays unchanged while the set lives, so no key
    // is copied.
    std::set<std::string_view> seen;
    for (auto it = node.begin(); it != node.end(); ++it) {
        if (!seen.insert(it.key()).second) return base::fail(fmt::format("{}: duplicate field `{}`", where, it.key()));
    }
    return {};
}

// Reads the named string members of a record; `required` ones must be there.
struct TextMember {
    std::string_view key;
    // Points into the caller's record. Members read before a later one fails stay written, so the
    // callers drop the record on an error.
    std::string* into;
    bool required;
};
// Walks the expected members rather than those of the node, so a key no entry names is passed over
// without an error.
base::Result<void> read_record(const Node& node, std::string_view where, std::initializer_list<TextMember> members) {
    // Must come before the lookups: find returns just one of two members with the same key and
    // would hide the repeat.
    if (auto once = object_without_repeats(node, where); !once) return once;
    for (const auto& member : members) {
        auto it = node.find(std::string(member.key));
        if (it == node.end()) {
            if (member.required) return base::fail(fmt::format("{}: missing field `{}`", where, member.key));
            // An absent optional member leaves its field at the default, an empty string.
            continue;
        }
        // The path grows with each level, so a number as the document of the fourth queue record
        // is reported at "`queue`[3] `doc`".
        auto value = text_of(*it, fmt::format("{} `{}`", where, member.key));
        if (!value) return std::unexpected(value.error());
        *member.into = std::move(*value);
    }
    return {};
}

// Required means present, not filled: legal_accept_at stores an empty language, and such a record
// has to read back.
base::Result<Acceptance> read_acceptance(const Node& node, std::string_view where) {
    Acceptance a;
    auto read = read_record(node, where,
                            {{"version", &a.version, true},
                             {"ui_text_sha256", &a.ui_text_sha256, true},
                             {"lang", &a.lang, true},
                             {"at", &a.at, true}});
    if (!read) return std::unexpected(read.error());
    return a;
}

// `email` has to be optional because pending_json leaves it out when empty. The action text is not
// checked here; the queue rules treat anything other than "revoke" as an accept record.
base::Result<Pending> read_pending(const Node& node, std::string_view where) {
    Pending p;
    auto read = read_record(node, where,
                            {{"action", &p.action, true},
                             {"doc", &p.doc, true},
                             {"version", &p.version, true},
                             {"ui_text_sha256", &p.ui_text_sha256, false},
                             {"lang", &p.lang, false},
                             {"app_version", &p.app_version, false},
                             {"at", &p.at, true},
                             {"email", &p.email, false}});
    if (!read) return std::unexpected(read.error());
    return p;
}

// A map read member by member; a name given twice keeps its later value.
template <class T, class ReadValue>
base::Result<std::map<std::string, T>> read_map(const Node& node, std::string_view where, ReadValue read_value) {
    if (!node.is_object()) return std::unexpected(wrong_type(where, node, "a map"));
    std::map<std::string, T> out;
    for (auto it = node.begin(); it != node.end(); ++it) {
        auto value = read_value(it.value(), fmt::format("{} `{}`", where, it.key()));
        // An entry that a later one of the same name would replace must still be valid, since each
        // value is read before it is stored.
        if (!value) return std::unexpected(value.error());
        // Plain assignment makes the later of two equal names win; emplace would keep the first.
        out[it.key()] = std::move(*value);
    }
    return out;
}

base::Result<std::optional<std::string>> text_or_null(const Node& node, std::string_view where) {
    // Null is a success holding an empty optional, not an error. The name stays in the map without
    // a version, and legal_required_version falls back to the embedded one.
    if (node.is_null()) return std::optional<std::string>();
    auto value = text_of(node, where);
    if (!value) return std::unexpected(value.error());
    return std::optional<std::string>(std::move(*value));
}

base::Result<void> read_queue(const Node& node, LegalFile& state) {
    if (!node.is_array()) return std::unexpected(wrong_type("`queue`", node, "a sequence"));
    // Array order is kept because it stands for age: legal_queue_add looks for the record to drop
    // from the front.
    for (std::size_t i = 0; i < node.size(); ++i) {
        auto record = read_pending(node[i], fmt::format("`queue`[{}]", i));
        if (!record) return std::unexpected(record.error());
        state.queue.push_back(std::move(*record));
    }
    return {};
}

template <class T>
base::Result<void> assign(base::Result<T> read, T& into) {
    if (!read) return std::unexpected(read.error());
    // The target is touched only after a successful read, and the move avoids copying a whole map.
    into = std::move(*read);
    return {};
}

base::Result<void> read_top_member(const std::string& key, const Node& value, LegalFile& state) {
    const std::string where = "`" + key + "`";
    if (key == "accepted") return assign(read_map<Acceptance>(value, where, read_acceptance), state.accepted);
    if (key == "models") return assign(read_map<std::string>(value, where, text_of), state.models);
    if (key == "queue") return read_queue(value, state);
    if (key == "versions") return assign(read_map<std::optional<std::string>>(value, where, text_or_null), state.versions);
    if (key == "urls") return assign(read_map<std::string>(value, where, text_of), state.urls);
    if (key == "versions_at") return assign(text_of(value, where), state.versions_at);
    if (key == "asked") return assign(read_map<std::string>(value, where, text_of), state.asked);
    if (key == "crash_anon") {
        // legal_file_text writes null while no choice was made, so null has to be accepted and
        // leaves the optional unset.
        if (value.is_null()) return {};
        if (!value.is_boolean()) return std::unexpected(wrong_type(where, value, "a boolean"));
        state.crash_anon = value.get<bool>();
    }
    return {};  // a key the format does not name
}

// ---- Writing -----------------------------------------------------------------------

Node pending_json(const Pending& p) {
    Node out = Node::object();
    out["action"] = p.action;
    out["doc"] = p.doc;
    out["version"] = p.version;
    out["ui_text_sha256"] = p.ui_text_sha256;
    out["lang"] = p.lang;
    out["app_version"] = p.app_version;
    out["at"] = p.at;
    if (!p.email.empty()) out["email"] = p.email;
    return out;
}

// ---- Versions ----------------------------------------------------------------------

bool one_number(std::string_view piece, std::vector<std::uint64_t>& out) {
    // std::from_chars takes no leading plus, so one is removed here; "++1" still fails the digit
    // test below.
    if (piece.starts_with('+')) piece.remove_prefix(1);
    // all_of is true for an empty range, hence the separate test; it is what refuses the empty
    // middle piece of "1..2".
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), base::text::is_ascii_digit)) return false;
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), n);
    // Catches digits that do not fit 64 bits: 18446744073709551616 is one too large and fails,
    // with `out` left as it was.
    if (ec != std::errc() || end != piece.data() + piece.size()) return false;
    out.push_back(n);
    return true;
}

// The documents for which legal_required_version raises a published version below kEmbeddedVersion
// to that version.
bool is_floor_doc(std::string_view doc) { return doc == "license" || doc == "offer"; }

// Renames the file instead of leaving it in place, because the next legal_save would write over
// its content. If the rename fails, that is only reported and the load goes on.
void set_aside(const std::filesystem::path& path, std::string_view why, LegalClock::time_point now) {
    std::filesystem::path aside = path;
    // += extends the file name itself, where /= would add a path component: at second 1700000000
    // the result is "legal.json.bad-1700000000".
    aside += ".bad-" + std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count());
    const int renamed = base::file_io::rename_path(path, aside);
    std::fprintf(stderr, "legal.json is unusable (%.*s); %s %s\n", static_cast<int>(why.size()), why.data(),
                 renamed == 0 ? "set aside as" : "could not be set aside as", aside.filename().string().c_str());
    actionlog_append("app", "warn", "legal.file_bad", std::nullopt, false);
}

}  // namespace

std::mutex& consent_lock() {
    // Built on the first call, which the language makes thread-safe, so the lock can be used
    // whatever the order of static initialisation.
    static std::mutex lock;
    return lock;
}

LegalFile& live_legal_state() {
    // Never destroyed: detached work may still read it while the exit runs.
    static auto* state = new LegalFile;
    return *state;
}

bool legal_doc_known(std::string_view doc) {
    return std::find(kKnownDocs.begin(), kKnownDocs.end(), doc) != kKnownDocs.end();
}

base::Error unknown_doc_error(std::string_view doc) {
    return base::Error("неизвестный документ: " + std::string(doc));
}

// Cuts one piece per round: "1.1-2" gives 1, 1 and 2. When no separator is left, `cut` is npos and
// the piece is the whole rest. A trailing separator, as in "1.", leaves an empty piece, which
// makes the whole text unparsable.
std::optional<std::vector<std::uint64_t>> version_parts(std::string_view text) {
    text = base::text::trim_unicode(text);
    std::vector<std::uint64_t> out;
    while (true) {
        const auto cut = text.find_first_of(".-");
        if (!one_number(text.substr(0, cut), out)) return std::nullopt;
        if (cut == std::string_view::npos) return out;
        text.remove_prefix(cut + 1);
    }
}

bool version_at_least(std::string_view have, std::string_view floor) {
    have = base::text::trim_unicode(have);
    floor = base::text::trim_unicode(floor);
    // Compared as text before any parsing, so two equal texts such as "beta" pass although neither
    // is a list of numbers.
    if (floor.empty() || have == floor) return true;
    const auto a = version_parts(have);
    const auto b = version_parts(floor);
    if (!a || !b) return false;
    // Lexicographic order is exactly "the first difference decides, the
    // longer list is the greater when one starts the other".
    return !std::lexicographical_compare(a->begin(), a->end(), b->begin(), b->end());
}

std::string legal_required_version(const LegalFile& state, std::string_view doc) {
    const auto it = state.versions.find(std::string(doc));
    if (it == state.versions.end() || !it->second || base::text::is_blank(*it->second)) {
        return std::string(kEmbeddedVersion);
    }
    // With "1.0" published, "license" gives "1.1" but "privacy" gives "1.0". A published text that
    // does not parse fails the comparison too, so for the two floor documents it also ends at
    // "1.1".
    if (is_floor_doc(doc) && !version_at_least(*it->second, kEmbeddedVersion)) return std::string(kEmbeddedVersion);
    return *it->second;
}

std::string legal_moment(LegalClock::time_point moment) { return base::timefmt::rfc3339_utc(moment); }

std::string legal_now() { return legal_moment(LegalClock::now()); }

base::Result<LegalFile> legal_file_parse(std::string_view text) {
    json::ReadOptions options;
    // Without this option a repeated key might never reach object_without_repeats, and the strict
    // reading depends on seeing it.
    options.keep_duplicates = true;
    auto root = json::parse_ordered(text, options);
    if (!root) return std::unexpected(root.error());
    if (auto once = object_without_repeats(*root, "the file"); !once) return std::unexpected(once.error());
    LegalFile state;
    for (auto it = root->begin(); it != root->end(); ++it) {
        if (auto read = read_top_member(it.key(), it.value(), state); !read) return std::unexpected(read.error());
    }
    return state;
}

base::json::Record legal_accepted_json(const std::map<std::string, Acceptance>& accepted) {
    Node out = Node::object();
    for (const auto& [doc, a] : accepted) {
        Node entry = Node::object();
        entry["version"] = a.version;
        entry["ui_text_sha256"] = a.ui_text_sha256;
        entry["lang"] = a.lang;
        entry["at"] = a.at;
        out[doc] = std::move(entry);
    }
    return out;
}

base::json::Record legal_versions_json(const std::map<std::string, std::optional<std::string>>& versions) {
    Node out = Node::object();
    // A document without a version is written as null rather than left out, so text_or_null
    // restores the same entry at the next load.
    for (const auto& [doc, v] : versions) out[doc] = v ? Node(*v) : Node(nullptr);
    return out;
}

base::json::Record legal_texts_json(const std::map<std::string, std::string>& texts) {
    Node out = Node::object();
    for (const auto& [key, text] : texts) out[key] = text;
    return out;
}

std::string legal_file_text(const LegalFile& state) {
    Node out = Node::object();
    out["accepted"] = legal_accepted_json(state.accepted);
    out["models"] = legal_texts_json(state.models);
    // Made an array before the loop so that an empty queue is written as []; a null would be
    // refused by read_queue, and the file would be set aside at the next start.
    out["queue"] = Node::array();
    for (const auto& record : state.queue) out["queue"].push_back(pending_json(record));
    out["versions"] = legal_versions_json(state.versions);
    out["urls"] = legal_texts_json(state.urls);
    out["versions_at"] = state.versions_at;
    out["crash_anon"] = state.crash_anon ? Node(*state.crash_anon) : Node(nullptr);
    out["asked"] = legal_texts_json(state.asked);
    return json::write_pretty(out, 2) + "\n";
}

void legal_save(const LegalFile& state) {
    if (!state.path) return;
    (void)storage::atomic_write(*state.path, legal_file_text(state));
}

LegalLoad legal_load(const std::optional<std::filesystem::path>& folder, LegalClock::time_point now) {
    LegalFile loaded;
    LegalLoad outcome = LegalLoad::no_folder;
    if (folder && !folder->empty()) {
        loaded.path = *folder / std::string(kLegalFileName);
        auto text = base::file_io::read_all(*loaded.path);
        // Only a missing file counts as a normal first start. Any other read failure is turned
        // into an error and takes the same way as a file that does not parse.
        if (!text && storage::is_missing_error(text.error())) {
            outcome = LegalLoad::absent;
        } else {
            auto parsed = text ? legal_file_parse(*text) : base::Result<LegalFile>(std::unexpected(base::os_error(text.error())));
            if (parsed) {
                // The parser leaves the path unset and the move below replaces all of `loaded`;
                // without this line the state would stay in memory and never be saved.
                parsed->path = loaded.path;
                loaded = std::move(*parsed);
                outcome = LegalLoad::loaded;
            } else {
                // `loaded` still holds nothing but its path here, so the state starts empty and
                // the next save creates a new file under the original name.
                set_aside(*loaded.path, parsed.error().message, now);
                outcome = LegalLoad::set_aside;
            }
        }
    }
    // Taken only after the reading, parsing and renaming, so nobody waits for the disk. The mutex
    // is not recursive: the caller must not hold it already.
    std::lock_guard lock(consent_lock());
    live_legal_state() = std::move(loaded);
    return outcome;
}

void legal_queue_add(LegalFile& state, Pending record) {
    state.queue.push_back(std::move(record));
    if (state.queue.size() <= kLegalQueueLimit) return;
    // The search includes the record just appended: if the 64 before it are all revocations, a new
    // accept record is itself the one dropped. With 65 revocations the first goes.
    auto victim = std::find_if(state.queue.begin(), state.queue.end(),
                               [](const Pending& p) { return p.action != kRevokeAction; });
    if (victim == state.queue.end()) victim = state.queue.begin();
    // Copied before the erase, which ends the record that `victim` points to.
    const std::string doc = victim->doc;
    state.queue.erase(victim);
    // The name goes into the log only when it is one of ours (a value of the
    // log's detail must be a plain word).
    const std::string detail = "doc=" + doc;
    // The optional holds only a view, so the text it refers to is a named local that outlives the
    // call.
    actionlog_append("app", "warn", "legal.queue_drop",
                     legal_doc_known(doc) ? std::optional<std::string_view>(detail) : std::nullopt);
}

void legal_revoke_local(LegalFile& state, std::string_view doc, std::string_view lang, std::string_view at,
                        bool delivery_running) {
    const std::string name(doc);
    std::optional<std::string> removed_version;
    if (auto it = state.accepted.find(name); it != state.accepted.end()) {
        // Taken before the erase: the revoke record names the version that had been accepted, not
        // the one published now.
        removed_version = it->second.version;
        state.accepted.erase(it);
    }
    const auto unsent_accept = [&](const Pending& p) { return p.doc == name && p.action != kRevokeAction; };
    // Has to be asked before the erase below, which removes what it looks for.
    const bool dropped_accept = std::any_of(state.queue.begin(), state.queue.end(), unsent_accept);
    std::erase_if(state.queue, unsent_accept);
    // Only revocations of the document can be left at this point. One still waiting means an
    // earlier acceptance may have been delivered, so the new revocation is queued as well.
    const bool doc_left =
        std::any_of(state.queue.begin(), state.queue.end(), [&](const Pending& p) { return p.doc == name; });
    // While a delivery runs, taking the accept record out of the queue does not show that it was
    // never sent, so the revocation is queued to follow it.
    if (dropped_accept && !delivery_running && !doc_left) return;

    Pending revoke;
    revoke.action = std::string(kRevokeAction);
    revoke.doc = name;
    // With no acceptance on record there is no old version to name, so the currently required one
    // stands in. The text digest stays empty, as a revocation has no accepted text.
    revoke.version = removed_version ? *removed_version : legal_required_version(state, doc);
    revoke.lang = std::string(lang);
    revoke.app_version = std::string(net::app_version());
    revoke.at = std::string(at);
    legal_queue_add(state, std::move(revoke));
}

}  // namespace qn::support
