/*
 * Loads, edits and saves the graphics and engine preferences and answers the page's questions
 * about them. Reading goes from the settings folder through one table-driven parser, where a field
 * list per record gives both the keys and the array positions. An edit takes the file's lock,
 * reads the file anew, changes the record and replaces the file atomically. Separately, one text
 * is remembered in memory as failed for the current run.
 */
#include "app/lifecycle/isolation.h"

#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "base/file_io.h"
#include "app/lifecycle/records.h"
#include "app/optional_json.h"
#include "base/text.h"
#include "platform/folders.h"
#include "storage/atomic.h"

namespace qn::app {

namespace {

// Held by gpu_set_pref and gpu_note_warned, which change different fields of the same file;
// without it the later write could restore the other's old value. Plain reads such as gpu_choice
// take no lock and rely on the file being replaced atomically.
std::mutex g_gpu_file_mutex;
std::mutex g_engine_file_mutex;
std::mutex g_neuro_failed_mutex;
// Guarded by the mutex above. It is set by neuro_other_failed, is not written to disk and is not
// cleared during the run.
std::optional<std::string> g_neuro_failed;

std::optional<std::string> read_small_file(const std::filesystem::path& path) {
    auto text = base::file_io::read_all(path);
    if (!text) return std::nullopt;
    return std::move(*text);
}

std::string_view skip_boms(std::string_view text) {
    constexpr std::string_view bom = "\xEF\xBB\xBF";
    while (text.starts_with(bom)) text.remove_prefix(bom.size());
    return text;
}

// One field from its JSON value; false when the value has the wrong type.
template <class T>
bool field_from(const base::json::Value& value, std::optional<T>& out) {
    // Null means unset, not a wrong type, so it does not spoil the rest of the file.
    if (value.is_null()) return true;
    // Whatever is not bool is read as a string, so a field of a third type needs its own branch
    // here.
    if constexpr (std::is_same_v<T, bool>) {
        if (!value.is_boolean()) return false;
        out = value.get<bool>();
    } else {
        if (!value.is_string()) return false;
        out = value.get<std::string>();
    }
    return true;
}

// The fields of a record, in file order, each with its key.
template <class Record>
struct FieldRef {
    // A view, not a copy: the key must outlive the table, as the string literals used below do.
    std::string_view key;
    std::function<bool(const base::json::Value&, Record&)> read;
};

template <class Record, class T>
FieldRef<Record> field_ref(std::string_view key, std::optional<T> Record::*member) {
    // The lambda hides the field's type behind the member pointer, so bool and string fields can
    // stand in one list.
    return {key, [member](const base::json::Value& v, Record& r) { return field_from(v, r.*member); }};
}

// An object by key, or an array of the values in field order with at least
// `least` of them. Anything else, a wrong type or a duplicate key (the strict
// reader refuses those) gives the record with all fields unset.
template <class Record>
Record parse_record(std::string_view text, const std::vector<FieldRef<Record>>& fields, std::size_t least) {
    // Checked on the raw text before parsing, so one broken byte anywhere unsets the whole record.
    if (!base::text::is_valid_utf8(text)) return {};
    auto value = base::json::parse(skip_boms(text));
    if (!value) return {};
    Record record;
    if (value->is_object()) {
        for (const auto& f : fields) {
            auto it = value->find(std::string(f.key));
            // A missing key is fine and an unknown one is not looked at. A failing field returns a
            // fresh record, because earlier fields may already be filled.
            if (it != value->end() && !f.read(*it, record)) return {};
        }
        return record;
    }
    if (value->is_array()) {
        // For the engine file, with four fields and a least of 2, [true,false] sets isolation and
        // render and leaves the rest unset, while one value or five give an empty record. The
        // upper bound also keeps fields[i] in range.
        if (value->size() < least || value->size() > fields.size()) return {};
        for (std::size_t i = 0; i < value->size(); ++i) {
            if (!fields[i].read((*value)[i], record)) return {};
        }
        return record;
    }
    return {};
}

const std::vector<FieldRef<PrefFile>>& gpu_fields() {
    // The order is part of the format, since an array is read by position; reordering would swap
    // the two texts unnoticed.
    static const std::vector<FieldRef<PrefFile>> fields{
        field_ref("pref", &PrefFile::pref),
        field_ref("warned_for", &PrefFile::warned_for),
    };
    return fields;
}

const std::vector<FieldRef<EngineFile>>& engine_fields() {
    // New fields belong at the end, so that shorter arrays keep their meaning.
    static const std::vector<FieldRef<EngineFile>> fields{
        field_ref("isolation", &EngineFile::isolation),
        field_ref("render", &EngineFile::render),
        field_ref("canvas", &EngineFile::canvas),
        field_ref("neuroAvoid", &EngineFile::neuro_avoid),
    };
    return fields;
}

std::optional<std::string> read_prefs_text(std::string_view name) {
    auto dir = engine_prefs_dir();
    if (!dir) return std::nullopt;
    return read_small_file(*dir / name);
}

base::Result<void> write_prefs_text(std::string_view name, const std::string& text) {
    auto dir = engine_prefs_dir();
    if (!dir) return base::fail(std::string(no_settings_folder));
    std::error_code error;
    // A folder that already exists is not an error, so this runs before each write.
    std::filesystem::create_directories(*dir, error);
    if (error) return std::unexpected(base::os_error(error.value()));
    return storage::atomic_write(*dir / name, text);
}

bool only_white_space(std::string_view text) { return base::text::trim_unicode(text).empty(); }

// Stores `wanted` when given; true when that changed the field.
template <class T>
bool apply(std::optional<T>& field, const std::optional<T>& wanted) {
    // An absent value means "leave as it is", so this function cannot clear a field. Storing false
    // in an unset field counts as a change, because unset and false differ.
    if (!wanted) return false;
    const bool changed = field != wanted;
    field = wanted;
    return changed;
}

}  // namespace

std::optional<std::filesystem::path> engine_prefs_dir() {
    const std::string* identifier = configured_identifier();
    auto base = platform::user_config_dir();
    if (identifier == nullptr || !base) return std::nullopt;
    return *base / *identifier;
}

// There are two fields and at least two are required, so an array must hold exactly two values;
// null can stand for an unset one.
PrefFile parse_gpu_prefs(std::string_view text) { return parse_record(text, gpu_fields(), 2); }

EngineFile parse_engine_prefs(std::string_view text) { return parse_record(text, engine_fields(), 2); }

std::string gpu_prefs_text(const PrefFile& file) {
    base::json::Record object = base::json::Record::object();
    object["pref"] = json_of(file.pref);
    object["warned_for"] = json_of(file.warned_for);
    return base::json::write_pretty(object);
}

std::string engine_prefs_text(const EngineFile& file) {
    base::json::Record object = base::json::Record::object();
    object["isolation"] = json_of(file.isolation);
    object["render"] = json_of(file.render);
    if (file.canvas) object["canvas"] = *file.canvas;
    if (file.neuro_avoid) object["neuroAvoid"] = *file.neuro_avoid;
    return base::json::write_pretty(object);
}

PrefFile read_gpu_prefs() {
    auto text = read_prefs_text(gpu_prefs_file);
    return text ? parse_gpu_prefs(*text) : PrefFile{};
}

EngineFile read_engine_prefs() {
    auto text = read_prefs_text(engine_prefs_file);
    return text ? parse_engine_prefs(*text) : EngineFile{};
}

base::Result<void> write_gpu_prefs(const PrefFile& file) { return write_prefs_text(gpu_prefs_file, gpu_prefs_text(file)); }

base::Result<void> write_engine_prefs(const EngineFile& file) {
    return write_prefs_text(engine_prefs_file, engine_prefs_text(file));
}

std::vector<platform::GpuAdapter> list_gpu_adapters() {
    auto adapters = platform::list_gpu_adapters();
    // The cut comes before gpu_choice filters out software adapters, so those count towards the
    // limit too.
    if (adapters.size() > most_gpu_adapters) adapters.resize(most_gpu_adapters);
    return adapters;
}

std::string normalise_gpu_pref(const std::optional<std::string>& pref) {
    // An unset optional compares unequal to both texts and falls through to "power". The
    // comparison is exact, so "Save" becomes "power" as well.
    if (pref == "save" || pref == "system") return *pref;
    return "power";
}

base::json::Record gpu_choice(const AdapterLister& adapters) {
    base::json::Record list = base::json::Record::array();
    // An empty lister gives an empty list; calling it would throw.
    for (const auto& adapter : adapters ? adapters() : std::vector<platform::GpuAdapter>{}) {
        if (adapter.software) continue;
        base::json::Record one = base::json::Record::object();
        one["name"] = adapter.name;
        one["vram_mb"] = adapter.vram_mb;
        one["vendor"] = adapter.vendor;
        one["software"] = false;
        list.push_back(std::move(one));
    }
    const PrefFile file = read_gpu_prefs();
    base::json::Record answer = base::json::Record::object();
    answer["pref"] = normalise_gpu_pref(file.pref);
    // Taken before the list is moved into the answer. One hardware and one software adapter give a
    // size of 1, so there is no choice to offer.
    const bool choice = list.size() >= 2;
    answer["adapters"] = std::move(list);
    answer["choice"] = choice;
    answer["warned_for"] = json_of(file.warned_for);
    return answer;
}

base::Result<void> gpu_set_pref(const GpuSetPrefArgs& args) {
    std::lock_guard lock(g_gpu_file_mutex);
    PrefFile file = read_gpu_prefs();
    file.pref = normalise_gpu_pref(args.pref);
    // The warning belonged to the earlier preference, so after a change the page sees none
    // recorded.
    file.warned_for.reset();
    return write_gpu_prefs(file);
}

base::Result<void> gpu_note_warned(const GpuNoteWarnedArgs& args) {
    std::lock_guard lock(g_gpu_file_mutex);
    PrefFile file = read_gpu_prefs();
    file.warned_for = args.renderer;
    return write_gpu_prefs(file);
}

// Serves as both query and edit: with no arguments given nothing changes, nothing is written and
// the current values are returned.
base::Result<base::json::Record> engine_prefs(const EnginePrefsArgs& args) {
    std::lock_guard lock(g_engine_file_mutex);
    EngineFile file = read_engine_prefs();
    bool changed = false;
    if (args.neuro_avoid) {
        // White space is the page's way to clear the text, which apply cannot do. Clearing counts
        // as a change only if a text was stored, so a repeated clear does not rewrite the file.
        if (only_white_space(*args.neuro_avoid)) {
            changed = file.neuro_avoid.has_value();
            file.neuro_avoid.reset();
        } else {
            changed = apply(file.neuro_avoid, args.neuro_avoid);
        }
    }
    // The call stands left of the "or" on purpose: with changed first, an earlier change would
    // short-circuit and this value would not be stored.
    changed = apply(file.isolation, args.isolation) || changed;
    changed = apply(file.render, args.render) || changed;
    changed = apply(file.canvas, args.canvas) || changed;
    if (changed) {
        // Returns before the answer is built, so the page is not shown values that failed to reach
        // the disk.
        if (auto written = write_engine_prefs(file); !written) return std::unexpected(written.error());
    }
    base::json::Record answer = base::json::Record::object();
    // Unset flags are answered as false but stay unset in the file.
    answer["isolation"] = file.isolation.value_or(false);
    answer["render"] = file.render.value_or(false);
    answer["canvas"] = file.canvas.value_or(false);
    answer["neuroAvoid"] = json_of(file.neuro_avoid);
    return answer;
}

bool neuro_other_failed() {
    const EngineFile file = read_engine_prefs();
    if (!file.neuro_avoid || only_white_space(*file.neuro_avoid)) return false;
    // The file is read before this lock is taken, so it covers only the assignment and is not held
    // during disk access.
    std::lock_guard lock(g_neuro_failed_mutex);
    g_neuro_failed = file.neuro_avoid;
    return true;
}

std::optional<std::string> neuro_avoid_failed() {
    std::lock_guard lock(g_neuro_failed_mutex);
    // Returns a copy made under the lock, so the caller can use it while another thread stores a
    // new text.
    return g_neuro_failed;
}

}  // namespace qn::app
