// A stand-in for stable-diffusion.cpp's sd-cli, for the tests of local
// picture generation: the engine's command line as the program passes it
// (unknown words refused with the usage text and exit code 1), the files it
// names read from the working folder, progress lines in the engine's form
// (a bar, the counter, " - " and a speed) and a real PNG of the asked size at
// the output name: a gradient keyed by the seed and the prompt, so that runs
// can be told apart.
//
// What it does beyond that comes from the JSON file that the environment
// variable QN_SD_STANDIN_SCRIPT names (all members optional):
//   "record"      file that gets one JSON line per event: the start with the
//                 argument vector, working folder and pid, a grandchild's pid,
//                 a SIGTERM taken, the monotonic time of an out-of-memory marker
//   "min_level"   below this memory-saving level (0 plain, 1 offload, 2 with
//                 VAE tiling, 3 with auto-fit) report an allocation failure
//                 and end with code 1, writing nothing
//   "oom_hang"    report the device out of memory, then hang
//   "silent"      print one line, then hang without a word
//   "fail"        end with this exit code after an error line, writing nothing
//   "lines"       print this many numbered log lines before the end
//   "step_ms"     pause after each sampling step
//   "batch"       write this many pictures: the output and "<stem>_<i>.png"
//   "ignore_term" let SIGTERM pass without ending
//   "grandchild"  start a process that sleeps in the engine's process group
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Goes to stdout for --help and to stderr through refuse(). parse() does not read it, so a new
// option needs a line here and a branch there.
constexpr const char* kUsage =
    "usage: sd-cli [options]\n"
    "\n"
    "  --diffusion-model FILE   the diffusion model (GGUF)\n"
    "  --vae FILE               the VAE\n"
    "  --llm FILE               the text encoder\n"
    "  --llm_vision FILE        the text encoder's vision projector\n"
    "  -p, --prompt TEXT        the prompt\n"
    "  -W, --width N            picture width (default 512)\n"
    "  -H, --height N           picture height (default 512)\n"
    "  -o, --output FILE        where the PNG goes\n"
    "  --steps N                sampling steps (default 20)\n"
    "  -s, --seed N             RNG seed (negative: random)\n"
    "  --cfg-scale F            guidance scale\n"
    "  -i, --init-img FILE      base picture\n"
    "  --strength F             how much of the base is redrawn (0 to 1)\n"
    "  --mask FILE              mask picture\n"
    "  -r, --ref-image FILE     reference picture\n"
    "  --diffusion-fa           flash attention in the diffusion model\n"
    "  --offload-to-cpu         keep the weights in main memory\n"
    "  --vae-tiling             decode the latent in tiles\n"
    "  --auto-fit               let the engine place the work\n"
    "  --backend SPEC           backends per part, e.g. te=cpu,vae=cpu\n"
    "  -v, --verbose            print more\n"
    "  -h, --help               this text\n";

// An empty string means that the option was not given. The picture itself depends on width,
// height, seed and prompt alone.
struct Options {
    std::string diffusion_model, vae, llm, llm_vision, prompt, output, init, mask, ref, backend;
    long width = 512, height = 512, steps = 20;
    long long seed = 42;
    double cfg = 0, strength = 0.75;
    bool fa = false, verbose = false, offload = false, tiling = false, auto_fit = false;
};

// Hands back the exit code, so that parse() can return it straight to main().
int refuse(const std::string& why) {
    std::fprintf(stderr, "error: %s\n\n%s", why.c_str(), kUsage);
    return 1;
}

// Takes the text only if the number reaches its very end: "12x" stops before the x, eof is not
// set, and the result is nullopt. A number too large for T sets the fail bit and is refused too.
template <class T>
std::optional<T> number(const std::string& text, T low, T high) {
    if (text.empty()) return std::nullopt;
    std::istringstream in(text);
    T value{};
    in >> value;
    if (!in || !in.eof() || value < low || value > high) return std::nullopt;
    return value;
}

