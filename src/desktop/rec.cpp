/*
 * Records 16-bit PCM audio that arrives as base64 chunks into WAV files, one open recording per
 * id. Starting writes a header with zero sizes, chunks are appended through a buffer, and
 * finishing writes the real sizes over that header. The open recordings sit in a map guarded by
 * the state's mutex; ending one first takes it out of the map, so its last file work runs without
 * the lock. Each start also sweeps away idle recordings and old files.
 */
#include "desktop/rec.h"

#include <algorithm>
#include <limits>
#include <system_error>
#include <utility>
#include <vector>

#include "base/base64.h"
#include "base/file_io.h"
#include "base/ids.h"

namespace qn::desktop {

namespace fs = std::filesystem;
namespace file_io = base::file_io;

namespace {

// The size fields of a WAV header are 32 bits wide, so larger values cannot be expressed.
constexpr std::uint64_t largest_data = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t suffix_bytes = 3;

// WAV numbers are little-endian, so the low byte goes first whatever the machine's own order.
void put_u16(std::string& out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put_u32(std::string& out, std::uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xff));
}

// Block align and byte rate must fit their header fields.
bool format_fits(std::uint32_t sample_rate, std::uint16_t channels) {
    // A sample takes two bytes: 2 channels at 48000 Hz give an align of 4 and 192000 bytes a
    // second, while 32768 channels give 65536, one too many for 16 bits. The 64-bit type keeps the
    // products from wrapping before they are compared.
    const std::uint64_t align = static_cast<std::uint64_t>(channels) * 2;
    return align <= std::numeric_limits<std::uint16_t>::max() && align * sample_rate <= largest_data;
}

// "wav" after the last dot, a leading dot alone being no extension.
bool has_wav_extension(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    return dot != std::string::npos && dot != 0 && name.compare(dot + 1, std::string::npos, "wav") == 0;
}

// Closes a recording that ends without a header: its buffer written out
// first, failures ignored; the file deleted when asked.
void drop_recording(Recording& recording, bool delete_file) {
    (void)recording.writer.flush();
    // The old writer is given up before the file is removed.
    recording.writer = WavWriter(base::Fd());
    if (delete_file) file_io::remove_file(recording.path);
}

// Only moves the idle recordings out of the map under the lock; the caller does the slow file work
// afterwards.
std::vector<Recording> take_stale(RecState& state) {
    std::vector<Recording> stale;
    std::lock_guard lock(state.mutex);
    const auto now = state.now();
    for (auto it = state.open.begin(); it != state.open.end();) {
        // If the clock has gone back, the last activity lies ahead of `now`, and the recording
        // counts as active.
        if (it->second.last_activity <= now && now - it->second.last_activity >= recording_idle_limit) {
            stale.push_back(std::move(it->second));
            it = state.open.erase(it);
        } else {
            ++it;
        }
    }
    return stale;
}

// Removing the entry makes the caller its sole owner: a later chunk, finish or cancel for this id
// finds nothing.
std::optional<Recording> take(RecState& state, const std::string& id) {
    std::lock_guard lock(state.mutex);
    auto it = state.open.find(id);
    if (it == state.open.end()) return std::nullopt;
    Recording recording = std::move(it->second);
    state.open.erase(it);
    return recording;
}

}  // namespace

int WavWriter::append(std::string_view bytes) {
    // The buffer never exceeds its limit, so this subtraction cannot wrap. Flushing first keeps
    // the bytes in order, also for a large piece that goes straight to the file below.
    if (bytes.size() > wav_buffer_bytes - buffer_.size()) {
        if (int err = flush(); err != 0) return err;
    }
    if (bytes.size() >= wav_buffer_bytes) return file_io::write_all(fd_, bytes);
    buffer_.append(bytes);
    return 0;
}

