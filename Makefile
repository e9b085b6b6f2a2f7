# make run: install what is missing, build, start the program.
# make test: install, build, run every native, interface and end-to-end test.
BUILD ?= build
JOBS ?= $(shell nproc)
PROGRAM := $(BUILD)/QN Veduzade

FUZZ_BUILD ?= $(BUILD)-fuzz
FUZZ_SECONDS ?= 12
FRAME_FUZZ_SECONDS ?= $(FUZZ_SECONDS)
LONG_FUZZ_SECONDS ?= 600
LONG_FRAME_FUZZ_SECONDS ?= $(LONG_FUZZ_SECONDS)
# Each property of the interface's fuzz files, in milliseconds: 1 s in make test, this in make fuzz.
LONG_UI_FUZZ_MS ?= 60000

.PHONY: run test deps build check-layering test-native check-sanitize test-fuzz test-ui test-e2e bench bench-native bench-ui bench-e2e bench-stand fuzz fuzz-ui \
        test-asan test-tsan

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	"./$(PROGRAM)"

check-layering: deps
	@scripts/check-layering

# Every native test, and each benchmark at its smoke size; the full-size benchmarks are for make bench.
test-native: build
	@# The tests' own keyring first, so that no test's WebKit or program starts a desktop's one on the bus.
	@if [ -n "$${DBUS_SESSION_BUS_ADDRESS:-}" ]; then scripts/start-keyring || true; fi
	@# Four tests per core: most wait on a child, a socket or a timer; the ones that keep a core busy
	@# declare it (tests/test_weights.cmake, tests/bench.cmake).
	ctest --test-dir $(BUILD) --output-on-failure -j $$(( $(JOBS) * 4 )) -LE bench

# The benchmarks at full size, one at a time on the machine, their figures printed: the native programs,
# the interface's benchmark files and the end-to-end benchmark scripts.
bench: bench-native bench-ui bench-e2e

bench-native: build
	ctest --test-dir $(BUILD) -L bench --output-on-failure -V -j 1

bench-ui: deps
	npm --prefix ui run bench

bench-e2e: build
	scripts/run-e2e --bench "$(PROGRAM)"

# One plan of the interface's benchmark harness on a stand: make bench-stand PLAN=all MEDIA=<folder>;
# the files stay in BENCH_OUT. scripts/bench-media makes the samples.
PLAN ?= all
MEDIA ?=
BENCH_OUT ?= $(BUILD)/bench-stand
bench-stand: build
	scripts/bench-stand "$(PROGRAM)" "$(PLAN)" "$(BENCH_OUT)" $(MEDIA)

# The export-record readers and the compiled-frame decoder under libFuzzer and the sanitizers, for a fixed
# time, from the seeds into a working corpus of its own: a short run in make test, a long one in make fuzz
# (LONG_FUZZ_SECONDS each); make fuzz also runs the interface's fuzz files for LONG_UI_FUZZ_MS a property.
fuzz: FUZZ_SECONDS = $(LONG_FUZZ_SECONDS)
fuzz: FRAME_FUZZ_SECONDS = $(LONG_FRAME_FUZZ_SECONDS)
fuzz: test-fuzz fuzz-ui

fuzz-ui: deps
	cd ui && QN_EXPR_FUZZ_MS=$(LONG_UI_FUZZ_MS) QN_MONTAGE_FUZZ_MS=$(LONG_UI_FUZZ_MS) npx vitest run fuzz.test

test-fuzz: deps
	@cmake -S tests/media/fuzz -B $(FUZZ_BUILD) -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS)
	@mkdir -p $(FUZZ_BUILD)/corpus
	$(FUZZ_BUILD)/qn_records_fuzz -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
	  $(FUZZ_BUILD)/corpus tests/media/fuzz/seeds
	@cmake -S tests/qn-render/fuzz -B $(FUZZ_BUILD)/frame -G Ninja -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
	@cmake --build $(FUZZ_BUILD)/frame -j $(JOBS)
	@mkdir -p $(FUZZ_BUILD)/frame-corpus
	$(FUZZ_BUILD)/frame/qn_frame_fuzz -max_total_time=$(FRAME_FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048 \
	  -print_final_stats=1 $(FUZZ_BUILD)/frame-corpus tests/qn-render/fixtures

test-ui: deps
	npm --prefix ui test

test-e2e: build
	scripts/run-e2e "$(PROGRAM)"

# The program and its tests under the address and undefined-behaviour
# sanitizers, or under the thread sanitizer, each in its own build folder:
# the native tests, then the end-to-end tests against that build's program.
# Any sanitizer report fails the run (scripts/run-sanitized). Too slow for
# make test; E2E_FILES=a.test.js,… runs only those end-to-end files.
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
E2E_FILES ?=

test-asan: deps
	@cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQN_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN_BUILD) -j $(JOBS)
	@if [ -n "$${DBUS_SESSION_BUS_ADDRESS:-}" ]; then scripts/start-keyring || true; fi
	scripts/run-sanitized address ctest --test-dir $(ASAN_BUILD) --output-on-failure -j $(JOBS) -LE bench
	scripts/run-sanitized address scripts/run-e2e "$(ASAN_BUILD)/QN Veduzade" $(subst $(comma), ,$(E2E_FILES))

test-tsan: deps
	@cmake -S . -B $(TSAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQN_SANITIZE=thread >/dev/null
	@cmake --build $(TSAN_BUILD) -j $(JOBS)
	@if [ -n "$${DBUS_SESSION_BUS_ADDRESS:-}" ]; then scripts/start-keyring || true; fi
	scripts/run-sanitized thread ctest --test-dir $(TSAN_BUILD) --output-on-failure -j $(JOBS) -LE bench
	scripts/run-sanitized thread scripts/run-e2e "$(TSAN_BUILD)/QN Veduzade" $(subst $(comma), ,$(E2E_FILES))

comma := ,

# Part of the address-sanitizer build on every make test, so that code only a
# sanitizer build compiles cannot break unseen: each source that asks which
# sanitizer it is built with, and the base library with its tests, run under
# the sanitizer (see cmake/sanitize.cmake). Unoptimised, in a folder of its
# own, since it only has to compile and run them.
ASAN_CHECK_BUILD ?= $(BUILD)-asan-check
check-sanitize: deps
	@cmake -S . -B $(ASAN_CHECK_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug "-DCMAKE_CXX_FLAGS_DEBUG=-O0 -g1" \
	  -DQN_TEST_OPTIMIZE=-O0 -DQN_SANITIZE=address,undefined >/dev/null
	@cmake --build $(ASAN_CHECK_BUILD) -j $(JOBS) --target qn_sanitize_check
	scripts/run-sanitized address ctest --test-dir $(ASAN_CHECK_BUILD) --output-on-failure -j $(JOBS) -R '^base\.'

test: check-layering test-native check-sanitize test-fuzz test-ui test-e2e
