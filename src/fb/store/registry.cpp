/*
 * Converts the registry between its JSON text and the structs in memory, and holds the rules by
 * which received items and sent records change state. On loading, the text becomes a node tree,
 * and the member tables tie each JSON key to a reader and a field, from the whole registry down to
 * a single file. On saving, the write functions emit the same keys by hand, so a new field needs
 * both a table row and a line in its writer. The state functions only change or build values in
 * memory; nothing they do lasts until the registry is saved.
 */
#include "fb/store/registry.h"

#include <array>
#include <charconv>
#include <limits>
#include <system_error>

#include "fb/store/journal.h"
#include "fb/store/load_record.h"
#include "fb/store/record_io.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"

namespace qn::fb {

namespace fs = std::filesystem;
namespace json = base::json;
using store_io::any_value;
using store_io::Member;
using store_io::Node;
using store_io::PrettyOut;
using store_io::put;

namespace {

// ---- Reading -------------------------------------------------------------------

constexpr std::array<Member<RegFile>, 7> kRegFile{{
    {"name", true, put<&RegFile::name, &store_io::text>},
    {"path", true, put<&RegFile::path, &store_io::text>},
    {"size", true, put<&RegFile::size, &store_io::u64>},
    {"sha256", true, put<&RegFile::sha256, &store_io::text>},
    {"role", false, put<&RegFile::role, &store_io::text>},
    {"item_id", false, put<&RegFile::item_id, &store_io::opt_text>},
    {"group_id", false, put<&RegFile::group_id, &store_io::opt_text>},
}};

// Received items and sent records share this reader, as they share write_files on the way out, so
// a change to the file record affects both maps.
base::Result<std::vector<RegFile>> reg_files(const Node& node) {
    return store_io::read_list<RegFile>(
        node, [](const Node& one) { return store_io::read_record(one, kRegFile, "struct RegFile"); });
}

// The match is exact, so "Answer" with a capital is an error and does not fall back to a version.
// The two words must stay the ones kind_text writes, or saved registries no longer load.
base::Result<ItemKind> read_kind(const Node& node) {
    auto kind = store_io::text(node);
    if (!kind) return std::unexpected(kind.error());
    if (*kind == "version") return ItemKind::version;
    if (*kind == "answer") return ItemKind::answer;
    return base::fail("unknown variant `" + *kind + "`, expected `version` or `answer`");
}

// These words must stay in step with local_text. The two sides differ on an unexpected value:
// reading fails, while writing falls back to "ok".
base::Result<LocalState> read_local(const Node& node) {
    auto local = store_io::text(node);
    if (!local) return std::unexpected(local.error());
    if (*local == "ok") return LocalState::ok;
    if (*local == "missing") return LocalState::missing;
    if (*local == "gone") return LocalState::gone;
    return base::fail("unknown variant `" + *local + "`, expected one of `ok`, `missing`, `gone`");
}

// put takes the field and its reader as template arguments, so a renamed field is caught at
// compile time. The JSON key is plain text and must be matched by hand with the one in
// write_entry.
constexpr std::array<Member<RegEntry>, 11> kRegEntry{{
    {"kind", true, put<&RegEntry::kind, &read_kind>},
    {"id", true, put<&RegEntry::id, &store_io::i64>},
    {"thread_id", true, put<&RegEntry::thread_id, &store_io::i64>},
    {"n", true, put<&RegEntry::n, &store_io::i64>},
    {"dir", true, put<&RegEntry::dir, &store_io::text>},
    {"files", true, put<&RegEntry::files, &reg_files>},
    {"layout", false, put<&RegEntry::layout, &any_value>},
    {"expires_at", false, put<&RegEntry::expires_at, &store_io::opt_i64>},
    {"server_expired", false, put<&RegEntry::server_expired, &store_io::boolean>},
    {"local", true, put<&RegEntry::local, &read_local>},
    {"downloaded_at", false, put<&RegEntry::downloaded_at, &store_io::i64>},
}};

// The "prep" row hands its node to opt_prep_from_node, and write_sent leaves that member to
// write_prep_member, so the form of a preparation is not settled by this table.
constexpr std::array<Member<SentEntry>, 11> kSentEntry{{
    {"version_id", true, put<&SentEntry::version_id, &store_io::i64>},
    {"thread_id", true, put<&SentEntry::thread_id, &store_io::i64>},
    {"n", true, put<&SentEntry::n, &store_io::i64>},
    {"session", false, put<&SentEntry::session, &store_io::text>},
    {"files", true, put<&SentEntry::files, &reg_files>},
    {"link_id", false, put<&SentEntry::link_id, &store_io::i64>},
    {"thread_kind", false, put<&SentEntry::thread_kind, &store_io::text>},
    {"layout", false, put<&SentEntry::layout, &any_value>},
    {"source", false, put<&SentEntry::source, &store_io::opt_text>},
    {"preset", false, put<&SentEntry::preset, &store_io::opt_text>},
    {"prep", false, put<&SentEntry::prep, &opt_prep_from_node>},
}};

// Lookups go by the map key and not by the kind and id inside the entry, so whoever adds an entry
// must build its key with item_key from those same two values.
base::Result<std::map<std::string, RegEntry>> item_map(const Node& node) {
    return store_io::read_map<RegEntry>(
        node, [](const Node& one) { return store_io::read_record(one, kRegEntry, "struct RegEntry"); });
}

base::Result<std::map<std::string, std::int64_t>> thread_map(const Node& node) {
    return store_io::read_map<std::int64_t>(node, store_io::i64);
}

base::Result<std::map<std::string, SentEntry>> sent_map(const Node& node) {
    return store_io::read_map<SentEntry>(node, [](const Node& one) {
        return store_io::read_record(one, kSentEntry, "struct SentEntry", store_io::ShortArray::position);
    });
}

// "v" is read like any other member, but registry_from_text then overwrites it: a stored 2 loads
// and becomes 1.
constexpr std::array<Member<Registry>, 4> kRegistry{{
    {"v", false, put<&Registry::v, &store_io::u32>},
    {"items", false, put<&Registry::items, &item_map>},
    {"session_threads", false, put<&Registry::session_threads, &thread_map>},
    {"sent", false, put<&Registry::sent, &sent_map>},
}};

// ---- Writing -------------------------------------------------------------------

std::string_view local_text(LocalState local) {
    // ok has no case of its own and takes the default, so a state added to the enum would be
    // written as "ok" until it gets a case here and in read_local.
    switch (local) {
        case LocalState::missing: return "missing";
        case LocalState::gone: return "gone";
        default: return "ok";
    }
}

// Writes the key as well as the array, so it has to be called between two members of an object
// that is already open.
void write_files(PrettyOut& w, const std::vector<RegFile>& files) {
    w.key("files");
    w.open('[');
    for (const RegFile& file : files) {
        w.element();
        w.open('{');
        w.member("name", file.name);
        w.member("path", file.path);
        w.member("size", file.size);
        w.member("sha256", file.sha256);
        w.member("role", file.role);
        w.member("item_id", file.item_id);
        w.member("group_id", file.group_id);
        w.close('}');
    }
    w.close(']');
}

// Opens its own object but writes no key: write_map has put the item key out just before. The
// members follow the order of kRegEntry.
void write_entry(PrettyOut& w, const RegEntry& entry) {
    w.open('{');
    w.member("kind", kind_text(entry.kind));
    w.member("id", entry.id);
    w.member("thread_id", entry.thread_id);
    w.member("n", entry.n);
    w.member("dir", entry.dir);
    write_files(w, entry.files);
    w.member("layout", entry.layout);
    w.member("expires_at", entry.expires_at);
    w.member("server_expired", entry.server_expired);
    w.member("local", local_text(entry.local));
    w.member("downloaded_at", entry.downloaded_at);
    w.close('}');
}

// Like write_entry, it expects its key to be written already. The order follows kSentEntry, with
// the preparation last.
void write_sent(PrettyOut& w, const SentEntry& entry) {
    w.open('{');
    w.member("version_id", entry.version_id);
    w.member("thread_id", entry.thread_id);
    w.member("n", entry.n);
    w.member("session", entry.session);
    write_files(w, entry.files);
    w.member("link_id", entry.link_id);
    w.member("thread_kind", entry.thread_kind);
    w.member("layout", entry.layout);
    w.member("source", entry.source);
    w.member("preset", entry.preset);
    write_prep_member(w, entry.prep);
    w.close('}');
}

// A std::map is walked in key order, so equal maps give equal text whatever the order of
// insertion. The order is that of text, not of numbers: "v:10" comes before "v:9".
template <class T, class WriteOne>
void write_map(PrettyOut& w, std::string_view name, const std::map<std::string, T>& map, WriteOne write_one) {
    w.key(name);
    w.open('{');
    for (const auto& [key, value] : map) {
        w.key(key);
        write_one(w, value);
    }
    w.close('}');
}

// An absent text becomes null and not "", so a reply keeps the member and its reader can tell
// absent from empty.
json::Value opt_json(const std::optional<std::string>& text) {
    return text ? json::Value(*text) : json::Value(nullptr);
}

}  // namespace

// ---- Keys, lookup, folders ---------------------------------------------------

std::string item_key(ItemKind kind, std::int64_t id) {
    // The prefix keeps the two kinds apart in one map: version 7 is "v:7" and answer 7 is "a:7",
    // so equal ids do not collide.
    return (kind == ItemKind::answer ? "a:" : "v:") + std::to_string(id);
}

std::optional<ItemRef> parse_item_key(std::string_view key) {
    // The length is tested first, which makes reading key[0] and key[1] valid. Three characters
    // are the shortest key: letter, colon and one digit.
    if (key.size() < 3 || key[1] != ':' || (key[0] != 'v' && key[0] != 'a')) return std::nullopt;
    std::int64_t id = 0;
    const char* end = key.data() + key.size();
    // from_chars accepts a leading minus but no plus sign or blank, and reports a number beyond 64
    // bits as an error. Comparing its end pointer with the end of the key refuses trailing text:
    // "v:12x" stops at the x.
    const auto read = std::from_chars(key.data() + 2, end, id);
    if (read.ec != std::errc() || read.ptr != end) return std::nullopt;
    return ItemRef{item_kind(key[0] == 'a'), id};
}

std::string sent_key(std::int64_t version_id) { return std::to_string(version_id); }

ItemKind item_kind(bool answer) { return answer ? ItemKind::answer : ItemKind::version; }

std::string_view kind_text(ItemKind kind) { return kind == ItemKind::answer ? "answer" : "version"; }

// The pointer leads into the map itself. It stays valid while other entries come and go, but not
// once its own entry is erased or the registry is destroyed.
const RegEntry* registry_find(const Registry& registry, bool answer, std::int64_t id) {
    const auto found = registry.items.find(item_key(item_kind(answer), id));
    return found == registry.items.end() ? nullptr : &found->second;
}

// Lets the caller change the entry in place. It uses find and not the index operator, which would
// insert an empty entry for an unknown id.
RegEntry* registry_find(Registry& registry, bool answer, std::int64_t id) {
    const auto found = registry.items.find(item_key(item_kind(answer), id));
    return found == registry.items.end() ? nullptr : &found->second;
}

fs::path received_item_dir(const fs::path& files_dir, ItemKind kind, std::int64_t thread_id, std::int64_t n,
                           std::int64_t id) {
    // With thread 5 and n 2, a version lies in 5/v2 and its answer 9 in 5/v2/answer-9. The
    // answer's folder is inside the version's, so removing the latter with its contents takes the
    // answers too. The id plays no part in a version's path.
    fs::path dir = files_dir / std::to_string(thread_id) / ("v" + std::to_string(n));
    if (kind == ItemKind::answer) dir /= "answer-" + std::to_string(id);
    return dir;
}

// ---- State of a received item -------------------------------------------------

RegEntry entry_after_download(const DlJob& job, const RegEntry* older, std::string dir, std::vector<RegFile> files,
                              std::int64_t now) {
    RegEntry entry;
    // Any job kind other than "answer" is recorded as a version.
    entry.kind = item_kind(job.kind == "answer");
    entry.id = job.id;
    entry.thread_id = job.thread_id;
    entry.n = job.n;
    entry.dir = std::move(dir);
    entry.files = std::move(files);
    entry.layout = job.layout;
    // The job's expiry wins, then the older entry's, then none: 100 from the job replaces an older
    // 50, while a job without one keeps the 50.
    entry.expires_at = job.expires_at ? job.expires_at : older ? older->expires_at : std::nullopt;
    // A completed download starts the state afresh whatever the older entry said. This is how an
    // item marked gone becomes ok again, since local_after_check never leaves that state.
    entry.server_expired = false;
    entry.local = LocalState::ok;
    // An older time counts only from 1 upwards. A placeholder from entry_after_gone has 0, so its
    // first real download gets now, while an older 900 stays 900 on a repeated download.
    entry.downloaded_at = older && older->downloaded_at >= 1 ? older->downloaded_at : now;
    return entry;
}

RegEntry entry_after_gone(const RegEntry* older, ItemKind kind, std::int64_t id, std::int64_t thread_id,
                          std::int64_t n, bool intact) {
    // An item that was never held still gets an entry, so its absence is on record. Its folder and
    // file list are empty and its download time is 0.
    if (!older) {
        RegEntry placeholder;
        placeholder.kind = kind;
        placeholder.id = id;
        placeholder.thread_id = thread_id;
        placeholder.n = n;
        placeholder.server_expired = true;
        placeholder.local = LocalState::gone;
        return placeholder;
    }
    // Changes a copy and leaves the older entry as it was; the caller has to store the result. An
    // entry whose files are intact keeps its local state, so a whole local copy outlives the item
    // on the service.
    RegEntry entry = *older;
    entry.server_expired = true;
    // Without files there is nothing to judge: the state stays.
    if (!entry.files.empty() && !intact) entry.local = LocalState::gone;
    return entry;
}

// The order of the tests matters: gone is settled before the result of the check is looked at. A
// failed check then gives missing while the service still offers the item, and gone once
// server_expired is set.
LocalState local_after_check(const RegEntry& entry, bool whole) {
    if (entry.local == LocalState::gone) return LocalState::gone;
    if (whole) return LocalState::ok;
    return entry.server_expired ? LocalState::gone : LocalState::missing;
}

bool merge_listed_item(RegEntry& entry, const json::Value& listed) {
    if (!listed.is_object()) return false;
    bool changed = false;
    if (const auto at = listed.find("expires_at"); at != listed.end() && at->is_number_integer()) {
        // An unsigned number above 9223372036854775807 does not fit the signed field and would
        // turn negative when converted. Such a value is passed over and the entry keeps its
        // expiry.
        const bool fits = !at->is_number_unsigned() ||
                          at->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
        // An empty optional is unequal to every number, so the first expiry an entry gets counts
        // as a change. A listing without the member, or with null, leaves the old value.
        if (fits && entry.expires_at != at->get<std::int64_t>()) {
            entry.expires_at = at->get<std::int64_t>();
            changed = true;
        }
    }
    // The flag moves one way here: no other status clears it. The local state is not touched
    // either, so an expired item with whole files stays ok.
    if (const auto status = listed.find("status");
        status != listed.end() && status->is_string() && *status == "expired" && !entry.server_expired) {
        entry.server_expired = true;
        changed = true;
    }
    return changed;
}

// Compares sizes only and never reads contents, so a file altered at the same length passes; the
// recorded sha256 is not consulted. The first file that fails ends the check.
bool files_on_disk(const std::vector<RegFile>& files, bool need_files) {
    if (files.empty()) return !need_files;
    for (const RegFile& file : files) {
        // The error-code forms keep a missing or unreadable file from throwing; it simply counts
        // as not whole. status follows links, so a link passes when its target is a regular file
        // of the right size.
        std::error_code ec;
        const auto status = fs::status(file.path, ec);
        if (ec || !fs::is_regular_file(status)) return false;
        const auto size = fs::file_size(file.path, ec);
        if (ec || size != file.size) return false;
    }
    return true;
}

// ---- Sent versions ---------------------------------------------------------------

RegFile reg_file_from(const UpSrc& file, std::string path) {
    // The values are matched to RegFile's fields by position. Several of them are strings, so
    // reordering the struct would still compile but put texts in the wrong fields.
    return RegFile{file.name, std::move(path), file.size, file.sha256, file.role, file.item_id, file.group_id};
}

std::optional<SentEntry> sent_entry_from_job(const UpJob& job, std::vector<RegFile> files) {
    // The ids are dereferenced below without another test, so this check has to stay ahead of
    // them.
    if (job.kind != "version" || !job.declared_id || !job.thread_id) return std::nullopt;
    SentEntry entry;
    entry.version_id = *job.declared_id;
    entry.thread_id = *job.thread_id;
    entry.n = job.n.value_or(0);
    entry.session = job.session;
    entry.files = std::move(files);
    entry.link_id = job.link_id;
    entry.thread_kind = job.thread_kind;
    entry.layout = job.layout;
    entry.source = job.source;
    entry.preset = job.preset;
    // Only the kind, snapshot and duration are carried over. The record starts with no
    // preparation, so one of another kind is dropped simply by not being copied.
    if (job.prep && job.prep->kind == "montage") {
        entry.prep = Prep{job.prep->kind, job.prep->snapshot, job.prep->dur, "", false};
    }
    return entry;
}

std::optional<std::string> prep_assets(const std::optional<Prep>& prep) {
    // The object test must come before the search for a member. A missing "assets" and one that is
    // not a string both give none.
    if (!prep || !prep->snapshot.is_object()) return std::nullopt;
    const auto assets = prep->snapshot.find("assets");
    if (assets == prep->snapshot.end() || !assets->is_string()) return std::nullopt;
    return assets->get<std::string>();
}

// Records sharing a text add it once. A text returned by release_held_versions may therefore still
// be in this set, because another held record names it.
std::set<std::string> assets_in_use(const Registry& registry) {
    std::set<std::string> out;
    for (const auto& [key, entry] : registry.sent) {
        if (auto assets = prep_assets(entry.prep)) out.insert(std::move(*assets));
    }
    return out;
}

std::vector<std::string> release_held_versions(
    Registry& registry, const std::function<std::optional<std::string>(std::int64_t, std::int64_t)>& status) {
    // This needs a pass of its own, because whether a record may go depends on records that come
    // later in the map. Records without a preparation count too: they also show that a later
    // version exists.
    std::map<std::int64_t, std::int64_t> last_n;  // thread id → greatest n of its records
    for (const auto& [key, entry] : registry.sent) {
        auto [at, fresh] = last_n.try_emplace(entry.thread_id, entry.n);
        if (!fresh && entry.n > at->second) at->second = entry.n;
    }
    std::vector<std::string> released;
    for (auto& [key, entry] : registry.sent) {
        if (!entry.prep) continue;
        const auto state = status(entry.thread_id, entry.version_id);
        const bool settled = state && (*state == "answered" || *state == "withdrawn" || *state == "downloaded");
        // A record stays while it is the latest of its thread and not settled; an unknown status
        // counts as not settled. With n 1, 2 and 3 in one thread, 1 and 2 are released whatever
        // their status, and 3 only once settled.
        if (!settled && last_n[entry.thread_id] <= entry.n) continue;
        // The text is taken before reset destroys the snapshot. The sent record itself stays in
        // the registry without its preparation.
        released.push_back(prep_assets(entry.prep).value_or(""));
        entry.prep.reset();
    }
    return released;
}

// ---- Replies ------------------------------------------------------------------

json::Value ser_file_entries(const std::vector<RegFile>& files) {
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    json::Value out = json::Value::array();
    for (const RegFile& file : files) {
        out.push_back(json::Value{{"name", file.name},
                                  {"path", file.path},
                                  {"size", file.size},
                                  {"sha256", file.sha256},
                                  {"role", file.role},
                                  {"item_id", opt_json(file.item_id)},
                                  {"group_id", opt_json(file.group_id)}});
    }
    return out;
}

json::Value registry_items_json(const Registry& registry) {
    // An explicit object makes an empty registry come out as {}. The members repeat those of
    // write_entry and have to be kept in step by hand.
    json::Value out = json::Value::object();
    for (const auto& [key, entry] : registry.items) {
        out[key] = json::Value{
            {"kind", kind_text(entry.kind)},
            {"id", entry.id},
            {"thread_id", entry.thread_id},
            {"n", entry.n},
            {"dir", entry.dir},
            {"files", ser_file_entries(entry.files)},
            {"layout", entry.layout},
            {"expires_at", entry.expires_at ? json::Value(*entry.expires_at) : json::Value(nullptr)},
            {"server_expired", entry.server_expired},
            {"local", local_text(entry.local)},
            {"downloaded_at", entry.downloaded_at},
        };
    }
    return out;
}

base::Result<json::Value> registry_items_json(const fs::path& folder) {
    // The lock is taken before the load, since load_registry does not take it, and is held until
    // the reply has been built.
    auto guard = lock_review_store();
    auto registry = load_registry(folder);
    if (!registry) return std::unexpected(registry.error());
    return registry_items_json(*registry);
}

// source_ok comes from the caller: it is not part of the record, and nothing is checked here.
json::Value sent_queue_json(const SentEntry& entry, bool source_ok) {
    return json::Value{
        {"version_id", entry.version_id},   {"thread_id", entry.thread_id},
        {"n", entry.n},                     {"session", entry.session},
        {"files", ser_file_entries(entry.files)},
        {"link_id", entry.link_id},         {"thread_kind", entry.thread_kind},
        {"source", opt_json(entry.source)}, {"preset", opt_json(entry.preset)},
        {"source_ok", source_ok},
    };
}

// ---- The file -------------------------------------------------------------------

base::Result<Registry> registry_from_text(std::string_view text) {
    // Text that does not parse and a tree that does not fit the tables both come back as an error,
    // so the caller needs no separate test for a half-read registry.
    auto node = store_io::parse_store_text(text);
    if (!node) return std::unexpected(node.error());
    auto registry = store_io::read_record(*node, kRegistry, "struct Registry");
    if (registry) registry->v = 1;
    return registry;
}

std::string registry_text(const Registry& registry) {
    std::string out;
    // An estimate to spare repeated growth, not a limit: two items and one sent record reserve 64
    // + 1800 + 900 = 2764 bytes, and the string still grows when that is too little.
    out.reserve(64 + registry.items.size() * 900 + registry.sent.size() * 900);
    PrettyOut w(out);
    w.open('{');
    // The number is written as a constant, so whatever registry.v holds has no effect on the file.
    w.member("v", std::uint32_t{1});
    write_map(w, "items", registry.items, write_entry);
    write_map(w, "session_threads", registry.session_threads,
              [](PrettyOut& out_w, std::int64_t thread) { out_w.write(thread); });
    write_map(w, "sent", registry.sent, write_sent);
    w.close('}');
    return out;
}

base::Result<Registry> load_registry(const fs::path& folder) {
    return load_store_record<Registry>(folder, kRegistryFileName, registry_from_text);
}

// Each save replaces the whole file. A registry loaded before someone else's save would undo that
// save, which is why one hold of the lock must span load, change and save.
base::Result<void> save_registry(const fs::path& folder, const Registry& registry) {
    return write_store_file(folder, kRegistryFileName, registry_text(registry));
}

}  // namespace qn::fb