int WavWriter::flush() {
    // With nothing pending this succeeds even without a descriptor; only bytes that have nowhere
    // to go give EBADF.
    if (buffer_.empty()) return 0;
    if (!fd_) return EBADF;
    if (int err = file_io::write_all(fd_, buffer_); err != 0) return err;
    buffer_.clear();
    return 0;
}

// Keeps ASCII letters, digits, "-" and "_" and drops the rest, so "a/../b" becomes "ab" and no
// path separator reaches the file name. The result may be empty.
std::string recording_name_part(std::string_view id) {
    std::string kept;
    for (char c : id) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_';
        if (!allowed) continue;
        kept.push_back(c);
        if (kept.size() == recording_name_chars) break;
    }
    return kept;
}

std::string recording_file_name(std::string_view id) {
    const std::string part = recording_name_part(id);
    // The random part tells apart ids that shrink to the same text, and repeated recordings under
    // one id.
    const std::string suffix = base::ids::random_token_hex(suffix_bytes);
    return (part.empty() ? suffix : part + "-" + suffix) + ".wav";
}

// The length is 44 bytes whatever the arguments, which lets rec_finish overwrite the first header
// without touching the samples. The format must have passed format_fits, or the align and byte
// rate would be cut short.
std::string wav_header(std::uint32_t sample_rate, std::uint16_t channels, std::uint64_t data_bytes) {
    const std::uint64_t data = std::min(data_bytes, largest_data);
    const auto align = static_cast<std::uint16_t>(channels * 2U);
    std::string header;
    header.reserve(44);
    header += "RIFF";
    // The RIFF size counts everything after its own field: 44 - 8 = 36 header bytes plus the data,
    // so 192000 data bytes give 192036.
    put_u32(header, static_cast<std::uint32_t>(std::min(data + 36, largest_data)));
    header += "WAVEfmt ";
    // The format block is 16 bytes long and its format code 1 means PCM; the 16 written before
    // "data" is the bits per sample.
    put_u32(header, 16);
    put_u16(header, 1);
    put_u16(header, channels);
    put_u32(header, sample_rate);
    put_u32(header, sample_rate * align);
    put_u16(header, align);
    put_u16(header, 16);
    header += "data";
    put_u32(header, static_cast<std::uint32_t>(data));
    return header;
}

base::Result<fs::path> rec_folder(const std::optional<std::string>& storage_root) {
    if (!storage_root) return base::fail("storage root not set");
    const fs::path folder = fs::path(*storage_root) / "files" / "_rec";
    std::error_code error;
    // A folder that already exists is not an error.
    fs::create_directories(folder, error);
    if (error) return std::unexpected(base::os_error(error.value()));
    return folder;
}

// Idle recordings still in the map go first, then files on disk old enough by their last write,
// which covers those left by an earlier run. Only a folder that cannot be listed is an error; a
// file whose time cannot be read stays.
base::Result<void> sweep_recordings(RecState& state, const fs::path& folder) {
    for (Recording& recording : take_stale(state)) drop_recording(recording, true);
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error) return std::unexpected(base::os_error(error.value()));
    const auto now = std::chrono::system_clock::now();
    for (const fs::directory_entry& entry : entries) {
        if (!has_wav_extension(entry.path().filename().string())) continue;
        std::error_code time_error;
        const auto written = entry.last_write_time(time_error);
        if (time_error) continue;
        if (std::chrono::file_clock::to_sys(written) + recording_file_age <= now) file_io::remove_file(entry.path());
    }
    return {};
}

