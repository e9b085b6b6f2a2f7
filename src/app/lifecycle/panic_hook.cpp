/*
 * Leaves a trace of an uncaught exception or a fatal signal before the process ends. on_terminate
 * turns the exception in flight into text, hands it to the sink, prints a line and lets the
 * previous handler or abort finish. install_crash_record_hooks connects the sink, the signal hook
 * and the runtime's task hook to the crash record.
 */
#include "app/lifecycle/panic_hook.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>

#include "base/runtime.h"
#include "platform/fatal_signals.h"
#include "support/crash.h"

namespace qn::app {

namespace {

std::mutex panic_sink_mutex;
std::function<void(const std::string&)> sink;
std::terminate_handler previous = nullptr;

[[noreturn]] void on_terminate() {
    const std::string text = current_panic_text();
    std::function<void(const std::string&)> to_call;
    {
        // Copied under the lock and called after its release, so the mutex is not held while the
        // sink runs.
        std::lock_guard lock(panic_sink_mutex);
        to_call = sink;
    }
    if (to_call) {
        // An exception leaving a terminate handler would end the program at once, so it is
        // swallowed and the line below is still printed.
        try {
            to_call(text);
        } catch (...) {
        }
    }
    std::fprintf(stderr, "QN Veduzade: terminated (%s) stage=%s\n", text.c_str(), support::crash_stage().c_str());
    std::fflush(stderr);
    // The comparison keeps the handler from calling itself without end; abort follows in case the
    // previous one returns.
    if (previous != nullptr && previous != on_terminate) previous();
    std::abort();
}

}  // namespace

std::string current_panic_text() {
    std::exception_ptr current = std::current_exception();
    if (!current) return std::string(panic_without_message);
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return e.what();
    } catch (const std::string& text) {
        return text;
    } catch (const char* text) {
        // A thrown pointer may be null, and a std::string must not be built from null.
        return text != nullptr ? text : std::string(panic_without_message);
    } catch (...) {
        return std::string(panic_without_message);
    }
}

void install_panic_hook(std::function<void(const std::string& text)> crash_sink, void (*signal_hook)(int)) {
    {
        std::lock_guard lock(panic_sink_mutex);
        sink = std::move(crash_sink);
    }
    std::terminate_handler installed = std::set_terminate(on_terminate);
    // On a repeated install set_terminate returns on_terminate itself; skipping it keeps the
    // handler found the first time.
    if (installed != on_terminate) previous = installed;
    platform::install_fatal_signal_handler("QN Veduzade", signal_hook);
}

void install_crash_record_hooks() {
    // This and the backtrace preparation come before the handler is installed, so that a signal
    // arriving right afterwards finds them done.
    support::crash_prepare_for_signals();
    if (const auto record = support::crash_report_path()) {
        (void)platform::prepare_fatal_backtrace(record->parent_path().string());
    }
    base::set_task_panic_hook([](std::string_view what) { support::panic_crash_text(what); });
    install_panic_hook([](const std::string& text) { support::panic_crash_text(text); },
                       [](int number) { support::crash_record_in_signal(platform::fatal_signal_name(number)); });
}

}  // namespace qn::app
