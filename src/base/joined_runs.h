#pragma once
// One run at a time per key: a caller that comes while a run of its key is
// under way does not start a second one but gets that run's result.
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace qn::base {

template <class R>
class JoinedRuns {
public:
    using Done = std::function<void(const R&)>;

    // Runs `work` on the calling thread unless a run of `key` is under way;
    // either way `done` gets the result of the run, once. `work` must not
    // throw.
    void run(const std::string& key, const std::function<R()>& work, Done done) {
        {
            std::lock_guard lock(mutex_);
            auto [it, fresh] = waiting_.try_emplace(key);
            it->second.push_back(std::move(done));
            if (!fresh) return;
        }
        const R result = work();
        std::vector<Done> waiters;
        {
            std::lock_guard lock(mutex_);
            auto it = waiting_.find(key);
            waiters = std::move(it->second);
            waiting_.erase(it);
        }
        for (auto& waiter : waiters) waiter(result);
    }

private:
    std::mutex mutex_;
    std::map<std::string, std::vector<Done>> waiting_;
};

}  // namespace qn::base
