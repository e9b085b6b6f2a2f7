/*
 * Gives tests a loopback TCP peer, a port that nothing listens on and a success answer of an exact
 * size. BridgePeer's constructor opens the listener and starts one thread, which takes the
 * connection and does the sending, while the test's own thread uses port() and request(). The
 * mutex guards request_, got_request_ and released_; the condition variable tells both that the
 * request is in and that a held connection may close. The destructor has to release the hold and
 * shut the listener down before it joins.
 */
#pragma once
// A scripted stand-in for the Blender add-on on a loopback port: it accepts
// one connection, reads the whole request, then plays its steps (bytes to
// send, pauses) and closes, or holds the connection open until released.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace qn::testing {

struct PeerStep {
    std::string bytes;
    std::chrono::milliseconds pause{0};  // before the bytes
};

class BridgePeer {
public:
    // `hold`: keep the connection open after the steps until the peer is destroyed.
    BridgePeer(std::vector<PeerStep> steps, bool hold, std::size_t piece = 0)
        : steps_(std::move(steps)), hold_(hold), piece_(piece) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 4);
        // The port was left at 0, so the system picked a free one; this reads back which.
        socklen_t length = sizeof address;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // Started in the body, not the initialiser list: mutex_ and cv_ are declared after thread_
        // and would not exist yet.
        thread_ = std::thread([this] { serve(); });
    }
    ~BridgePeer() {
        {
            // Set under the lock, so serve cannot miss the wake-up between testing the flag and
            // going to sleep.
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        cv_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        // The shutdown above wakes an accept that nobody has connected to; without it this join
        // would never return.
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    // The request as it arrived, once the peer has read it.
    std::string request() {
        // Waits ten seconds at most, then gives empty text if no request has been stored.
        std::unique_lock lock(mutex_);
        cv_.wait_for(lock, std::chrono::seconds(10), [this] { return got_request_; });
        return request_;
    }

private:
    void serve() {
        const int conn = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) return;
        std::string request;
        char buffer[4096];
        // The request is taken as whole once its bytes parse as JSON. Empty text does not, so at
        // least one read is made.
        while (!nlohmann::json::accept(request)) {
            const ssize_t n = ::recv(conn, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, static_cast<std::size_t>(n));
        }
        {
            std::lock_guard lock(mutex_);
            request_ = request;
            got_request_ = true;
        }
        cv_.notify_all();
        for (const PeerStep& step : steps_) {
            if (step.pause.count() > 0) std::this_thread::sleep_for(step.pause);
            send_in_pieces(conn, step.bytes);
        }
        if (hold_) {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return released_; });
        }
        ::close(conn);
    }
    void send_in_pieces(int conn, const std::string& bytes) const {
        // A piece of 0 sends each step in one go. With 8192, a step of 20000 bytes goes out as
        // 8192, 8192 and 3616.
        const std::size_t piece = piece_ == 0 ? bytes.size() : piece_;
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const std::size_t size = std::min(piece, bytes.size() - at);
            std::size_t sent = 0;
            while (sent < size) {
                // send may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL makes a
                // caller that has hung up an error return instead of a SIGPIPE that would end the
                // test program.
                const ssize_t n = ::send(conn, bytes.data() + at + sent, size - sent, MSG_NOSIGNAL);
                if (n <= 0) return;
                sent += static_cast<std::size_t>(n);
            }
        }
    }

    std::vector<PeerStep> steps_;
    bool hold_;
    std::size_t piece_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::string request_;
    bool got_request_ = false;
    bool released_ = false;
};

// A port nothing listens on: bound, then closed.
inline std::uint16_t closed_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// {"status":"success","result":"xxx…"} of exactly `total` bytes.
inline std::string success_answer_of_size(std::size_t total) {
    const std::string head = R"({"status":"success","result":")";
    const std::string tail = R"("})";
    // The frame takes 30 + 2 = 32 bytes, so a total of 40 holds eight x. The total must be at
    // least 32, as the unsigned subtraction would wrap below that.
    return head + std::string(total - head.size() - tail.size(), 'x') + tail;
}

}  // namespace qn::testing
