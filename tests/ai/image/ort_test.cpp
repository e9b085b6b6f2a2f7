// Loading the runtime out of the model folders, and sessions on the real
// library with generated models.
#include <sched.h>

#include <fstream>
#include <map>

#include "ai/image/image_fixture.h"
#include "ai/image/neuro_adapter.h"

namespace qn::ai {
namespace {

using namespace testing;

// Exercises the ONNX Runtime library from its file header up to finished runs. The header table
// works on plain strings; the loading tests install generated models under a temporary ImageRoot,
// call ort_load_runtime and look in /proc/self/maps for what was really mapped. The session tests
// pass that runtime on to ort_session, so a runtime has to be loaded before each of them can
// start. The last test needs no library: it feeds made-up adapter lists to choose_neuro_adapter
// and compares the index it returns.
bool mapped_in_process(const fs::path& file) {
    std::ifstream maps("/proc/self/maps");
    // Each file-backed mapping ends its line with the path, so a substring search is enough. The
    // path has to be spelled as the kernel reports it, and a longer path that contains this one
    // would match too.
    for (std::string line; std::getline(maps, line);) {
        if (line.find(file.string()) != std::string::npos) return true;
    }
    return false;
}

// 64 bytes is the size of a 64-bit ELF header; a shorter file gives just the bytes it has.
std::string head_of(const fs::path& file) { return qn::testing::read_file(file).substr(0, 64); }

// A 64-byte ELF header of the given class, type and machine, little-endian.
std::string elf_header(char elf_class, std::uint16_t type, std::uint16_t machine) {
    // Every field not set below stays zero.
    std::string h(64, '\0');
    // The literal is in two pieces because E is a hex digit: written as one, the escape would run
    // on into it.
    h.replace(0, 4, "\x7f" "ELF");
    h[4] = elf_class;
    // Marks the data as little-endian, which is why the low byte of each field below comes first.
    h[5] = 1;
    h[6] = 1;
    // Only the low byte is written, enough for the types used here, 2 (executable) and 3 (shared
    // object).
    h[16] = static_cast<char>(type & 0xff);
    // Machine 183 is 0xB7, so byte 18 becomes 0xB7 and byte 19 stays 0.
    h[18] = static_cast<char>(machine & 0xff);
    h[19] = static_cast<char>(machine >> 8);
    return h;
}

// The expected texts also fix the order of the checks: first the magic, then whether it is a
// shared library, then the processor. An executable for the right machine (type 2, machine 62) is
// therefore reported as not shared, and a shared library for machine 183 by its processor.
TEST(RuntimeHeader, OnlyASixtyFourBitSharedLibraryOfThisProcessorPasses) {
    const auto files = runtime_files();
    const std::string reinstall = "Удалите модель и поставьте заново — Настройки → ИИ → Модели";
    const std::string not_library = "libonnxruntime.so.1 — не библиотека (начинается с ";
    const std::string unzipped = ", а должен с ELF). Похоже, это нераспакованный архив: удалите модель и поставьте "
                                 "заново — Настройки → ИИ → Модели";
    const std::string not_shared = "libonnxruntime.so.1 — не разделяемая библиотека ELF. " + reinstall;
    // A lone 0x7f byte is reported as empty, like no bytes at all. The quoted beginning is made
    // printable: a newline appears as \n and the stray byte 0xff as U+FFFD. Six bytes with the
    // right magic are too few for a header and count as not shared. The PK case passes its length
    // because it ends in a NUL.
    const std::pair<std::string, std::string> cases[] = {
        {"", "libonnxruntime.so.1 пуст"},
        {"\x7f", "libonnxruntime.so.1 пуст"},
        {std::string("PK\x03\x04\x14\0", 6), not_library + "\"PK\"" + unzipped},
        {"MZ\x90", not_library + "\"MZ\"" + unzipped},
        {"\n\xff", not_library + "\"\\n\xef\xbf\xbd\"" + unzipped},
        {"\x7f" "ELF\x02\x01", not_shared},
        {elf_header(2, 2, 62), not_shared},
        {elf_header(2, 3, 183), "libonnxruntime.so.1 собрана для другого процессора (AArch64), а нужна для x86-64. " + reinstall},
        {elf_header(1, 3, 3), "libonnxruntime.so.1 собрана для другого процессора (x86, 32 бита), а нужна для x86-64. " + reinstall},
        {head_of(files.arm64), "libonnxruntime.so.1 собрана для другого процессора (AArch64), а нужна для x86-64. " + reinstall},
        {head_of(files.x64), ""},
    };
    for (const auto& [head, want] : cases) {
        const auto checked = check_runtime_header(head);
        // An accepted header becomes an empty string, so one comparison covers both outcomes. The
        // first eight bytes are printed in escaped form to name the failing case.
        EXPECT_EQ(checked ? std::string() : checked.error().message, want) << ::testing::PrintToString(head.substr(0, 8));
    }
}

// Each case puts one file where the model's runtime library belongs: only
// the real one is loaded, and a file that fails its check is never mapped.
TEST(RuntimeLoading, TheModelFolderGivesTheRealLibraryAndNothingElseIsLoaded) {
    const auto files = runtime_files();
    ImageRoot root;
    const fs::path scratch = root.dir.path() / "scratch";
    fs::create_directories(scratch);
    // The temporary stream is closed at the end of its statement, so the bytes are on disk before
    // the path is returned.
    auto file_with = [&](const std::string& name, const std::string& bytes) {
        const fs::path file = scratch / name;
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    };
    struct Case {
        std::string id;
        // Without a value the model is installed with no library file at all.
        std::optional<fs::path> library;
        std::string error;  // empty: loaded
    };
    // The real library stands last, so the refused files are tried before this test has loaded any
    // runtime.
    const Case cases[] = {
        {"none", std::nullopt, std::string(kRuntimeMissingText)},
        {"zip", file_with("zip", std::string("PK\x03\x04", 4) + std::string(60, 'z')),
         "libonnxruntime.so.1 — не библиотека (начинается с \"PK\", а должен с ELF). Похоже, это нераспакованный "
         "архив: удалите модель и поставьте заново — Настройки → ИИ → Модели"},
        {"one-byte", file_with("one", "\x7f"), "libonnxruntime.so.1 пуст"},
        {"arm64", files.arm64,
         "libonnxruntime.so.1 собрана для другого процессора (AArch64), а нужна для x86-64. Удалите модель и "
         "поставьте заново — Настройки → ИИ → Модели"},
        {"real", files.x64, ""},
    };
    for (const auto& c : cases) {
        // Alone in the catalogue, so that no other model's library is found.
        ImageRoot alone;
        alone.install_files(c.id, "upscale-x4", c.library);
        auto runtime = ort_load_runtime(alone.files(), c.id);
        EXPECT_EQ(runtime ? std::string() : runtime.error().message, c.error) << c.id;
        if (c.library) {
            // Checked in both directions: a refused file must be absent from the process's
            // mappings, and the accepted one must be mapped from this model's own folder.
            EXPECT_EQ(mapped_in_process(alone.folder(c.id) / kRuntimeFile), c.error.empty()) << c.id;
        }
        if (runtime) {
            // Tied to the library the fixture supplies; replacing that library with another
            // release means changing this text.
            EXPECT_EQ((*runtime)->version(), "1.30.0");
        }
    }
}

// The refusal has to be checked before "lender" is installed, since from then on "bare" finds a
// library and loads.
TEST(RuntimeLoading, AnotherWhollyInstalledModelCanLendItsLibraryButAPartialOneCannot) {
    ImageRoot root;
    root.install_files("bare", "matte-sigmoid", std::nullopt);
    root.install_files("partial", "", runtime_files().x64);
    // Works on a copy of the catalogue entry and adds it back with one more asset. The library in
    // this folder is the real one, so only the absent asset keeps it from being lent.
    auto entry = *models::model_entry("partial");
    entry.assets.push_back(model_asset());  // listed, not on disk
    root.add(entry);
    EXPECT_EQ(ort_load_runtime(root.files(), "bare").error().message, kRuntimeMissingText);

    root.install("lender", "upscale-x4");
    auto runtime = ort_load_runtime(root.files(), "bare");
    ASSERT_TRUE(runtime) << runtime.error().message;
    // Loaded once for the process: a second task gets the same runtime.
    EXPECT_EQ(ort_load_runtime(root.files(), "lender").value(), *runtime);
}

TEST(Sessions, GeneratedModelsRunOnTheProcessorWithTheirDeclaredInputsAndOutputs) {
    ImageRoot root;
    root.install("up", "upscale-x4");
    root.install("t64", "upscale-x4-t64");
    auto runtime = ort_load_runtime(root.files(), "up");
    ASSERT_TRUE(runtime) << runtime.error().message;

    auto session = ort_session(*runtime, root.folder("up"), "esrgan");
    ASSERT_TRUE(session) << session.error().message;
    EXPECT_EQ(session->device, "процессор");
    ASSERT_EQ(session->session.inputs().size(), 1u);
    const auto& input = session->session.inputs().front();
    EXPECT_EQ(input.name, "image");
    EXPECT_TRUE(input.tensor);
    // 1 is ONNX's code for 32-bit float.
    EXPECT_EQ(input.element_type, 1);
    // Batch and channels are fixed; -1 marks a height and width that the caller may choose.
    EXPECT_EQ(input.dims, (std::vector<std::int64_t>{1, 3, -1, -1}));
    EXPECT_EQ(session->session.output_names(), std::vector<std::string>{"big"});

    // Three channels of 2 rows by 3 columns, 18 values, each equal to its own index, so a value in
    // the output tells which source pixel it came from.
    std::vector<float> data(3 * 2 * 3);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<float>(i);
    const std::array<std::int64_t, 4> shape{1, 3, 2, 3};
    auto outputs = session->session.run("image", shape, data, {"big"});
    ASSERT_TRUE(outputs) << outputs.error().text;
    auto big = outputs->floats(0);
    ASSERT_TRUE(big) << big.error().message;
    EXPECT_EQ(big->dims, (std::vector<std::int64_t>{1, 3, 8, 12}));
    ASSERT_EQ(big->values.size(), 3u * 8 * 12);
    // Planes follow one another, 8 * 12 = 96 values each in the output and 2 * 3 = 6 in the input.
    // The index 2 * 96 + 7 * 12 + 11 = 287 is the very last output value, and 2 * 6 + 1 * 3 + 2 =
    // 17 the last input value.
    EXPECT_EQ(big->values[2 * 96 + 7 * 12 + 11], data[2 * 6 + 1 * 3 + 2]);  // B at (11, 7) is B at (2, 1)

    const std::array<std::int64_t, 4> wrong{1, 3, 5, 5};
    auto refused = session->session.run("image", wrong, data, {"big"});
    ASSERT_FALSE(refused);
    EXPECT_TRUE(refused.error().tensor) << refused.error().text;  // 18 values cannot be 75

    auto fixed = ort_session(*runtime, root.folder("t64"), "esrgan");
    ASSERT_TRUE(fixed) << fixed.error().message;
    // The same kind of model exported with a fixed side reports 64 where the first reported -1.
    EXPECT_EQ(fixed->session.inputs().front().dims, (std::vector<std::int64_t>{1, 3, 64, 64}));
}

// The threads of the processors a task has, by id.
std::map<pid_t, cpu_set_t> thread_processors() {
    // Keyed by thread id so that two snapshots can be compared to find the threads started in
    // between.
    std::map<pid_t, cpu_set_t> out;
    for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
        const pid_t tid = std::stoi(entry.path().filename().string());
        cpu_set_t set;
        // A thread that ends between the listing and this call makes it fail and is left out.
        if (sched_getaffinity(tid, sizeof set, &set) == 0) out[tid] = set;
    }
    return out;
}

// Left to itself the runtime makes a thread for every core of the machine
// and binds each to its core, whatever processors the process may use.
TEST(Sessions, TheirThreadsKeepToTheProcessorsTheCallerMayUse) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    if (CPU_COUNT(&allowed) < 2) GTEST_SKIP() << "one processor: nothing to keep to";
    cpu_set_t one;
    CPU_ZERO(&one);
    // Takes the lowest-numbered processor the thread may use; processor 0 need not be among them.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    ImageRoot root;
    root.install("up", "upscale-x4");
    auto runtime = ort_load_runtime(root.files(), "up");
    ASSERT_TRUE(runtime) << runtime.error().message;
    // Taken after the library is loaded and before the session exists, so the threads seen later
    // but not here are those started while the session was built and run.
    const auto before = thread_processors();
    // Id 0 means the calling thread alone. Its set must be narrowed before ort_session is called,
    // as that is when the caller's processors have to be respected.
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    {
        auto session = ort_session(*runtime, root.folder("up"), "esrgan");
        ASSERT_TRUE(session) << session.error().message;
        std::vector<float> data(3 * 16 * 16, 0.5f);
        const std::array<std::int64_t, 4> shape{1, 3, 16, 16};
        ASSERT_TRUE(session->session.run("image", shape, data, {"big"}));
        // Read while the session is still alive, because its threads may end with it.
        for (const auto& [tid, set] : thread_processors()) {
            if (before.contains(tid)) continue;
            cpu_set_t outside;
            // Together with the next line this gives the processors in set but not in one. With
            // set {0, 2} and one {0}, XOR gives {2}, AND with set keeps {2}, and the count of 1
            // fails the test.
            CPU_XOR(&outside, &set, &one);
            CPU_AND(&outside, &outside, &set);
            EXPECT_EQ(CPU_COUNT(&outside), 0) << "thread " << tid << " may run on processors the caller may not use";
        }
    }
    // Later tests in this process get the thread's original processors back.
    sched_setaffinity(0, sizeof allowed, &allowed);
}

