# make run: install what is missing, build, start the program.
# make test: install, build, run every native, interface and end-to-end test.
BUILD ?= build
JOBS ?= $(shell nproc)
PROGRAM := $(BUILD)/QN Veduzade

.PHONY: run test deps build check-layering test-native test-ui test-e2e

deps:
	@scripts/install-deps

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	"./$(PROGRAM)"

check-layering:
	@scripts/check-layering

test-native: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

test-ui: deps
	npm --prefix ui test

test-e2e: build
	scripts/run-e2e "$(PROGRAM)"

test: check-layering test-native test-ui test-e2e
