#include "platform/fatal_signals.h"

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <atomic>

namespace qn::platform {

namespace {

constexpr int fatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* g_name = "program";
std::atomic<FatalSignalHook> g_hook{nullptr};
std::atomic<bool> g_installed{false};

void put(const char* text) {
    ssize_t ignored = ::write(STDERR_FILENO, text, ::strlen(text));
    (void)ignored;
}

// Decimal without the formatting library: only async-signal-safe calls here.
void put_number(int value) {
    char digits[16];
    int n = 0;
    unsigned v = value < 0 ? 0u : static_cast<unsigned>(value);
    do {
        digits[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 15);
    char out[16];
    for (int i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
    out[n] = '\0';
    put(out);
}

void on_fatal(int number) {
    put(g_name);
    put(": fatal signal ");
    put_number(number);
    put("\n");
    if (FatalSignalHook hook = g_hook.load()) hook(number);
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    ::sigemptyset(&plain.sa_mask);
    ::sigaction(number, &plain, nullptr);
    ::raise(number);
}

}  // namespace

const char* fatal_signal_name(int signal_number) {
    switch (signal_number) {
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS: return "SIGBUS";
        case SIGILL: return "SIGILL";
        case SIGFPE: return "SIGFPE";
        case SIGABRT: return "SIGABRT";
        default: return "SIG?";
    }
}

void raise_segmentation_fault() { ::raise(SIGSEGV); }

void install_fatal_signal_handler(const char* program_name, FatalSignalHook hook) {
    g_hook.store(hook);
    if (g_installed.exchange(true)) return;
    if (program_name != nullptr) g_name = program_name;
    struct sigaction action{};
    action.sa_handler = on_fatal;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int number : fatal) ::sigaction(number, &action, nullptr);
}

}  // namespace qn::platform
