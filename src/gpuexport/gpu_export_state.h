#pragma once
// The registry of running GPU exports: one entry per job id between begin
// and end, the messages the commands hand to an export thread over its
// bounded channel, and the status slot where the thread leaves its failure.
// The registry's lock covers look-up, insertion and removal only; the slot
// has a lock of its own; no code holds both.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/error.h"
#include "gpuexport/decode_mode.h"
#include "gpuexport/stage_times.h"
#include "media/encoder/ffmpeg_state.h"

namespace qn::gpuexport {

inline constexpr std::size_t message_channel_capacity = 3;
inline constexpr std::string_view not_started_error = "экспорт не начат";
inline constexpr std::string_view thread_stopped_error = "поток экспорта остановился";
inline constexpr std::string_view thread_crashed_error = "поток экспорта упал";

struct SourceMsg {
    std::uint32_t handle = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> pixels;
    DecodeMode form;  // RGBA unless the sender gave 4:2:0 planes
};
struct DropMsg {
    std::vector<std::uint32_t> handles;
};
using NativeVids = std::vector<std::pair<std::uint32_t, std::string>>;
struct FrameMsg {
    std::int64_t n = 0;
    std::vector<std::uint8_t> body;
    NativeVids vids;
};
struct FinishMsg {};
using GpuExportMsg = std::variant<SourceMsg, DropMsg, FrameMsg, FinishMsg>;

// First in, first out, at most `capacity` messages; many senders (counted
// by MessageSender), one receiver.
class MessageChannel {
public:
    explicit MessageChannel(std::size_t capacity) : capacity_(capacity) {}
    // Waits while the channel is full; false (the message dropped) once the
    // receiver has gone.
    bool send(GpuExportMsg message);
    enum class Wait { message, timeout, closed };
    // The next message, waiting at most `limit`; `closed` once every sender
    // has gone and nothing is queued.
    Wait receive_for(std::chrono::milliseconds limit, std::optional<GpuExportMsg>& out);
    void close_receiver();
    void add_sender();
    void drop_sender();

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<GpuExportMsg> queue_;
    std::size_t capacity_;
    std::size_t senders_ = 0;
    bool receiver_closed_ = false;
};

// One sending end; copies are further senders.
class MessageSender {
public:
    explicit MessageSender(std::shared_ptr<MessageChannel> channel);
    MessageSender(const MessageSender& other);
    MessageSender& operator=(const MessageSender&) = delete;
    ~MessageSender();
    bool send(GpuExportMsg message) const { return channel_->send(std::move(message)); }

private:
    std::shared_ptr<MessageChannel> channel_;
};

// The receiving end; closes the channel for senders when dropped.
class MessageReceiver {
public:
    explicit MessageReceiver(std::shared_ptr<MessageChannel> channel) : channel_(std::move(channel)) {}
    MessageReceiver(MessageReceiver&&) noexcept = default;
    ~MessageReceiver() {
        if (channel_) channel_->close_receiver();
    }
    MessageChannel::Wait receive_for(std::chrono::milliseconds limit, std::optional<GpuExportMsg>& out) {
        return channel_->receive_for(limit, out);
    }

private:
    std::shared_ptr<MessageChannel> channel_;
};

struct MessagePair {
    MessageSender sender;
    MessageReceiver receiver;
};
MessagePair make_message_channel(std::size_t capacity = message_channel_capacity);

// The export's status slot: written only by its thread, read by the sends.
class GpuExportStatus {
public:
    std::optional<std::string> text() const;
    void set(std::string text);
    // The thread's stage times, left once its loop and encoder have ended.
    StageTimes times() const;
    void set_times(const StageTimes& times);

private:
    mutable std::mutex mutex_;
    std::optional<std::string> text_;
    StageTimes times_;
};

// Replaces the slot's text and hands the text back.
std::string set_export_error(GpuExportStatus& status, std::string text);

// The export thread and its outcome: none once it ended means it crashed.
struct ExportThread {
    std::thread thread;
    std::shared_ptr<std::optional<base::Result<void>>> outcome;
};

struct GpuExportJob {
    MessageSender messages;
    std::filesystem::path output;  // where the encoder writes (a pattern for a sequence)
    std::filesystem::path final_path;  // the file, or the sequence folder
    std::string encoder;
    std::string note;
    std::string adapter;
    std::optional<std::filesystem::path> seq_dir;
    std::chrono::steady_clock::time_point started;
    media::CancelFlag cancel;
    std::shared_ptr<GpuExportStatus> status;
    std::optional<ExportThread> thread;
    std::optional<std::string> hw_family;
    bool fell_back = false;
};

class GpuExportState {
public:
    // Replaces an entry of that id and hands it back.
    std::shared_ptr<GpuExportJob> insert(const std::string& job, std::shared_ptr<GpuExportJob> entry);
    std::shared_ptr<GpuExportJob> take(const std::string& job);
    std::shared_ptr<GpuExportJob> find(const std::string& job) const;
    std::vector<std::string> jobs() const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<GpuExportJob>> jobs_;
};

// Hands one message to the job's thread: "экспорт не начат", "cancelled",
// the thread's failure or "поток экспорта остановился" when it is not taken.
base::Result<void> gpu_export_send(const GpuExportState& state, const std::string& job, GpuExportMsg message);

}  // namespace qn::gpuexport