// 0 to go on, or the exit code.
int parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        // Moves the loop's own i past the value, so that it is not read as an option next. The
        // value may itself start with a dash, which "-s -1" needs.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) return false;
            out = argv[++i];
            return true;
        };
        // Serves the floating-point options as well: the type comes from the variable passed in,
        // which keeps its default when the text is refused.
        auto integer = [&](auto& out, auto low, auto high) {
            std::string text;
            if (!value(text)) return false;
            auto n = number<std::remove_reference_t<decltype(out)>>(text, low, high);
            if (!n) return false;
            out = *n;
            return true;
        };
        // Options that take any text, with both spellings pointing at one slot; when an option is
        // repeated, the last value wins.
        const std::pair<const char*, std::string*> files[] = {
            {"--diffusion-model", &o.diffusion_model}, {"--vae", &o.vae}, {"--llm", &o.llm},
            {"--llm_vision", &o.llm_vision}, {"-o", &o.output}, {"--output", &o.output},
            {"-i", &o.init}, {"--init-img", &o.init}, {"--mask", &o.mask},
            {"-r", &o.ref}, {"--ref-image", &o.ref}, {"-p", &o.prompt}, {"--prompt", &o.prompt},
            {"--backend", &o.backend}};
        bool taken = false;
        for (const auto& [name, slot] : files) {
            if (word == name) {
                if (!value(*slot)) return refuse("expected a value for " + word);
                taken = true;
            }
        }
        // A continue inside the table loop would only move on to the next table entry, hence the
        // flag.
        if (taken) continue;
        if (word == "-h" || word == "--help") {
            std::fputs(kUsage, stdout);
            // Returning 0 would tell main() to go on and make a picture, so help ends the process
            // here.
            std::exit(0);
        } else if (word == "-W" || word == "--width") {
            if (!integer(o.width, 1L, 16384L)) return refuse("invalid value for " + word);
        } else if (word == "-H" || word == "--height") {
            if (!integer(o.height, 1L, 16384L)) return refuse("invalid value for " + word);
        } else if (word == "--steps") {
            if (!integer(o.steps, 1L, 1000L)) return refuse("invalid value for " + word);
        } else if (word == "-s" || word == "--seed") {
            if (!integer(o.seed, std::numeric_limits<long long>::min(), std::numeric_limits<long long>::max())) {
                return refuse("invalid value for " + word);
            }
        } else if (word == "--cfg-scale") {
            if (!integer(o.cfg, 0.0, 100.0)) return refuse("invalid value for " + word);
        } else if (word == "--strength") {
            if (!integer(o.strength, 0.0, 1.0)) return refuse("invalid value for " + word);
        } else if (word == "--diffusion-fa") {
            o.fa = true;
        } else if (word == "-v" || word == "--verbose") {
            o.verbose = true;
        } else if (word == "--offload-to-cpu") {
            o.offload = true;
        } else if (word == "--vae-tiling") {
            o.tiling = true;
        } else if (word == "--auto-fit") {
            o.auto_fit = true;
        } else {
            return refuse("unknown argument: " + word);
        }
    }
    // Checked after the whole line is read, since options come in any order. An empty value, as in
    // -p "", counts as missing.
    if (o.diffusion_model.empty()) return refuse("no diffusion model given (--diffusion-model)");
    if (o.prompt.empty()) return refuse("no prompt given (-p)");
    if (o.output.empty()) return refuse("no output given (-o)");
    return 0;
}

// The main thread and the SIGTERM thread both write here, so the mutex keeps their lines whole. An
// empty file name turns recording off.
class Record {
public:
    explicit Record(std::string file) : file_(std::move(file)) {}
    void write(const json& line) {
        if (file_.empty()) return;
        std::lock_guard lock(mutex_);
        // The stream is a temporary that closes at the end of this statement. The line is
        // therefore in the file before the process hangs or leaves through _Exit, which would not
        // flush it.
        std::ofstream(file_, std::ios::app) << line.dump() << "\n";
    }

private:
    std::string file_;
    std::mutex mutex_;
};

// A variable that is unset, a file that can't be opened, broken JSON and JSON that is not an
// object all give an empty object. main() relies on that, because value() throws on other JSON
// types.
json read_script() {
    const char* file = std::getenv("QN_SD_STANDIN_SCRIPT");
    if (file == nullptr || *file == '\0') return json::object();
    std::ifstream in(file);
    if (!in) return json::object();
    json script = json::parse(in, nullptr, false);
    return script.is_object() ? script : json::object();
}

void hang() {
    // pause() returns once a signal handler has run, so it is called again. The process then ends
    // by a signal or by the _Exit in watch_term().
    for (;;) ::pause();
}

// ---- PNG with stored deflate blocks: any reader decodes it.

std::uint32_t crc32(const std::string& bytes) {
    // Built on the first call and kept: entry n is the remainder of byte n after eight single-bit
    // steps, with the reflected polynomial of PNG's CRC-32.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320U ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    std::uint32_t c = 0xFFFFFFFFU;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

// Most significant byte first, as PNG wants: 800 is written as 00 00 03 20.
void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

// The length counts the data alone, while the checksum covers the four type letters and the data.
void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, crc32(body));
}

