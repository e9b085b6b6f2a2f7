/*
 * Follows a desktop notification to a server and its click back to the program, with a fake server
 * on the session bus. The steps build on each other: first no server may be present, then the fake
 * one starts, receives a notification and reports a click on it. Both arrivals depend on the main
 * context being run, so the test pumps it while it waits.
 */
#include "platform/notifications.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "fakes/fake_notifications.h"

namespace {

using qn::platform::notification_server_present;
using qn::platform::send_notification;

bool has_session_bus() {
    const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
    return address != nullptr && address[0] != '\0';
}

// Runs the main context (where libnotify hears the server) until done or the bound passes.
template <typename Done>
bool pump_until(Done done, std::chrono::milliseconds bound = std::chrono::seconds(30)) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        g_main_context_iteration(nullptr, FALSE);
        // The iteration above does not block, which lets the time bound be checked; this short
        // sleep keeps the loop from spinning.
        g_usleep(2000);
    }
    return true;
}

// One test: the server of the second half must not answer the first.
TEST(Notifications, WithoutAServerNothingIsGrantedThenTheServerGetsTheNotificationAndItsClickComesBack) {
    EXPECT_FALSE(notification_server_present());
    EXPECT_FALSE(send_notification({1, "title", "body"}).has_value());
    // Skipped only here because the two checks above hold without a bus as well.
    if (!has_session_bus()) GTEST_SKIP() << "no session bus (run under dbus-run-session)";

    qn::fakes::FakeNotificationServer server;
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(notification_server_present());

    std::optional<std::int64_t> clicked;
    // The handler writes to a local variable by reference, so it is taken out again at the end of
    // the test.
    qn::platform::set_notification_action_handler([&](std::int64_t id) { clicked = id; });
    ASSERT_TRUE(send_notification({1234567, "Начало задачи", "монтаж"}).has_value());
    ASSERT_TRUE(pump_until([&] { return !server.received().empty(); }));
    auto got = server.received().front();
    EXPECT_EQ(got.summary, "Начало задачи");
    EXPECT_EQ(got.body, "монтаж");
    ASSERT_GE(got.actions.size(), 2u);
    EXPECT_EQ(got.actions[0], "default");

    // The click names the server's own id, and the handler must still receive the 1234567 given
    // when sending.
    server.invoke_action(got.id, "default");
    ASSERT_TRUE(pump_until([&] { return clicked.has_value(); }));
    EXPECT_EQ(*clicked, 1234567);
    qn::platform::set_notification_action_handler(nullptr);
}

}  // namespace
