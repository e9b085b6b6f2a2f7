/*
 * Turns the journal of queued uploads, downloads and messages into JSON text and back, and mends
 * its idem keys on loading. Reading parses the text into a node and fills the records through
 * tables that pair a JSON key with the reader of one field. Writing names the same keys again in
 * hand-written functions, so a new field needs both a table row and a line in the writer, or it is
 * lost between a save and the next load. load_journal may write the file as well as read it, so
 * its callers have to treat it as a change to the journal.
 */
#include "fb/store/journal.h"

#include <array>

#include "base/json.h"
#include "fb/api/transfer_records.h"
#include "fb/store/record_io.h"
#include "fb/store/store_files.h"
#include "fb/store/store_lock.h"
#include "support/actionlog.h"

namespace qn::fb {

namespace json = base::json;
using store_io::Member;
using store_io::Node;
using store_io::PrettyOut;
using store_io::any_value;
using store_io::put;

namespace {

// null reads as absent, so a present value is never null.
base::Result<std::optional<json::Value>> opt_value(const Node& node) {
    // An empty optional is a success, so a null here does not make the record fail.
    if (node.is_null()) return std::optional<json::Value>();
    return std::optional<json::Value>(store_io::value(node));
}

// ---- UpSrc, Prep -------------------------------------------------

constexpr std::array<Member<UpSrc>, 9> kUpSrc{{
    {"path", true, put<&UpSrc::path, &store_io::text>},
    {"name", true, put<&UpSrc::name, &store_io::text>},
    {"mime", true, put<&UpSrc::mime, &store_io::text>},
    {"size", true, put<&UpSrc::size, &store_io::u64>},
    {"sha256", true, put<&UpSrc::sha256, &store_io::text>},
    {"role", true, put<&UpSrc::role, &store_io::text>},
    {"item_id", false, put<&UpSrc::item_id, &store_io::opt_text>},
    {"group_id", false, put<&UpSrc::group_id, &store_io::opt_text>},
    {"up", false, put<&UpSrc::up, &de_upload_journal>},
}};

base::Result<UpSrc> up_src(const Node& node) { return store_io::read_record(node, kUpSrc, "struct UpSrc"); }

// put takes its reader as a template argument, so a list that fills a field gets a named function
// such as this one.
base::Result<std::vector<UpSrc>> up_src_list(const Node& node) { return store_io::read_list<UpSrc>(node, up_src); }

// The reading side of write_prep_member; the keys in both have to agree. The count in the array
// type must match the rows: too many do not compile, while too few can leave a blank row at the
// end.
constexpr std::array<Member<Prep>, 5> kPrep{{
    {"kind", true, put<&Prep::kind, &store_io::text>},
    {"snapshot", false, put<&Prep::snapshot, &any_value>},
    {"dur", false, put<&Prep::dur, &store_io::f64>},
    {"out", false, put<&Prep::out, &store_io::text>},
    {"done", false, put<&Prep::done, &store_io::boolean>},
}};

// ---- UpJob -----------------------------------------------------------------

constexpr std::array<Member<UpJob>, kUpJobMembers> kUpJob{{
    {"id", true, put<&UpJob::id, &store_io::text>},
    {"idem", false, put<&UpJob::idem, &store_io::text>},
    {"kind", true, put<&UpJob::kind, &store_io::text>},
    {"session", false, put<&UpJob::session, &store_io::text>},
    {"link_id", false, put<&UpJob::link_id, &store_io::i64>},
    {"title", false, put<&UpJob::title, &store_io::text>},
    {"thread_kind", false, put<&UpJob::thread_kind, &store_io::text>},
    {"version_id", false, put<&UpJob::version_id, &store_io::opt_i64>},
    {"share_effect_settings", false, put<&UpJob::share_effect_settings, &store_io::boolean>},
    {"addition", false, put<&UpJob::addition, &store_io::opt_i64>},
    {"source", false, put<&UpJob::source, &store_io::opt_text>},
    {"preset", false, put<&UpJob::preset, &store_io::opt_text>},
    {"layout", false, put<&UpJob::layout, &any_value>},
    {"thread_id", false, put<&UpJob::thread_id, &store_io::opt_i64>},
    {"declared_id", false, put<&UpJob::declared_id, &store_io::opt_i64>},
    {"n", false, put<&UpJob::n, &store_io::opt_i64>},
    {"files", true, put<&UpJob::files, &up_src_list>},
    {"committed", false, put<&UpJob::committed, &store_io::boolean>},
    {"created_at", false, put<&UpJob::created_at, &store_io::i64>},
    {"fails", false, put<&UpJob::fails, &store_io::u32>},
    {"last_err", false, put<&UpJob::last_err, &store_io::text>},
    {"stuck", false, put<&UpJob::stuck, &store_io::boolean>},
    {"new_thread", false, put<&UpJob::new_thread, &store_io::boolean>},
    {"prep", false, put<&UpJob::prep, &opt_prep_from_node>},
    {"reupload", false, put<&UpJob::reupload, &store_io::opt_i64>},
}};

base::Result<UpJob> up_job(const Node& node) { return store_io::read_record(node, kUpJob, "struct UpJob"); }

// ---- DlFile, DlJob, MsgJob -------------------------------------------------

constexpr std::array<Member<DlFile>, 9> kDlFile{{
    {"file_id", true, put<&DlFile::file_id, &store_io::i64>},
    {"name", true, put<&DlFile::name, &store_io::text>},
    {"mime", false, put<&DlFile::mime, &store_io::text>},
    {"role", false, put<&DlFile::role, &store_io::text>},
    {"item_id", false, put<&DlFile::item_id, &store_io::opt_text>},
    {"group_id", false, put<&DlFile::group_id, &store_io::opt_text>},
    {"size", true, put<&DlFile::size, &store_io::u64>},
    {"sha256", true, put<&DlFile::sha256, &store_io::text>},
    {"done", false, put<&DlFile::done, &store_io::boolean>},
}};

base::Result<std::vector<DlFile>> dl_file_list(const Node& node) {
    return store_io::read_list<DlFile>(
        node, [](const Node& one) { return store_io::read_record(one, kDlFile, "struct DlFile"); });
}

// Restricts the kind of a download job to two words; anything else is an error that names the word
// found. write_dl_job writes the kind unchecked, so code that makes a job has to set one of the
// two, or the text it saves is refused when read back. The kind of an UpJob is read as plain text
// without such a test.
base::Result<std::string> dl_kind(const Node& node) {
    auto kind = store_io::text(node);
    if (!kind) return kind;
    if (*kind != "version" && *kind != "answer") {
        return base::fail("unknown variant `" + *kind + "`, expected `version` or `answer`");
    }
    return kind;
}

// Rows stand in the order in which write_dl_job writes the members, so the two can be compared
// line by line.
constexpr std::array<Member<DlJob>, 13> kDlJob{{
    {"kind", true, put<&DlJob::kind, &dl_kind>},
    {"id", true, put<&DlJob::id, &store_io::i64>},
    {"thread_id", true, put<&DlJob::thread_id, &store_io::i64>},
    {"n", true, put<&DlJob::n, &store_io::i64>},
    {"files", false, put<&DlJob::files, &dl_file_list>},
    {"expires_at", false, put<&DlJob::expires_at, &store_io::opt_i64>},
    {"layout", false, put<&DlJob::layout, &any_value>},
    {"created_at", false, put<&DlJob::created_at, &store_io::i64>},
    {"fails", false, put<&DlJob::fails, &store_io::u32>},
    {"last_err", false, put<&DlJob::last_err, &store_io::text>},
    {"no_space", false, put<&DlJob::no_space, &store_io::boolean>},
    {"mismatches", false, put<&DlJob::mismatches, &store_io::u32>},
    {"stuck", false, put<&DlJob::stuck, &store_io::boolean>},
}};

// The anchor goes through opt_value, so an anchor that is set after reading need not be tested for
// null. The order of the rows is that of write_msg_job.
constexpr std::array<Member<MsgJob>, 10> kMsgJob{{
    {"id", true, put<&MsgJob::id, &store_io::text>},
    {"idem", true, put<&MsgJob::idem, &store_io::text>},
    {"thread_id", true, put<&MsgJob::thread_id, &store_io::i64>},
    {"text", true, put<&MsgJob::text, &store_io::text>},
    {"version_id", false, put<&MsgJob::version_id, &store_io::opt_i64>},
    {"anchor", false, put<&MsgJob::anchor, &opt_value>},
    {"created_at", false, put<&MsgJob::created_at, &store_io::i64>},
    {"fails", false, put<&MsgJob::fails, &store_io::u32>},
    {"last_err", false, put<&MsgJob::last_err, &store_io::text>},
    {"stuck", false, put<&MsgJob::stuck, &store_io::boolean>},
}};

// ---- Journal ---------------------------------------------------------------

base::Result<std::vector<UpJob>> up_jobs(const Node& node) { return store_io::read_list<UpJob>(node, up_job); }

base::Result<std::vector<DlJob>> dl_jobs(const Node& node) {
    return store_io::read_list<DlJob>(
        node, [](const Node& one) { return store_io::read_record(one, kDlJob, "struct DlJob"); });
}

base::Result<std::vector<MsgJob>> msg_jobs(const Node& node) {
    return store_io::read_list<MsgJob>(
        node, [](const Node& one) { return store_io::read_record(one, kMsgJob, "struct MsgJob"); });
}

// `v` is read and written back as it stands; no code here compares it with a known number. The
// three lists are independent of each other, and each has its own reader and writer.
constexpr std::array<Member<Journal>, 4> kJournal{{
    {"v", false, put<&Journal::v, &store_io::u32>},
    {"ups", false, put<&Journal::ups, &up_jobs>},
    {"dls", false, put<&Journal::dls, &dl_jobs>},
    {"msgs", false, put<&Journal::msgs, &msg_jobs>},
}};

// ---- Writing ----------------------------------------------------------------

void write_up_file(PrettyOut& w, const UpFile& up) {
    // Writes the object that de_upload_journal reads back as the `up` member of a file, so its
    // keys have to stay in step with that reader.
    w.open('{');
    w.member("file_id", up.file_id);
    w.member("url", up.url);
    w.key("headers");
    // The headers become an array of pairs, for example [["Content-Type", "video/mp4"]], not an
    // object. That keeps their order and would allow a name to occur twice.
    w.open('[');
    for (const auto& [name, value] : up.headers) {
        w.element();
        w.open('[');
        // Each array item is announced by element() before it is written: once for the pair and
        // once for each of its two strings.
        w.element();
        w.write(name);
        w.element();
        w.write(value);
        w.close(']');
    }
    w.close(']');
    w.member("expires_at", up.expires_at);
    w.member("done", up.done);
    w.member("renew", up.renew);
    w.close('}');
}

void write_up_src(PrettyOut& w, const UpSrc& file) {
    w.open('{');
    w.member("path", file.path);
    w.member("name", file.name);
    w.member("mime", file.mime);
    w.member("size", file.size);
    w.member("sha256", file.sha256);
    w.member("role", file.role);
    w.member("item_id", file.item_id);
    w.member("group_id", file.group_id);
    // A nested object has no member() call of its own: key() comes first, then the writer of the
    // object, which opens and closes its own braces.
    w.key("up");
    write_up_file(w, file.up);
    w.close('}');
}

// Writes the members in the order of kUpJob, which makes a missing one easy to spot when a field
// is added. All of them are written whatever their value, so a job at its defaults still shows its
// full set of keys.
void write_up_job(PrettyOut& w, const UpJob& job) {
    w.open('{');
    w.member("id", job.id);
    w.member("idem", job.idem);
    w.member("kind", job.kind);
    w.member("session", job.session);
    w.member("link_id", job.link_id);
    w.member("title", job.title);
    w.member("thread_kind", job.thread_kind);
    w.member("version_id", job.version_id);
    w.member("share_effect_settings", job.share_effect_settings);
    w.member("addition", job.addition);
    w.member("source", job.source);
    w.member("preset", job.preset);
    w.member("layout", job.layout);
    w.member("thread_id", job.thread_id);
    w.member("declared_id", job.declared_id);
    w.member("n", job.n);
    w.key("files");
    w.open('[');
    for (const UpSrc& file : job.files) {
        w.element();
        write_up_src(w, file);
    }
    w.close(']');
    w.member("committed", job.committed);
    w.member("created_at", job.created_at);
    w.member("fails", job.fails);
    w.member("last_err", job.last_err);
    w.member("stuck", job.stuck);
    w.member("new_thread", job.new_thread);
    // No key() call before this one, as write_prep_member writes the key itself; a second would
    // spoil the object.
    write_prep_member(w, job.prep);
    w.member("reupload", job.reupload);
    w.close('}');
}

void write_dl_file(PrettyOut& w, const DlFile& file) {
    w.open('{');
    w.member("file_id", file.file_id);
    w.member("name", file.name);
    w.member("mime", file.mime);
    w.member("role", file.role);
    w.member("item_id", file.item_id);
    w.member("group_id", file.group_id);
    w.member("size", file.size);
    w.member("sha256", file.sha256);
    w.member("done", file.done);
    w.close('}');
}

// Writes the progress fields, such as fails, mismatches and stuck, along with the description of
// the download, so a job read back after a restart carries on with the same counts.
void write_dl_job(PrettyOut& w, const DlJob& job) {
    w.open('{');
    w.member("kind", job.kind);
    w.member("id", job.id);
    w.member("thread_id", job.thread_id);
    w.member("n", job.n);
    w.key("files");
    w.open('[');
    for (const DlFile& file : job.files) {
        w.element();
        write_dl_file(w, file);
    }
    w.close(']');
    w.member("expires_at", job.expires_at);
    w.member("layout", job.layout);
    w.member("created_at", job.created_at);
    w.member("fails", job.fails);
    w.member("last_err", job.last_err);
    w.member("no_space", job.no_space);
    w.member("mismatches", job.mismatches);
    w.member("stuck", job.stuck);
    w.close('}');
}

void write_msg_job(PrettyOut& w, const MsgJob& job) {
    w.open('{');
    w.member("id", job.id);
    w.member("idem", job.idem);
    w.member("thread_id", job.thread_id);
    w.member("text", job.text);
    w.member("version_id", job.version_id);
    w.member("anchor", job.anchor);
    w.member("created_at", job.created_at);
    w.member("fails", job.fails);
    w.member("last_err", job.last_err);
    w.member("stuck", job.stuck);
    w.close('}');
}

// Writes one named array of the journal. The item's writer must leave element() to this function
// and write exactly one value; an empty list gives an empty array, and the key is still there.
template <class T, class WriteOne>
void write_list(PrettyOut& w, std::string_view name, const std::vector<T>& list, WriteOne write_one) {
    w.key(name);
    w.open('[');
    for (const T& one : list) {
        w.element();
        write_one(w, one);
    }
    w.close(']');
}

// Compares ranges by hand: unlike std::isxdigit, this does not depend on the locale and takes a
// negative char without undefined behaviour.
bool hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

}  // namespace

base::Result<Prep> prep_from_node(const Node& node) { return store_io::read_record(node, kPrep, "struct Prep"); }

// Tells an absent preparation from a broken one: null gives an empty optional, while a preparation
// that cannot be read gives its error and is not taken for absent.
base::Result<std::optional<Prep>> opt_prep_from_node(const Node& node) {
    if (node.is_null()) return std::optional<Prep>();
    auto prep = prep_from_node(node);
    if (!prep) return std::unexpected(prep.error());
    return std::optional<Prep>(std::move(*prep));
}

// Writes the key in either case. An absent preparation becomes null, which opt_prep_from_node
// reads back as an empty optional, so both states survive a save and a load.
void write_prep_member(PrettyOut& w, const std::optional<Prep>& prep) {
    w.key("prep");
    if (!prep) {
        w.write(nullptr);
        return;
    }
    w.open('{');
    w.member("kind", prep->kind);
    w.member("snapshot", prep->snapshot);
    w.member("dur", prep->dur);
    w.member("out", prep->out);
    w.member("done", prep->done);
    w.close('}');
}

// Fails in two places, with the error of the step concerned: when the text is no valid store text,
// and when a record in it does not fit its table.
base::Result<Journal> journal_from_text(std::string_view text) {
    auto node = store_io::parse_store_text(text);
    if (!node) return std::unexpected(node.error());
    return store_io::read_record(*node, kJournal, "struct Journal");
}

// The size set aside for 2 uploads, 3 downloads and 1 message is 256 + 2 * 2048 + 4 * 512 = 6400
// bytes. It is no limit: a longer text makes the string grow.
std::string journal_text(const Journal& journal) {
    std::string out;
    // Roughly what a job takes, so that a long journal is written without moving.
    out.reserve(256 + journal.ups.size() * 2048 + (journal.dls.size() + journal.msgs.size()) * 512);
    PrettyOut w(out);
    w.open('{');
    w.member("v", journal.v);
    write_list(w, "ups", journal.ups, write_up_job);
    write_list(w, "dls", journal.dls, write_dl_job);
    write_list(w, "msgs", journal.msgs, write_msg_job);
    w.close('}');
    return out;
}

// Writes the whole journal, not a change to it. A caller therefore has to start from what the file
// holds now, with the store lock held from load to save, or jobs added in between are lost.
base::Result<void> save_journal(const std::filesystem::path& folder, const Journal& journal) {
    return write_store_file(folder, kJournalFileName, journal_text(journal));
}

// Accepts hex digits of either case in groups of 8, 4, 4, 4 and 12 joined by dashes. `group` is
// the index of the current group and `length` counts its digits so far. Only this form is tested,
// not what single digits mean.
bool well_formed_idem(std::string_view idem) {
    static constexpr std::size_t kGroups[] = {8, 4, 4, 4, 12};
    std::size_t group = 0;
    std::size_t length = 0;
    for (const char c : idem) {
        if (c == '-') {
            // A dash closes a group, so the group must have its full length by now. The test for
            // group 4 has to come first: a dash after the last group would otherwise move the
            // index to 5, past the end of kGroups.
            if (group == 4 || length != kGroups[group]) return false;
            ++group;
            length = 0;
        } else if (!hex_digit(c)) {
            return false;
        } else {
            ++length;
        }
    }
    // No dash closes the last group, so its length is tested here. An empty text ends with group 0
    // and is refused, as is one that stops after the fourth group.
    return group == 4 && length == kGroups[4];
}

// Gives a new key to each upload and message whose key is malformed, an empty one included, and
// returns how many it replaced. Well-formed keys are left alone. It changes the journal in memory,
// and load_journal uses the count to decide whether to save. Download jobs have no such key.
std::size_t repair_idem_keys(Journal& journal) {
    std::size_t replaced = 0;
    auto repair = [&](std::string& idem) {
        if (well_formed_idem(idem)) return;
        idem = new_uuid();
        ++replaced;
    };
    for (UpJob& job : journal.ups) repair(job.idem);
    for (MsgJob& job : journal.msgs) repair(job.idem);
    return replaced;
}

base::Result<Journal> load_journal(const std::filesystem::path& folder) {
    Journal journal;
    // The callback passes a parse error back to read_store_file, which decides what becomes of the
    // file. `journal` is assigned after a successful parse, so it never holds half a record.
    auto read = read_store_file(folder, kJournalFileName, [&](std::string_view text) -> base::Result<void> {
        auto parsed = journal_from_text(text);
        if (!parsed) return std::unexpected(parsed.error());
        journal = std::move(*parsed);
        return {};
    });
    if (!read) return std::unexpected(read.error());
    // Any other outcome that is not an error starts with an empty journal. Returning before the
    // repair means that nothing is written in that case.
    if (*read != StoreRead::parsed) return Journal{};
    const std::size_t replaced = repair_idem_keys(journal);
    // A failed save is dropped: the next load repairs again, with other keys.
    if (replaced > 0 && save_journal(folder, journal)) {
        support::actionlog_append("review", "net", "fb.journal.uuid", "records=" + std::to_string(replaced));
    }
    return journal;
}

}  // namespace qn::fb
