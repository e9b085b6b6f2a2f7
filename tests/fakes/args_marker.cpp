// A stand-in for a new version of the program in the updater's end-to-end
// test: writes its arguments, NUL-separated like /proc/PID/cmdline, into the
// file QN_MARKER_FILE names, and ends with code 0.
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
    const char* marker = std::getenv("QN_MARKER_FILE");
    if (marker == nullptr) return 2;
    std::FILE* out = std::fopen(marker, "wb");
    if (out == nullptr) return 3;
    for (int i = 0; i < argc; ++i) std::fwrite(argv[i], 1, std::strlen(argv[i]) + 1, out);
    std::fclose(out);
    return 0;
}