std::string png_of(long width, long height, std::uint64_t key) {
    std::string raw;
    // Three colour bytes for each pixel and one filter byte for each row: 512 x 512 needs 1537 *
    // 512 = 786944 bytes.
    raw.reserve(static_cast<std::size_t>((width * 3 + 1) * height));
    // The key's low three bytes are the colour of the top left corner. Red then rises along x and
    // green along y, wrapping at 256, while blue stays the same throughout.
    const auto r0 = static_cast<unsigned>(key & 0xFF), g0 = static_cast<unsigned>((key >> 8) & 0xFF),
               b0 = static_cast<unsigned>((key >> 16) & 0xFF);
    for (long y = 0; y < height; ++y) {
        // Filter type 0: the row's bytes stand as they are.
        raw.push_back('\0');
        for (long x = 0; x < width; ++x) {
            raw.push_back(static_cast<char>((r0 + x * 255 / width) & 0xFF));
            raw.push_back(static_cast<char>((g0 + y * 255 / height) & 0xFF));
            raw.push_back(static_cast<char>(b0));
        }
    }
    std::string z = "\x78\x01";
    // Adler-32 of the unpacked bytes, which closes the zlib stream. The loop takes unsigned char
    // because a negative value would spoil the sums.
    std::uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    // A stored block has a 16-bit length, so it holds 65535 bytes at most. The 786944 bytes of a
    // 512 x 512 picture become twelve full blocks and a last one of 524.
    for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n >= raw.size();
        // Only the final block sets the lowest bit. Length and complement follow, low byte first:
        // 524 gives 0C 02 F3 FD.
        z.push_back(last ? '\x01' : '\x00');
        z.push_back(static_cast<char>(n & 0xFF));
        z.push_back(static_cast<char>(n >> 8));
        z.push_back(static_cast<char>(~n & 0xFF));
        z.push_back(static_cast<char>((~n >> 8) & 0xFF));
        z.append(raw, at, n);
        if (last) break;
    }
    // High byte first, unlike the block lengths above.
    put32(z, (b << 16) | a);
    std::string ihdr;
    put32(ihdr, static_cast<std::uint32_t>(width));
    put32(ihdr, static_cast<std::uint32_t>(height));
    // Eight bits a channel, RGB, and zero for compression, filter and interlace. The explicit
    // length keeps the zero bytes, at which a plain C string would end.
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    std::string png("\x89PNG\r\n\x1a\n", 8);
    chunk(png, "IHDR", ihdr);
    chunk(png, "IDAT", z);
    chunk(png, "IEND", "");
    return png;
}

// Each byte is xored in and followed by a multiplication, so the order of bytes matters. The last
// line folds high bits down, as png_of() looks at the low 24 bits only.
std::uint64_t picture_key(long long seed, const std::string& prompt) {
    std::uint64_t h = 1469598103934665603ULL;
    auto mix = [&h](unsigned char c) {
        h ^= c;
        h *= 1099511628211ULL;
    };
    // The cast to unsigned makes the shifts plain bit shifts for negative seeds too.
    for (int i = 0; i < 8; ++i) mix(static_cast<unsigned char>((static_cast<unsigned long long>(seed) >> (8 * i)) & 0xFF));
    for (unsigned char c : prompt) mix(c);
    return h ^ (h >> 29);
}

// The carriage return draws each call over the last, so the caller prints the newline when done.
// Step 3 of 8 fills 3 * 50 / 8 = 18 of the 50 places.
void bar(std::FILE* to, long step, long steps, const char* speed) {
    const long filled = steps == 0 ? 0 : step * 50 / steps;
    std::string line(static_cast<std::size_t>(filled), '=');
    line.resize(50, ' ');
    std::fprintf(to, "\r  |%s| %ld/%ld - %s", line.c_str(), step, steps, speed);
    std::fflush(to);
}

// SIGTERM is taken on a thread of its own, so that it can be recorded.
void watch_term(Record& record, bool ignore) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    // Blocked before the thread starts, because a new thread inherits the mask. With SIGTERM
    // blocked in both, it stays pending until sigwait() takes it instead of killing the process.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // The thread is detached and holds a reference, so the record must outlive its use; main()
    // keeps it as a local.
    std::thread([&record, set, ignore] {
        for (;;) {
            int got = 0;
            if (sigwait(&set, &got) != 0) continue;
            record.write({{"event", "term"}, {"pid", ::getpid()}});
            // Ends the whole process from this thread, even while main() hangs. 143 is 128 + 15,
            // the shell's code for SIGTERM.
            if (!ignore) std::_Exit(143);
        }
    }).detach();
}

