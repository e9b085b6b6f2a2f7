/*
 * Carries commands to export threads and their failures back. gpu_export_send looks the job up in
 * the registry, then queues the message on that job's bounded channel, blocking while it is full.
 * The channel counts its senders, so the receiver learns when the last has gone, and a dropped
 * receiver makes further sends fail. A refused sender then takes its error from the status slot.
 */
#include "gpuexport/gpu_export_state.h"

#include "media/encoder/job_progress.h"

namespace qn::gpuexport {

bool MessageChannel::send(GpuExportMsg message) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return receiver_closed_ || queue_.size() < capacity_; });
    if (receiver_closed_) return false;
    queue_.push_back(std::move(message));
    changed_.notify_all();
    return true;
}

MessageChannel::Wait MessageChannel::receive_for(std::chrono::milliseconds limit, std::optional<GpuExportMsg>& out) {
    std::unique_lock lock(mutex_);
    const bool ready = changed_.wait_for(lock, limit, [&] { return !queue_.empty() || senders_ == 0; });
    if (!ready) return Wait::timeout;
    // Checked only after the wait succeeded with nothing queued, so messages left by departed
    // senders are still delivered before `closed` is reported.
    if (queue_.empty()) return Wait::closed;
    out.emplace(std::move(queue_.front()));
    queue_.pop_front();
    changed_.notify_all();
    return Wait::message;
}

void MessageChannel::close_receiver() {
    std::lock_guard lock(mutex_);
    receiver_closed_ = true;
    // Queued messages are thrown away here, and senders blocked on a full channel wake up and get
    // false.
    queue_.clear();
    changed_.notify_all();
}

void MessageChannel::add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
}

void MessageChannel::drop_sender() {
    std::lock_guard lock(mutex_);
    if (senders_ > 0) --senders_;
    changed_.notify_all();
}

MessageSender::MessageSender(std::shared_ptr<MessageChannel> channel) : channel_(std::move(channel)) {
    channel_->add_sender();
}

// Moving a sender also lands here, because the declared copy constructor suppresses the implicit
// move, so the count stays matched with the destructor.
MessageSender::MessageSender(const MessageSender& other) : channel_(other.channel_) { channel_->add_sender(); }

MessageSender::~MessageSender() { channel_->drop_sender(); }

MessagePair make_message_channel(std::size_t capacity) {
    auto channel = std::make_shared<MessageChannel>(capacity);
    // Braced initialisers run left to right, so the sender is counted before the receiver exists
    // and the channel does not start out looking closed.
    return MessagePair{MessageSender(channel), MessageReceiver(channel)};
}

std::optional<std::string> GpuExportStatus::text() const {
    std::lock_guard lock(mutex_);
    return text_;
}

void GpuExportStatus::set(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

StageTimes GpuExportStatus::times() const {
    std::lock_guard lock(mutex_);
    return times_;
}

void GpuExportStatus::set_times(const StageTimes& times) {
    std::lock_guard lock(mutex_);
    times_ = times;
}

std::string set_export_error(GpuExportStatus& status, std::string text) {
    status.set(text);
    return text;
}

std::shared_ptr<GpuExportJob> GpuExportState::insert(const std::string& job, std::shared_ptr<GpuExportJob> entry) {
    std::lock_guard lock(mutex_);
    auto& slot = jobs_[job];
    // A new id leaves a null slot behind the lookup, so null comes back; a repeated id returns the
    // displaced entry, which the caller then owns outside the lock.
    return std::exchange(slot, std::move(entry));
}

std::shared_ptr<GpuExportJob> GpuExportState::take(const std::string& job) {
    std::lock_guard lock(mutex_);
    auto found = jobs_.find(job);
    if (found == jobs_.end()) return nullptr;
    auto entry = std::move(found->second);
    jobs_.erase(found);
    return entry;
}

std::shared_ptr<GpuExportJob> GpuExportState::find(const std::string& job) const {
    std::lock_guard lock(mutex_);
    auto found = jobs_.find(job);
    return found == jobs_.end() ? nullptr : found->second;
}

std::vector<std::string> GpuExportState::jobs() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> ids;
    for (const auto& [id, entry] : jobs_) ids.push_back(id);
    return ids;
}

base::Result<void> gpu_export_send(const GpuExportState& state, const std::string& job, GpuExportMsg message) {
    const auto entry = state.find(job);
    if (!entry) return base::fail(std::string(not_started_error));
    // The copy counts as a sender and keeps the channel alive even if the entry is taken
    // meanwhile. The registry's lock was already released by find, so a send blocked on a full
    // channel does not hold up other jobs.
    const MessageSender sender = entry->messages;
    const media::CancelFlag cancel = entry->cancel;
    const auto status = entry->status;
    // Checked once, before the send; a cancel that arrives while the send is blocked does not wake
    // it by itself.
    if (cancel.stop_requested()) return base::fail(std::string(media::cancelled_error));
    if (sender.send(std::move(message))) return {};
    return base::fail(status->text().value_or(std::string(thread_stopped_error)));
}

}  // namespace qn::gpuexport
