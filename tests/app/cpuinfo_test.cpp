// Processor facts from a fixture /proc and /sys, and the graphics facts from
// a fake nvidia-smi on the PATH or, without it, from the Vulkan adapters.
#include <gtest/gtest.h>

#include "common/path_override.h"
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "app/machine/cpuinfo.h"
#include "app/lifecycle/isolation.h"

namespace qn::app {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Checks the processor and graphics readers against files written into a temporary directory that
// is deleted with its TempTree. The processor tests lay out proc and sys files below the root and
// pass that root to read_cpu_info. The graphics tests feed text or adapter lists straight to the
// parsers, or point PathOverride at the tree's bin directory before detect_gpu is called. The last
// test depends on the machine and skips where no adapter is listed.
class TempTree {
public:
    TempTree() {
        // A writable array, because mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/qn-cpu-XXXXXX";
        root_ = ::mkdtemp(pattern);
    }
    ~TempTree() { fs::remove_all(root_); }
    void put(const std::string& relative, const std::string& text) const {
        // An ofstream does not create missing directories, so the parents are made first.
        fs::create_directories((root_ / relative).parent_path());
        // The temporary stream closes at the end of the statement, so the text can be read back at
        // once. Writing to an existing file replaces its content but keeps its mode.
        std::ofstream(root_ / relative, std::ios::binary) << text;
    }
    // Logical processor `cpu` on core `core` of package 0.
    void cpu(int cpu, int core, std::optional<int> capacity = std::nullopt) const {
        const std::string base = "sys/devices/system/cpu/cpu" + std::to_string(cpu);
        put(base + "/topology/core_id", std::to_string(core) + "\n");
        put(base + "/topology/physical_package_id", "0\n");
        if (capacity) put(base + "/cpu_capacity", std::to_string(*capacity) + "\n");
    }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

std::string proc_cpuinfo(int processors, const std::string& model) {
    std::string text;
    for (int i = 0; i < processors; ++i) {
        // The clock line is what the fallback case reads: 2893.204 becomes 2893.
        text += "processor\t: " + std::to_string(i) + "\nmodel name\t: " + model + "\ncpu MHz\t\t: 2893.204\n\n";
    }
    return text;
}

TEST(CpuInfo, NameIsNormalised) {
    // The s suffix keeps the trailing NUL in the string. Tabs and the no-break space collapse with
    // the blanks around them into one space.
    EXPECT_EQ(normalise_cpu_name("  Intel(R)  Core(TM)\ti7 \u00a0 CPU\0"s), "Intel(R) Core(TM) i7 CPU");
    EXPECT_EQ(normalise_cpu_name(" \0 "s), std::nullopt);
    EXPECT_EQ(parse_cpu_list("0-3,8,10-11"), (std::vector<std::uint32_t>{0, 1, 2, 3, 8, 10, 11}));
    // A range that runs backwards voids the list; it is not read as empty.
    EXPECT_EQ(parse_cpu_list("3-1"), std::nullopt);
    EXPECT_EQ(parse_cpu_list("a"), std::nullopt);
}

TEST(CpuInfo, HybridSplitFromCoreLists) {
    TempTree tree;
    tree.put("proc/cpuinfo", proc_cpuinfo(6, "  Hybrid   Chip "));
    // Two performance cores with two threads each, two efficiency cores.
    tree.cpu(0, 0), tree.cpu(1, 0), tree.cpu(2, 4), tree.cpu(3, 4), tree.cpu(4, 8), tree.cpu(5, 9);
    tree.put("sys/devices/cpu_core/cpus", "0-3\n");
    tree.put("sys/devices/cpu_atom/cpus", "4-5\n");
    tree.put("sys/devices/system/cpu/cpu0/cpufreq/base_frequency", "2100000\n");
    tree.put("sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "4700000\n");
    auto info = read_cpu_info({tree.root(), nullptr});
    // Six processors share the core ids 0, 4, 8 and 9, which gives 4 cores. Processors 0-3 cover
    // cores 0 and 4, processors 4-5 cover 8 and 9, hence 2 and 2. The base frequency of 2100000
    // kHz becomes 2100 MHz, and the 4700000 of cpu0 does not appear in the result.
    EXPECT_EQ(info, (CpuInfo{"Hybrid Chip", 4, 6, 2100, std::nullopt, 2, 2}));
}

TEST(CpuInfo, UniformCoresAndClockFallbacks) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> files;
        std::optional<std::uint32_t> base_mhz;
    };
    // Neither case has a base_frequency file. The first takes the larger of 3600000 and 3400000
    // kHz, whichever processor has it; the second has no cpufreq files at all.
    const Case cases[] = {
        {"highest maximum frequency", {{"sys/devices/system/cpu/cpu1/cpufreq/cpuinfo_max_freq", "3600000"},
                                       {"sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq", "3400000"}}, 3600},
        {"the figure of /proc/cpuinfo", {}, 2893},
    };
    for (const auto& c : cases) {
        TempTree tree;
        tree.put("proc/cpuinfo", proc_cpuinfo(2, "Uniform"));
        // Both processors get the same capacity, so no performance and efficiency split is
        // reported.
        tree.cpu(0, 0, 1024), tree.cpu(1, 1, 1024);
        for (const auto& [path, text] : c.files) tree.put(path, text);
        auto info = read_cpu_info({tree.root(), nullptr});
        EXPECT_EQ(info.base_mhz, c.base_mhz) << c.name;
        EXPECT_EQ(info.cores, 2u) << c.name;
        EXPECT_EQ(info.threads, 2u) << c.name;
        EXPECT_FALSE(info.perf_cores) << c.name;
        EXPECT_FALSE(info.eff_cores) << c.name;
    }
}

TEST(CpuInfo, NothingReadableLeavesFieldsAbsent) {
    TempTree tree;
    // The tree is empty, so the thread count can come only from the callback, which returns 3.
    auto info = read_cpu_info({tree.root(), [] { return 3u; }});
    EXPECT_EQ(info, (CpuInfo{std::nullopt, std::nullopt, 3u, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(base::json::write(cpu_info_json(info)),
              "{\"model\":null,\"cores\":null,\"threads\":3,\"base_mhz\":null,\"max_mhz\":null,\"perf_cores\":null,"
              "\"eff_cores\":null}");
}

TEST(GpuInfo, NvidiaSmiLines) {
    struct Case {
        const char* name;
        const char* output;
        std::optional<GpuInfo> expected;
    };
    // A leading plus, blanks around the fields and a carriage return are accepted. A line whose
    // memory is not a positive number that fits is passed over, and with no line left the result
    // is empty.
    const Case cases[] = {
        {"equal memory: the later line", "8192, First\n8192, Second\n", GpuInfo{"Second", 8192, "nvidia-smi"}},
        {"largest wins", "4096, Small\r\n+12288 ,  Big  \n", GpuInfo{"Big", 12288, "nvidia-smi"}},
        {"no comma: empty name", "2048\n", GpuInfo{"", 2048, "nvidia-smi"}},
        {"not numbers or zero", "[N/A], X\n0, Y\n+, Z\n-5, W\n", std::nullopt},
        {"overflow", "99999999999999999999, X\n", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(parse_nvidia_smi(c.output), c.expected) << c.name;
}

TEST(GpuInfo, VulkanPrefersHardwareAndMarksSoftware) {
    // The hardware adapter wins with 2048 against 30000: the software flag is weighed before the
    // memory size.
    EXPECT_EQ(pick_vulkan_adapter({{"llvmpipe (LLVM 15.0.6, 256 bits)", 30000, 0x10005, true}, {"Iris", 2048, 0x8086, false}}),
              (GpuInfo{"Iris", 2048, "vulkan"}));
    EXPECT_EQ(pick_vulkan_adapter({{"llvmpipe", 30000, 0x10005, true}}), (GpuInfo{"llvmpipe", 30000, "vulkan-software"}));
    EXPECT_EQ(pick_vulkan_adapter({}), std::nullopt);
}

using qn::test_support::PathOverride;

TEST(GpuInfo, DetectFollowsAFakeNvidiaSmiOnThePath) {
    TempTree tree;
    // The script exits with 3 or 4 unless it gets exactly these two arguments, so a right answer
    // also proves the command line. The larger of its two lines, 24576, is expected.
    tree.put("bin/nvidia-smi",
             "#!/bin/sh\n[ \"$1\" = --query-gpu=memory.total,name ] || exit 3\n"
             "[ \"$2\" = --format=csv,noheader,nounits ] || exit 4\n"
             "echo '6144, NVIDIA GeForce RTX 2060'\necho '24576, NVIDIA RTX A5000'\n");
    ::chmod((tree.root() / "bin/nvidia-smi").c_str(), 0755);
    PathOverride path(tree.root() / "bin");
    EXPECT_EQ(detect_gpu(), (GpuInfo{"NVIDIA RTX A5000", 24576, "nvidia-smi"}));

    // The output is well formed and only the exit code 9 is bad. The file is overwritten in place,
    // so it stays executable.
    tree.put("bin/nvidia-smi", "#!/bin/sh\necho '8192, Broken'\nexit 9\n");
    auto fallback = detect_gpu();
    EXPECT_NE(fallback.source, "nvidia-smi") << "a failing tool counts as not answered";
}

TEST(GpuInfo, WithoutNvidiaSmiTheVulkanAdaptersAnswer) {
    TempTree tree;
    // The directory is created but left empty, so it offers no nvidia-smi.
    fs::create_directories(tree.root() / "bin");
    PathOverride path(tree.root() / "bin");
    auto adapters = list_gpu_adapters();
    auto info = detect_gpu();
    if (adapters.empty()) {
        // Checked before the skip, which leaves the test: with no adapter, detect_gpu must return
        // a default GpuInfo.
        EXPECT_EQ(info, GpuInfo{});
        GTEST_SKIP() << "no Vulkan device on this machine";
    }
    EXPECT_EQ(info, pick_vulkan_adapter(adapters).value());
    // llvmpipe is a software renderer, so its source must say so.
    if (info.name.find("llvmpipe") != std::string::npos) {
        EXPECT_EQ(info.source, "vulkan-software");
    }
}

}  // namespace
}  // namespace qn::app