TEST(Sessions, AMissingModelFileFailsWithTheCommonText) {
    ImageRoot root;
    root.install("up", "upscale-x4");
    auto runtime = ort_load_runtime(root.files(), "up");
    ASSERT_TRUE(runtime) << runtime.error().message;
    // Removed only after the runtime has loaded from the same folder, so the failure comes from
    // building the session. The end of the expected message is the library's own text and includes
    // the full path.
    fs::remove(root.folder("up") / "model.onnx");
    auto session = ort_session(*runtime, root.folder("up"), "esrgan");
    ASSERT_FALSE(session);
    EXPECT_EQ(session.error().message,
              "Модель не запустилась. Попробуйте ещё раз; если повторяется — переустановите модель (Настройки → ИИ → "
              "Модели). Техническая причина: File at `" + (root.folder("up") / "model.onnx").string() +
                  "` does not exist");
}

// The label says where the session really runs: a provider the runtime
// lists but that does not attach leaves the session on the processor.
TEST(Sessions, TheDeviceLabelFollowsWhetherTheGraphicsProviderAttached) {
    ImageRoot root;
    root.install("up", "upscale-x4");
    auto runtime = ort_load_runtime(root.files(), "up");
    ASSERT_TRUE(runtime) << runtime.error().message;
    int attached = 0;
    // Builds a provider whose attach step merely counts its calls and succeeds or fails as told;
    // no graphics device is needed.
    auto provider = [&](std::string name, bool works) {
        return GpuProvider{std::move(name), [&attached, works](ort_c::OrtSessionOptions*, std::optional<std::size_t>)
                                                -> base::Result<void> {
                               ++attached;
                               if (!works) return base::fail("no device");
                               return {};
                           }};
    };
    // The processor provider's name serves as one the library does list, so the attach step runs,
    // and its outcome alone decides the label. A name the library does not list must leave the
    // count at 0.
    const struct {
        GpuProvider gpu;
        std::string_view device;
        int attached;
    } cases[] = {
        {provider("CPUExecutionProvider", true), kGpuLabel, 1},
        {provider("CPUExecutionProvider", false), kProcessorLabel, 1},
        {provider("DmlExecutionProvider", true), kProcessorLabel, 0},  // not in this library
    };
    for (const auto& c : cases) {
        // The counter is shared by all the providers, so it starts afresh for each case.
        attached = 0;
        auto session = ort_session(*runtime, root.folder("up"), "esrgan", {}, &c.gpu);
        ASSERT_TRUE(session) << session.error().message;
        EXPECT_EQ(session->device, c.device) << c.gpu.name;
        EXPECT_EQ(attached, c.attached) << c.gpu.name;
    }
    // This build's own provider: the library offers no DirectML.
    auto own = ort_session(*runtime, root.folder("up"), "esrgan");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->device, kProcessorLabel);
}

