// One file of an upload job sent to a loopback storage target: a sink in a
// child process takes the PUT, counts its bytes and throws them away, so
// only the sender's memory is measured. Prints the throughput, the number of
// progress events and how far the sender's peak resident memory grew during
// the transfer (the goal is under 16 MiB for any file size). It fails only
// when the transfer fails or the sink counted other than the file's bytes,
// never on a time.
//
//   qn_upload_bench [--mib N] [--dir FOLDER]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "base/file_io.h"
#include "common/bench_files.h"
#include "fb/xfer/upload.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

using qn::bench::reset_peak;
using qn::bench::status_kib;

int listen_loopback(unsigned& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        return -1;
    }
    port = ntohs(addr.sin_port);
    return fd;
}

// The child: for each of `requests` connections, the head, then exactly
// Content-Length bytes thrown away, then "200". Exit status 0 when every
// request's count was `expected[k]`.
[[noreturn]] void run_sink(int listener, const std::vector<std::uint64_t>& expected) {
    std::vector<char> buffer(1 << 20);
    for (std::uint64_t want : expected) {
        const int c = ::accept(listener, nullptr, nullptr);
        if (c < 0) ::_exit(3);
        std::string head;
        std::uint64_t body = 0;
        for (;;) {
            const ssize_t n = ::recv(c, buffer.data(), buffer.size(), 0);
            if (n <= 0) ::_exit(4);
            head.append(buffer.data(), static_cast<std::size_t>(n));
            if (const auto end = head.find("\r\n\r\n"); end != std::string::npos) {
                body = head.size() - end - 4;
                break;
            }
        }
        std::string lower = head;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const auto at = lower.find("content-length:");
        const std::uint64_t length = at == std::string::npos ? 0 : std::strtoull(lower.c_str() + at + 15, nullptr, 10);
        while (body < length) {
            const ssize_t n = ::recv(c, buffer.data(), buffer.size(), 0);
            if (n <= 0) ::_exit(5);
            body += static_cast<std::uint64_t>(n);
        }
        const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        static_cast<void>(::send(c, reply, sizeof reply - 1, 0));
        ::close(c);
        if (body != want) ::_exit(6);
    }
    ::_exit(0);
}

bool write_file(const fs::path& path, std::uint64_t bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::mt19937_64 gen(42);
    std::vector<std::uint64_t> block((1 << 20) / sizeof(std::uint64_t));
    for (std::uint64_t left = bytes; left > 0;) {
        for (auto& word : block) word = gen();
        const std::uint64_t n = std::min<std::uint64_t>(left, 1 << 20);
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        left -= n;
    }
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    std::uint64_t mib = 1024;
    fs::path dir = fs::temp_directory_path();
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--mib") == 0) {
            mib = std::strtoull(argv[i + 1], nullptr, 10);
        } else if (std::strcmp(argv[i], "--dir") == 0) {
            dir = argv[i + 1];
        }
    }
    if (mib == 0) {
        std::fprintf(stderr, "usage: qn_upload_bench [--mib N] [--dir FOLDER]\n");
        return 2;
    }
    const fs::path folder = dir / ("qn-upload-bench-" + std::to_string(qn::base::file_io::process_id()));
    std::error_code ec;
    fs::create_directories(folder, ec);
    const std::uint64_t size = mib << 20;
    const fs::path big = folder / "clip.mp4";
    const fs::path small = folder / "warm.bin";
    if (!write_file(big, size) || !write_file(small, 1000)) {
        std::fprintf(stderr, "cannot write the files in %s\n", folder.c_str());
        fs::remove_all(folder, ec);
        return 1;
    }

    unsigned port = 0;
    const int listener = listen_loopback(port);
    if (listener < 0) {
        std::fprintf(stderr, "cannot listen on loopback\n");
        fs::remove_all(folder, ec);
        return 1;
    }
    const pid_t sink = ::fork();
    if (sink == 0) run_sink(listener, {1000, size});
    ::close(listener);

    const auto send = [&](const fs::path& path, std::uint64_t bytes, std::size_t& events) {
        qn::fb::UpSrc file;
        file.path = path.string();
        file.size = bytes;
        qn::fb::UpFile target;
        target.file_id = 1;
        target.url = "http://127.0.0.1:" + std::to_string(port) + "/bucket/clip?X-Sig=bench";
        qn::fb::UpTransfer job;
        job.job = "bench";
        job.total = bytes;
        job.local_service = true;
        job.emit = [&events](std::string_view, qn::base::json::Value) { ++events; };
        return qn::fb::upload_one_file(job, file, target);
    };

    // The first request builds the shared client; it is not measured.
    std::size_t events = 0;
    auto warm = send(small, 1000, events);
    reset_peak();
    const long before = status_kib("VmRSS");
    events = 0;
    const auto began = Clock::now();
    auto sent = send(big, size, events);
    const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
    const long peak = status_kib("VmHWM");

    int status = 0;
    ::waitpid(sink, &status, 0);
    fs::remove_all(folder, ec);
    if (!warm || !sent) {
        std::fprintf(stderr, "upload failed: %s\n",
                     qn::fb::xfer_error_code(!warm ? warm.error() : sent.error()).c_str());
        return 1;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "the sink did not count the file's bytes (status %d)\n", status);
        return 1;
    }
    std::printf("upload of %llu MiB: %.2f s, %.1f MiB/s, %zu progress events, peak memory growth %.2f MiB\n",
                static_cast<unsigned long long>(mib), seconds, static_cast<double>(mib) / seconds, events,
                static_cast<double>(peak - before) / 1024.0);
    return 0;
}
