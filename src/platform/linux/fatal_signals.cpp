#include "platform/fatal_signals.h"

#include <backtrace.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

#include "base/temp_files.h"

namespace qn::platform {

namespace {

constexpr int fatal[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

const char* g_name = "program";
std::atomic<FatalSignalHook> g_hook{nullptr};
std::atomic<bool> g_installed{false};
// The first fatal signal writes the backtrace; one that comes while it is
// written (the handler itself failing) only takes the default action.
std::atomic<bool> g_in_handler{false};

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

// ---- The backtrace file ------------------------------------------------------

constexpr std::size_t path_room = 4096;
constexpr std::size_t text_room = 64 * 1024;
constexpr int most_frames = 128;

// Filled before a crash; the handler only reads it. libbacktrace's state made
// for threads allocates with mmap, never malloc, and reads the program's
// debug information on its first use, which is the crash.
struct BacktracePrep {
    char folder[path_room] = {};
    char target[path_room] = {};
    backtrace_state* state = nullptr;
    std::uintptr_t base = 0;
    std::atomic<bool> ready{false};
};
BacktracePrep g_trace;

// The text is built in static storage: the handler's stack may be small.
struct Text {
    char bytes[text_room];
    std::size_t size = 0;
    int frames = 0;

    void add(const char* text) {
        while (text != nullptr && *text != '\0' && size < text_room) bytes[size++] = *text++;
    }
    void add(const char* text, std::size_t n) {
        for (std::size_t i = 0; i < n && size < text_room; ++i) bytes[size++] = text[i];
    }
    void add_decimal(unsigned long long v) {
        char digits[24];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + v % 10);
            v /= 10;
        } while (v != 0);
        while (n > 0 && size < text_room) bytes[size++] = digits[--n];
    }
    void add_hex(std::uintptr_t v) {
        static constexpr char hex[] = "0123456789abcdef";
        char digits[20];
        int n = 0;
        do {
            digits[n++] = hex[v & 0xf];
            v >>= 4;
        } while (v != 0);
        add("0x");
        while (n > 0 && size < text_room) bytes[size++] = digits[--n];
    }
};
Text g_text;

// A C++ name made readable without the demangler of the C++ library, which
// allocates: namespaces, classes and the function's own name of a plain
// nested name (_ZN…E, _ZNK…E, a constructor or destructor), or a top-level
// one. Templates, lambdas and operators keep their mangled form.
bool add_simple_demangled(Text& out, const char* mangled) {
    const char* p = mangled;
    if (p[0] != '_' || p[1] != 'Z') return false;
    p += 2;
    const bool nested = *p == 'N';
    if (nested) {
        ++p;
        while (*p == 'K' || *p == 'V' || *p == 'r' || *p == 'R' || *p == 'O') ++p;
    }
    const std::size_t start = out.size;
    const char* last = nullptr;
    std::size_t last_size = 0;
    bool first = true;
    bool std_first = false;
    int parts = 0;
    for (;;) {
        if (nested && *p == 'E') break;
        // A top-level name is one source name, or "St" and one.
        if (!nested && !first && !(parts == 1 && std_first)) break;
        const char* part = nullptr;
        std::size_t n = 0;
        bool destructor = false;
        if (*p >= '0' && *p <= '9') {
            while (*p >= '0' && *p <= '9') n = n * 10 + static_cast<std::size_t>(*p++ - '0');
            if (::strnlen(p, n) < n) {
                out.size = start;
                return false;
            }
            part = p;
            p += n;
        } else if (p[0] == 'S' && p[1] == 't' && first) {
            part = "std";
            n = 3;
            p += 2;
            std_first = true;
        } else if ((p[0] == 'C' || p[0] == 'D') && p[1] >= '0' && p[1] <= '9' && last != nullptr) {
            destructor = p[0] == 'D';
            part = last;
            n = last_size;
            p += 2;
        } else {
            out.size = start;
            return false;
        }
        if (!first) out.add("::");
        if (destructor) out.add("~");
        static constexpr char anonymous[] = "_GLOBAL__N_";
        if (n >= sizeof(anonymous) - 1 && ::strncmp(part, anonymous, sizeof(anonymous) - 1) == 0) {
            out.add("(anonymous namespace)");
        } else {
            out.add(part, n);
        }
        last = part;
        last_size = n;
        first = false;
        ++parts;
    }
    if (std_first && parts == 1) {
        out.size = start;
        return false;
    }
    return !first;
}

void add_function(Text& out, const char* name) {
    if (name == nullptr) {
        out.add("??");
    } else if (!add_simple_demangled(out, name)) {
        out.add(name);
    }
}

std::uintptr_t parse_hex(const char*& p) {
    std::uintptr_t v = 0;
    for (;; ++p) {
        const char c = *p;
        if (c >= '0' && c <= '9') v = v * 16 + static_cast<std::uintptr_t>(c - '0');
        else if (c >= 'a' && c <= 'f') v = v * 16 + static_cast<std::uintptr_t>(c - 'a' + 10);
        else return v;
    }
}

const char* skip_spaces(const char* p) {
    while (*p == ' ') ++p;
    return p;
}

const char* skip_word(const char* p) {
    while (*p != '\0' && *p != ' ') ++p;
    return skip_spaces(p);
}

// One line of /proc/self/maps: "start-end perms offset dev inode   path".
bool add_module_of_line(Text& out, const char* line, std::uintptr_t pc) {
    const char* p = line;
    const std::uintptr_t start = parse_hex(p);
    if (*p++ != '-') return false;
    const std::uintptr_t end = parse_hex(p);
    if (pc < start || pc >= end) return false;
    p = skip_word(skip_spaces(p));  // the permissions
    const std::uintptr_t offset = parse_hex(p);
    p = skip_word(skip_word(skip_spaces(p)));  // the device and the inode
    if (*p == '\0') return true;  // an anonymous mapping: nothing to name
    out.add(" in ");
    out.add(p);
    out.add("+");
    out.add_hex(pc - start + offset);
    return true;
}

// The file a frame without debug information lies in, and the offset in it,
// for addr2line or gdb on the system's debug symbols; read with open and read.
void add_module(Text& out, std::uintptr_t pc) {
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    char chunk[4096];
    char line[1024];
    std::size_t length = 0;
    bool found = false;
    ssize_t n = 0;
    while (!found && (n = ::read(fd, chunk, sizeof chunk)) > 0) {
        for (ssize_t i = 0; i < n && !found; ++i) {
            if (chunk[i] != '\n') {
                if (length + 1 < sizeof line) line[length++] = chunk[i];
                continue;
            }
            line[length] = '\0';
            found = add_module_of_line(out, line, pc);
            length = 0;
        }
    }
    ::close(fd);
}

void on_trace_error(void*, const char*, int) {
    // A missing piece of debug information leaves its frames unnamed.
}

void on_symbol(void* data, std::uintptr_t, const char* symbol, std::uintptr_t, std::uintptr_t) {
    *static_cast<const char**>(data) = symbol;
}

int on_frame(void*, std::uintptr_t pc, const char* file, int line, const char* function) {
    Text& out = g_text;
    if (out.frames >= most_frames) return 1;
    // Without the full debug information (split into .dwo files, or none)
    // the symbol table still names the function around the address.
    const char* symbol = function;
    if (symbol == nullptr) backtrace_syminfo(g_trace.state, pc, on_symbol, on_trace_error, &symbol);
    out.add("#");
    out.add_decimal(static_cast<unsigned long long>(out.frames++));
    out.add(" ");
    out.add_hex(pc);
    out.add(" ");
    add_function(out, symbol);
    if (file != nullptr) {
        out.add(" at ");
        out.add(file);
        out.add(":");
        out.add_decimal(line < 0 ? 0u : static_cast<unsigned long long>(line));
    } else if (pc != 0 && pc != ~std::uintptr_t{0}) {
        add_module(out, pc);
    }
    out.add("\n");
    return 0;
}

// Writes the text to an own-named temporary file of the folder and renames
// it over the target; the sweeps remove a temporary file a second fault left.
void write_trace_file(const Text& text) {
    char temp[path_room + 32];
    std::size_t at = 0;
    auto append = [&](const char* s) {
        while (*s != '\0' && at + 1 < sizeof temp) temp[at++] = *s++;
        temp[at] = '\0';
    };
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    unsigned long long seed = static_cast<unsigned long long>(now.tv_nsec) ^
                              (static_cast<unsigned long long>(::getpid()) << 20);
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        at = 0;
        append(g_trace.folder);
        append("/");
        append(base::temp_files::own_prefix.data());
        unsigned long long v = seed + static_cast<unsigned long long>(attempt) * 7919u;
        for (std::size_t i = 0; i < base::temp_files::suffix_length && at + 1 < sizeof temp; ++i) {
            temp[at++] = alphabet[v % 62];
            v /= 62;
        }
        temp[at] = '\0';
        fd = ::open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    }
    if (fd < 0) return;
    std::size_t done = 0;
    bool ok = true;
    while (done < text.size) {
        const ssize_t n = ::write(fd, text.bytes + done, text.size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    ::close(fd);
    if (!ok || ::rename(temp, g_trace.target) != 0) ::unlink(temp);
}

void write_backtrace(int number) {
    if (!g_trace.ready.load(std::memory_order_acquire)) return;
    Text& out = g_text;
    out.size = 0;
    out.frames = 0;
    out.add(g_name);
    out.add(": fatal signal ");
    out.add(fatal_signal_name(number));
    out.add(" (");
    out.add_decimal(static_cast<unsigned long long>(number));
    out.add(") at ");
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    out.add_decimal(now.tv_sec < 0 ? 0u : static_cast<unsigned long long>(now.tv_sec));
    out.add(", program loaded at ");
    out.add_hex(g_trace.base);
    out.add("\n");
    backtrace_full(g_trace.state, 0, on_frame, on_trace_error, nullptr);
    write_trace_file(out);
}

void on_fatal(int number) {
    const int saved_errno = errno;
    put(g_name);
    put(": fatal signal ");
    put_number(number);
    put("\n");
    const bool first = !g_in_handler.exchange(true);
    // The record first: reading the debug information is the riskier part.
    if (FatalSignalHook hook = g_hook.load()) hook(number);
    if (first) write_backtrace(number);
    struct sigaction plain{};
    plain.sa_handler = SIG_DFL;
    ::sigemptyset(&plain.sa_mask);
    ::sigaction(number, &plain, nullptr);
    errno = saved_errno;
    ::raise(number);
}

bool copy_path(char* out, const std::string& text) {
    if (text.size() + 1 > path_room) return false;
    ::memcpy(out, text.c_str(), text.size() + 1);
    return true;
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

// The null check of the undefined-behaviour sanitizer would report this
// write and abort before the fault that this function exists to make.
__attribute__((noinline, no_sanitize("null"))) void fault_by_null_write() {
    // Both volatile: a plain store through the pointer may be dropped as
    // undefined, and then nothing faults (GCC does so under -fsanitize=thread).
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

bool prepare_fatal_backtrace(const std::string& folder) {
    // Once: the state is never freed, and a handler may be reading it.
    static backtrace_state* const state = backtrace_create_state(nullptr, 1, on_trace_error, nullptr);
    if (state == nullptr) return false;
    const std::string target = folder + "/" + std::string(kBacktraceFileName);
    if (target.size() + 1 > path_room) return false;
    g_trace.ready.store(false);
    if (!copy_path(g_trace.folder, folder) || !copy_path(g_trace.target, target)) return false;
    g_trace.state = state;
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&prepare_fatal_backtrace), &info) != 0) {
        g_trace.base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
    g_trace.ready.store(true, std::memory_order_release);
    return true;
}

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
