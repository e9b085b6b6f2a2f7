/*
 * Turns each end of the web process into a step and carries it out. on_web_process_ended gets the
 * step from PageRecovery, queues the log entry and crash record on the blocking pool, then reloads
 * the page or opens a dialog. Choosing to reload goes back through answered_reload, which allows
 * automatic reloads again. The one PageRecovery has no lock, so only the writing may leave the
 * main thread.
 */
#include "app/lifecycle/page_recovery.h"

#include <chrono>
#include <utility>

#include "base/runtime.h"
#include "platform/host.h"
#include "support/actionlog.h"
#include "support/crash.h"

namespace qn::app {

PageStep PageRecovery::on_end(std::uint64_t now_ms) {
    // Checked before anything else, so an end while the dialog is open neither counts as a reload
    // nor opens a second dialog.
    if (asking_) return PageStep::wait;
    while (!reloads_.empty() && now_ms - reloads_.front() >= page_reload_window_ms) reloads_.pop_front();
    // With three reloads allowed in 120000 ms, ends at 0, 1000 and 2000 reload and one at 3000
    // asks. Had the fourth come at 120000, the entry 0 would have been dropped and it would reload
    // too.
    if (reloads_.size() < page_reloads_allowed) {
        reloads_.push_back(now_ms);
        return PageStep::reload;
    }
    asking_ = true;
    return PageStep::ask;
}

void PageRecovery::answered_reload(std::uint64_t now_ms) {
    asking_ = false;
    reloads_.clear();
    // The reload the user chose is the first entry of the new window, which leaves two automatic
    // ones before the next question.
    reloads_.push_back(now_ms);
}

std::string_view web_process_end_name(platform::WebProcessEnd end) {
    switch (end) {
        case platform::WebProcessEnd::crashed: return "crashed";
        case platform::WebProcessEnd::exceeded_memory: return "exceeded_memory";
        case platform::WebProcessEnd::terminated_by_api: return "terminated_by_api";
    }
    return "crashed";
}

std::string web_process_detail(platform::WebProcessEnd end, PageStep step) {
    const char* next = step == PageStep::reload ? "reload" : step == PageStep::ask ? "ask" : "wait";
    return "reason=" + std::string(web_process_end_name(end)) + " next=" + next;
}

namespace {

// The steady clock does not go back when the system time is changed, so the unsigned subtraction
// in on_end cannot wrap.
std::uint64_t steady_ms() {
    const auto d = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

PageRecovery& recovery() {
    static PageRecovery instance;  // main thread only
    return instance;
}

constexpr std::string_view dialog_title = "Интерфейс перестал отвечать";
constexpr std::string_view dialog_text =
    "Страница окна программы несколько раз подряд неожиданно завершилась. Изменения, которые программа уже "
    "сохранила, остались на диске. Загрузить страницу снова или закрыть программу?";

// The log's "error" entry and the crash record write files: never on the
// main thread.
void record_end(platform::WebProcessEnd end, PageStep step) {
    // The closure owns its strings because it may run after record_end has returned.
    auto write = [detail = web_process_detail(end, step), reason = std::string(web_process_end_name(end))] {
        support::actionlog_append("app", "error", "app.webprocess", detail, false);
        (void)support::crash_record_save("webprocess", "web process ended: " + reason);
    };
    if (!base::Runtime::global().spawn_blocking(write)) return;  // shutting down: nothing to keep
}

void ask_user() {
    platform::ChoiceDialog dialog{std::string(dialog_title), std::string(dialog_text),
                                  {"Перезагрузить", "Закрыть программу"}};
    platform::ask_choice(std::move(dialog), [](int chosen) {
        // The index follows the order of the button labels above: 0 reloads, 1 ends the program.
        if (chosen == 0) {
            recovery().answered_reload(steady_ms());
            platform::reload_page();
            return;
        }
        if (chosen == 1) {
            platform::exit_host(0);
            return;
        }
        // Closed without a choice: the question stays the user's to answer.
        ask_user();
    });
}

}  // namespace

void on_web_process_ended(platform::WebProcessEnd end) {
    const PageStep step = recovery().on_end(steady_ms());
    record_end(end, step);
    if (step == PageStep::reload) platform::reload_page();
    if (step == PageStep::ask) ask_user();
}

}  // namespace qn::app