// The defaults describe an adapter that may be chosen; a case overrides just the property that
// should rule it out.
platform::GpuAdapter adapter(std::string name, bool software = false, std::uint64_t vram = 4096,
                             std::uint32_t vendor = 0x10DE) {
    return platform::GpuAdapter{std::move(name), vram, vendor, software};
}

TEST(NeuroAdapter, TheAvoidedAdapterIsPassedOverByItsWholeNameInAnyCase) {
    // The expected results are positions in these lists. Avoiding "GPU A" gives 1 here and 0 in
    // the reordered list below, which shows that the position follows the list as given.
    const std::vector<platform::GpuAdapter> abc = {adapter("GPU A"), adapter("GPU B"), adapter("GPU C", true)};
    const std::vector<platform::GpuAdapter> bac = {adapter("GPU B"), adapter("GPU A"), adapter("GPU C", true)};
    const std::vector<platform::GpuAdapter> only_a = {adapter("GPU A"), adapter("Soft", true)};
    const std::vector<platform::GpuAdapter> poor = {adapter("GPU A"), adapter("No memory", false, 0),
                                                    adapter("Unknown", false, 4096, 0x1234), adapter("Intel", false, 512, 0x8086)};
    using A = std::optional<std::string>;
    // A usable env takes precedence over engine as the name to avoid. A name that matches no
    // adapter still leads to a choice, the first eligible one at 0, whereas no name at all gives
    // no choice.
    const struct {
        A env, engine, failed;
        std::vector<platform::GpuAdapter> adapters;
        std::optional<std::size_t> chosen;
    } cases[] = {
        {A{}, A{"GPU A"}, A{}, abc, 1},
        {A{}, A{"GPU A"}, A{}, bac, 0},
        {A{}, A{"  gpu a "}, A{}, abc, 1},            // case and blanks do not matter
        {A{}, A{"GPU"}, A{}, abc, 0},                 // a part of a name matches nothing
        {A{"GPU B"}, A{"GPU A"}, A{}, abc, 0},        // the variable wins
        {A{"   "}, A{"GPU A"}, A{}, abc, 1},          // a blank variable does not
        {A{"\xff"}, A{"GPU A"}, A{}, abc, 1},         // nor one that is not UTF-8
        {A{}, A{}, A{}, abc, std::nullopt},           // nothing to avoid
        {A{}, A{"GPU A"}, A{}, only_a, std::nullopt}, // the one hardware adapter is the avoided one
        {A{}, A{"GPU A"}, A{"GPU A"}, abc, std::nullopt},  // avoiding failed already
        {A{}, A{" GPU A"}, A{"GPU A"}, abc, 1},            // only the same text counts as failed
        {A{}, A{"GPU A"}, A{}, poor, 3},              // no memory or an unknown vendor never, but they count
    };
    for (const auto& c : cases) {
        int listed = 0;
        // The list is handed over as a function, which lets the test count whether it was asked
        // for.
        NeuroChoice choice{c.env, c.engine, c.failed, [&] {
                               ++listed;
                               return c.adapters;
                           }};
        EXPECT_EQ(choose_neuro_adapter(choice), c.chosen)
            << c.env.value_or("-") << " / " << c.engine.value_or("-") << " / " << c.failed.value_or("-");
        // Compares the raw texts, so " GPU A" against "GPU A" does not count as the same failure
        // and the list is read.
        if (c.failed && c.engine == c.failed) {
            EXPECT_EQ(listed, 0);  // the list is not even read
        }
    }
}

}  // namespace
}  // namespace qn::ai