// An option that was not given has an empty name and passes.
bool readable(const std::string& file) { return file.empty() || std::ifstream(file).good(); }

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // Comes before the script is read, so a refused command line leaves no event in the record.
    if (int code = parse(argc, argv, o); code != 0) return code;
    const json script = read_script();
    Record record(script.value("record", std::string()));
    // Must precede the start event: a test that reads the pid there may send SIGTERM at once, and
    // it is then already being taken.
    watch_term(record, script.value("ignore_term", false));
    std::vector<std::string> args(argv, argv + argc);
    std::error_code ec;
    record.write({{"event", "start"}, {"argv", args}, {"cwd", fs::current_path(ec).string()}, {"pid", ::getpid()}});

    if (script.value("grandchild", false)) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The signal mask survives exec. Without this reset, sleep would inherit the blocked
            // SIGTERM and not end on it.
            sigset_t none;
            sigemptyset(&none);
            pthread_sigmask(SIG_SETMASK, &none, nullptr);
            ::execlp("sleep", "sleep", "600", static_cast<char*>(nullptr));
            std::_Exit(127);
        }
        record.write({{"event", "grandchild"}, {"pid", pid}});
    }
    for (const std::string* file : {&o.diffusion_model, &o.vae, &o.llm, &o.llm_vision, &o.init, &o.mask, &o.ref}) {
        if (!readable(*file)) {
            std::fprintf(stderr, "[ERROR] stable-diffusion.cpp:210  - failed to open '%s'\n", file->c_str());
            return 1;
        }
    }

    std::printf("[INFO ] stable-diffusion.cpp:150  - loading diffusion model from '%s'\n", o.diffusion_model.c_str());
    std::fflush(stdout);
    for (long got = 256; got <= 1024; got += 256) bar(stderr, got, 1024, "812.40MB/s");
    std::fputs("\n", stderr);

    // Printed ahead of the hangs and failures below, so a script can combine them.
    const long lines = script.value("lines", 0L);
    for (long i = 1; i <= lines; ++i) std::printf("log line %ld\n", i);
    std::fflush(stdout);

    if (script.value("silent", false)) {
        std::printf("[INFO ] stable-diffusion.cpp:300  - waiting for the device\n");
        // Stdout into a pipe is buffered, and after hang() nothing would flush it.
        std::fflush(stdout);
        hang();
    }
    if (script.value("oom_hang", false)) {
        // The same clock as the tests' steady clock, so they can time the watcher from here.
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        // Taken and recorded before the message is printed, so a reaction to the message can't
        // predate it.
        record.write({{"event", "marker"}, {"monotonic_ns", static_cast<long long>(now.tv_sec) * 1000000000LL + now.tv_nsec}});
        std::fprintf(stderr, "[ERROR] ggml_vulkan: vk::Device::allocateMemory: ErrorOutOfDeviceMemory\n");
        std::fflush(stderr);
        hang();
    }
    // The strongest option decides, whatever else is given: offload with tiling is level 2. With
    // "min_level" 2, plain and offload-only runs fail.
    const int level = o.auto_fit ? 3 : o.tiling ? 2 : o.offload ? 1 : 0;
    if (level < script.value("min_level", 0)) {
        std::fprintf(stderr, "[ERROR] ggml_vulkan: Device memory allocation of size 4294967296 failed.\n");
        return 1;
    }
    // Tests for presence, not value: "fail": 0 also prints the error and writes no picture, but
    // exits with 0.
    if (script.contains("fail")) {
        std::fprintf(stderr, "[ERROR] stable-diffusion.cpp:400  - generate failed\n");
        return script.value("fail", 3);
    }

    long long seed = o.seed;
    // Mixing in the pid separates processes started at the same moment. The chosen seed is printed
    // below.
    if (seed < 0) seed = static_cast<long long>(std::chrono::steady_clock::now().time_since_epoch().count() ^ ::getpid());
    std::printf("[INFO ] main.cpp:500  - generating image: 1/1 - seed %lld\n", seed);
    std::fflush(stdout);
    const long step_ms = script.value("step_ms", 0L);
    // At most eight steps are played: --steps 20 with "step_ms" 100 counts to 8/8 in about 800 ms.
    const long steps = std::min(o.steps, 8L);
    for (long step = 1; step <= steps; ++step) {
        if (step_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
        bar(stderr, step, steps, "1.25s/it");
    }
    std::fputs("\n", stderr);

    const long batch = std::max(1L, script.value("batch", 1L));
    const fs::path output = o.output;
    for (long i = 1; i <= batch; ++i) {
        fs::path file = output;
        // For out.png and a batch of 3 the files are out.png, out_2.png and out_3.png, drawn with
        // seed, seed + 1 and seed + 2.
        if (i > 1) file = output.parent_path() / (output.stem().string() + "_" + std::to_string(i) + ".png");
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << png_of(o.width, o.height, picture_key(seed + i - 1, o.prompt));
        // Covers a file that could not be opened too, since writing to such a stream fails.
        // Pictures already written stay.
        if (!out) {
            std::fprintf(stderr, "[ERROR] main.cpp:600  - save result image to '%s' failed\n", file.c_str());
            return 1;
        }
    }
    std::printf("[INFO ] main.cpp:610  - save result image to '%s'\n", o.output.c_str());
    return 0;
}