base::Result<std::string> rec_start(RecState& state, const std::optional<std::string>& storage_root,
                                    const RecStartArgs& args) {
    if (args.sample_rate == 0 || args.channels == 0) {
        return base::fail("устройство не сообщило частоту дискретизации");
    }
    // Checked before any folder or file is touched, so a refused format leaves nothing behind.
    if (!format_fits(args.sample_rate, args.channels)) {
        return base::fail("устройство сообщило формат, которого нет в WAV: " + std::to_string(args.channels) +
                          " каналов при " + std::to_string(args.sample_rate) + " Гц");
    }
    auto folder = rec_folder(storage_root);
    if (!folder) return std::unexpected(folder.error());
    (void)sweep_recordings(state, *folder);
    const fs::path path = *folder / recording_file_name(args.id);
    auto fd = file_io::open_truncate(path);
    if (!fd) return std::unexpected(base::os_error(fd.error()));
    // The byte count starts at 0 and covers samples only, not the header.
    Recording recording{path, WavWriter(std::move(*fd)), args.sample_rate, args.channels, 0, state.now()};
    (void)recording.writer.append(wav_header(args.sample_rate, args.channels, 0));
    // Swapped out under the lock but closed after it, so flushing the old file does not hold up
    // other recordings.
    std::optional<Recording> earlier;
    {
        std::lock_guard lock(state.mutex);
        auto it = state.open.find(args.id);
        if (it != state.open.end()) {
            earlier = std::move(it->second);
            it->second = std::move(recording);
        } else {
            state.open.emplace(args.id, std::move(recording));
        }
    }
    // The earlier recording under this id keeps its file as it stands.
    if (earlier) drop_recording(*earlier, false);
    return path.string();
}

base::Result<std::uint64_t> rec_chunk(RecState& state, const RecChunkArgs& args) {
    // Decoded before locking: bad base64 changes nothing and blocks nobody.
    auto bytes = base::base64::decode(args.base64_data);
    if (!bytes) return std::unexpected(bytes.error());
    std::lock_guard lock(state.mutex);
    auto it = state.open.find(args.id);
    if (it == state.open.end()) return base::fail(std::string(recording_closed));
    Recording& recording = it->second;
    // Written under the lock, so chunks cannot interleave. A failed write leaves the recording
    // open, with its count and last activity unchanged.
    if (int err = recording.writer.append(*bytes); err != 0) return std::unexpected(base::os_error(err));
    recording.bytes += bytes->size();
    recording.last_activity = state.now();
    return recording.bytes;
}

base::Result<RecFinish> rec_finish(RecState& state, const RecIdArgs& args) {
    // Taken out first, so no chunk can slip in between the flush and the header. After a later
    // error the recording stays closed and its file remains.
    auto recording = take(state, args.id);
    if (!recording) return base::fail(std::string(recording_closed));
    // Must come before the header: the first one, with zero sizes, may still be in the buffer and
    // would land on top of the real one.
    if (int err = recording->writer.flush(); err != 0) return std::unexpected(base::os_error(err));
    const std::uint64_t data = std::min(recording->bytes, largest_data);
    const base::Fd& fd = recording->writer.fd();
    if (int err = file_io::write_at(fd, 0, wav_header(recording->sample_rate, recording->channels, data)); err != 0) {
        return std::unexpected(base::os_error(err));
    }
    if (int err = file_io::sync(fd); err != 0) return std::unexpected(base::os_error(err));
    RecFinish answer;
    answer.path = recording->path.string();
    answer.bytes = data;
    // 192000 bytes with 2 channels at 48000 Hz are 192000 / 4 / 48000 = 1 second.
    answer.duration = recording->sample_rate == 0 ? 0.0
                                                  : static_cast<double>(data) / (recording->channels * 2.0) /
                                                        static_cast<double>(recording->sample_rate);
    return answer;
}

// An unknown or already finished id is silently ignored.
void rec_cancel(RecState& state, const RecIdArgs& args) {
    if (auto recording = take(state, args.id)) drop_recording(*recording, true);
}

base::Result<std::uint64_t> rec_sweep(RecState& state, const std::optional<std::string>& storage_root) {
    auto folder = rec_folder(storage_root);
    if (!folder) return std::unexpected(folder.error());
    (void)sweep_recordings(state, *folder);
    std::lock_guard lock(state.mutex);
    // Answers how many recordings are still open after the sweep, not how many were removed.
    return static_cast<std::uint64_t>(state.open.size());
}

}  // namespace qn::desktop
