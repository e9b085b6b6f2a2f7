#pragma once
// A notification server of our own on the session bus of the tests: it
// records what it is sent and raises the action signal on request, the way
// a desktop does when the user clicks a notification.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qn::fakes {

struct ReceivedNotification {
    std::uint32_t id = 0;
    std::string app;
    std::string summary;
    std::string body;
    std::vector<std::string> actions;  // key, label, key, label …
};

class FakeNotificationServer {
public:
    FakeNotificationServer();
    ~FakeNotificationServer();
    FakeNotificationServer(const FakeNotificationServer&) = delete;
    FakeNotificationServer& operator=(const FakeNotificationServer&) = delete;

    // Takes org.freedesktop.Notifications on the session bus; false when the
    // bus is missing or the name stays with someone else.
    bool start();
    std::vector<ReceivedNotification> received() const;
    // ActionInvoked(id, key) from the server.
    void invoke_action(std::uint32_t id, const std::string& key);

    struct State;

private:
    std::unique_ptr<State> state_;
};

}  // namespace qn::fakes
