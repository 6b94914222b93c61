# The two commands a user needs: `make run` and `make test`. Each begins by
# making sure what it needs is installed (.ci/deps): `make run` what building
# and running need (`make deps`), `make test` that and the test packages,
# `make bench` that, SQLite, LMDB and strace (BENCH_SIZES=10000,267000 chooses
# bench_goals' sizes). `make install PREFIX=/usr/local` installs the release
# build (programs in bin/, man pages in share/man/man1/).

BUILD    ?= build
PREFIX   ?= /usr/local
JOBS     ?= $(shell nproc 2>/dev/null || echo 2)
GEN      := $(shell command -v ninja >/dev/null 2>&1 && echo -G Ninja)

.PHONY: all deps build test debug run bench install clean

all: build

deps:
	@bash .ci/deps build

# Release build of the program and its tools.
build: deps
	@cmake -S . -B $(BUILD)/release $(GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DJEV_TESTS=OFF >/dev/null
	@cmake --build $(BUILD)/release -j $(JOBS)

# Every test, built with AddressSanitizer and UndefinedBehaviorSanitizer.
test:
	@bash .ci/deps test
	@cmake -S . -B $(BUILD)/asan $(GEN) -DCMAKE_BUILD_TYPE=Debug -DJEV_SANITIZE=ON >/dev/null
	@cmake --build $(BUILD)/asan -j $(JOBS)
	@cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --output-on-failure -j $(JOBS)

# Every test in a build that checks itself: Debug (asserts on), without the
# sanitizers (make test runs those; without them the checks below cost less),
# and the database checker run after every committed unit (JEV_CHECK_UNITS):
# a unit that leaves a broken invariant aborts with the checker's faults.
debug:
	@bash .ci/deps test
	@cmake -S . -B $(BUILD)/debug $(GEN) -DCMAKE_BUILD_TYPE=Debug -DJEV_CHECK_UNITS=ON >/dev/null
	@cmake --build $(BUILD)/debug -j $(JOBS)
	@cd $(BUILD)/debug && ctest --output-on-failure -j $(JOBS)

# The program on the demo database demo/DEMO, created and filled on first run
# by scripts/make-demo.
run: build
	@if [ -x $(BUILD)/release/jev ]; then \
	  bash scripts/make-demo $(BUILD)/release && cd demo && ../$(BUILD)/release/jev DEMO; \
	else echo "the jev program is not built yet"; fi

bench:
	@bash .ci/deps bench
	@cmake -S . -B $(BUILD)/bench $(GEN) -DCMAKE_BUILD_TYPE=Release -DJEV_TESTS=OFF -DJEV_BENCH=ON >/dev/null
	@cmake --build $(BUILD)/bench -j $(JOBS)
	@for b in $(BUILD)/bench/bench/bench_*; do [ -x "$$b" ] && "$$b"; done; true

install: build
	@cmake --install $(BUILD)/release --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD)
