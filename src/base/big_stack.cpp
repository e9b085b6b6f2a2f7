/*
 * Runs a function on a pthread whose stack size the caller picks, which std::thread offers no way
 * to set. The two entry points differ in ownership: run_with_stack waits, so the thread may borrow
 * the function and a Job on the caller's stack, whereas spawn_with_stack returns at once and must
 * give the thread its own heap copy.
 */
#include "base/big_stack.h"

#include <pthread.h>

#include <exception>
#include <memory>
#include <string>

namespace qn::base {

namespace {

struct Job {
    const std::function<void()>* fn;
    std::string error;
    bool failed = false;
};

void* run_job(void* data) {
    auto* job = static_cast<Job*>(data);
    // An exception leaving a thread's start function would end the process, so it is turned into
    // text for the waiting caller.
    try {
        (*job->fn)();
    } catch (const std::exception& e) {
        job->failed = true;
        job->error = e.what();
    } catch (...) {
        job->failed = true;
        job->error = "unknown failure";
    }
    return nullptr;
}

// Takes ownership of the heap copy and frees it after the call.
void* run_detached(void* data) {
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
    (*fn)();
    return nullptr;
}

}  // namespace

Result<void> run_with_stack(std::size_t stack_bytes, const std::function<void()>& fn) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(os_error(rc));
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
        pthread_attr_destroy(&attr);
        return std::unexpected(os_error(rc));
    }
    Job job{&fn, {}, false};
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, run_job, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(os_error(rc));
    // The join must come before `job` is read or goes out of scope, as the thread writes to it.
    pthread_join(thread, nullptr);
    if (job.failed) return fail(job.error);
    return {};
}

Result<void> spawn_with_stack(std::size_t stack_bytes, std::function<void()> fn) {
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0) return std::unexpected(os_error(rc));
    if (int rc = pthread_attr_setstacksize(&attr, stack_bytes); rc != 0) {
        pthread_attr_destroy(&attr);
        return std::unexpected(os_error(rc));
    }
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    auto owned = std::make_unique<std::function<void()>>(std::move(fn));
    pthread_t thread;
    const int rc = pthread_create(&thread, &attr, run_detached, owned.get());
    pthread_attr_destroy(&attr);
    if (rc != 0) return std::unexpected(os_error(rc));
    // Given up only once the thread exists; on failure the unique_ptr still frees the function.
    owned.release();
    return {};
}

}  // namespace qn::base
