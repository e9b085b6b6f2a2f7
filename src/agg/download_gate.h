#pragma once
// The gate that lets a few paid picture replies download at once in the
// whole process; jobs waiting for a slot get it in the order they asked.
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

namespace qn::agg {

class DownloadGate {
public:
    using Clock = std::chrono::steady_clock;

    // A held slot, given back when it is destroyed.
    class Slot {
    public:
        Slot(Slot&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
        Slot& operator=(Slot&&) = delete;
        ~Slot();

    private:
        friend class DownloadGate;
        explicit Slot(DownloadGate* gate) : gate_(gate) {}
        DownloadGate* gate_;
    };

    explicit DownloadGate(std::size_t slots) : free_(slots) {}
    DownloadGate(const DownloadGate&) = delete;
    DownloadGate& operator=(const DownloadGate&) = delete;

    // A slot at once, only when one is free and nobody waits before us.
    std::optional<Slot> try_take();
    // A slot in arrival order; none when `stop` is requested or `deadline`
    // passes first (the place in the line is given up then).
    std::optional<Slot> take(std::stop_token stop, Clock::time_point deadline);

    std::size_t free_slots() const;
    std::size_t waiting() const;

private:
    void give_back();

    mutable std::mutex mutex_;
    std::condition_variable_any changed_;
    std::size_t free_;
    std::deque<std::uint64_t> line_;
    std::uint64_t next_ticket_ = 0;
};

inline constexpr std::size_t kDownloadSlots = 4;
// The process's gate for picture replies, made on first use.
DownloadGate& download_gate();

}  // namespace qn::agg
