# The two commands a user needs: `make run` and `make test`. Both begin with
# `make deps`, which installs the Debian packages the build needs.

BUILD    ?= build
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
GEN      := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

.PHONY: all deps build test run bench clean

all: build

deps:
	@bash .ci/deps

# Release build of the program and its tools.
build: deps
	@cmake -S . -B $(BUILD)/release $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJEV_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/release -j $(JOBS)

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test: deps
	@cmake -S . -B $(BUILD)/asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DJEV_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)
	@cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# The program on the demo database demo/DEMO, created and filled on first run.
run: build
	@if [ -x $(BUILD)/release/jev ]; then \
	  bash .ci/demo $(BUILD)/release && cd demo && ../$(BUILD)/release/jev DEMO; \
	else echo "the jev program is not built yet"; fi

bench: deps
	@cmake -S . -B $(BUILD)/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DJEV_TESTS=OFF -DJEV_BENCH=ON >/dev/null
	@cmake --build $(BUILD)/bench -j $(JOBS)
	@for b in $(BUILD)/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD)
