#pragma once
// The support double on loopback, the account key and the events of the
// support commands, reset around each test.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "fakes/fake_support.h"
#include "net/net_fixture.h"
#include "support/actionlog.h"
#include "support/support_rules.h"

namespace qn::support::testing {

inline constexpr const char* kKey = "support-key-7a31";

class SupportTest : public net::testing::ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        double_ = std::make_unique<fakes::FakeSupport>(*fake);
        double_->accept_key(std::string(kKey));
        key_ = kKey;
        install_hooks({});
        (void)actionlog_clear();
    }
    void TearDown() override {
        set_support_hooks({});
        double_.reset();
        ServiceTest::TearDown();
    }

    // The hooks with the test's key, events and waits; `more` sets the rest.
    void install_hooks(SupportHooks more) {
        more.account_key = [this] {
            std::lock_guard lock(mutex_);
            return key_;
        };
        more.emit = [this](const std::string& name, const std::string& payload) {
            std::lock_guard lock(mutex_);
            events_.push_back(name + " " + payload);
        };
        if (!more.wait) more.wait = [this](std::chrono::seconds s) {
            std::lock_guard lock(mutex_);
            waits_.push_back(s.count());
            return true;
        };
        set_support_hooks(std::move(more));
    }
    void set_key(std::optional<std::string> key) {
        std::lock_guard lock(mutex_);
        key_ = std::move(key);
    }
    std::vector<std::string> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<long long> waits() {
        std::lock_guard lock(mutex_);
        return waits_;
    }
    // The parsed bodies of the requests to `path`.
    std::vector<base::json::Value> bodies(const char* path) const {
        std::vector<base::json::Value> out;
        for (const auto& text : double_->bodies(path)) out.push_back(base::json::parse(text).value_or(base::json::Value()));
        return out;
    }
    // The action log's entries of `name` as "detail ok".
    static std::vector<std::string> logged(std::string_view name) {
        std::vector<std::string> out;
        for (const auto& e : actionlog_entries_copy()) {
            if (e.name != name) continue;
            out.push_back(e.detail.value_or("") + (e.ok ? (*e.ok ? " ok" : " failed") : ""));
        }
        return out;
    }

    std::unique_ptr<fakes::FakeSupport> double_;

private:
    std::mutex mutex_;
    std::optional<std::string> key_;
    std::vector<std::string> events_;
    std::vector<long long> waits_;
};

}  // namespace qn::support::testing
