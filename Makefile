# The two commands of the README: `make demo` and `make test`.
BUILD   ?= build
PREFIX  ?= /usr/local
JOBS    ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

# ctest's parallel level: three tests per job. The tests nearly all wait
# (paced lines, the program's own time-outs, rz and tmux, ser2net and cupsd):
# the rz runs against the sender take 0.4 s of CPU in 39 s and 1.7 s in 73 s,
# so the core count alone leaves the cores idle. On two cores, loaded, -j6
# passes in about half the time of -j2.
TEST_JOBS ?= $(shell echo $$((3 * $(JOBS))))

FUZZ_TIME ?= 600
FUZZ_SMOKE_TIME ?= 15

.PHONY: all build configure test check check-layers check-format unit-test sanitize-test tsan-test fuzz fuzz-smoke \
        bench demo install package package-check deps clean

all: build

deps:
	@scripts/deps.sh

$(BUILD)/build.ninja:
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DORDERKIT_WERROR=ON -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# Every test: the layer and format checks, the normal build, its Debian
# package checked by lintian, the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer, the test programs that start threads under
# ThreadSanitizer, and a short run of each fuzz target.
test: deps
	$(MAKE) check-layers
	$(MAKE) check-format
	$(MAKE) unit-test
	$(MAKE) package-check
	$(MAKE) sanitize-test
	$(MAKE) tsan-test
	$(MAKE) fuzz-smoke

# The C++ sources against .clang-format (a dry run: it changes nothing).
check-format:
	scripts/check_format.sh

# Every #include and module dependency against the layers of docs/ARCHITECTURE.md.
check-layers:
	scripts/check_layers.sh

unit-test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS)

# The quick loop for development: the normal build and every test not
# labelled slow (those of five seconds or more; `make test` runs them too).
check: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(TEST_JOBS) -LE slow

sanitize-test:
	cmake -S . -B $(BUILD)-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORDERKIT_WERROR=ON \
	  -DORDERKIT_SANITIZE=ON
	cmake --build $(BUILD)-asan -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(BUILD)-asan --output-on-failure -j $(TEST_JOBS)

# The test programs that start threads (the serial service's I/O thread, the
# simulator's port threads, clock waiters, relays, network peers and writers of
# the tests themselves; the end-to-end programs then run TSan builds too).
TSAN_TESTS ?= platform serial modem session zmodem modemsim forms_runtime printing e2e
empty :=
space := $(empty) $(empty)

tsan-test:
	cmake -S . -B $(BUILD)-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORDERKIT_TSAN=ON
	cmake --build $(BUILD)-tsan -j $(JOBS) --target $(addsuffix _tests,$(TSAN_TESTS))
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir $(BUILD)-tsan --output-on-failure -j $(TEST_JOBS) \
	  -R '^($(subst $(space),|,$(strip $(TSAN_TESTS))))\.'

$(BUILD)-fuzz/build.ninja:
	cmake -S . -B $(BUILD)-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_CXX_COMPILER=clang++ -DORDERKIT_FUZZ=ON -DORDERKIT_TESTS=OFF

fuzz-build: $(BUILD)-fuzz/build.ninja
	cmake --build $(BUILD)-fuzz -j $(JOBS) --target fuzz_all

# Each fuzz target for FUZZ_SMOKE_TIME seconds (make test) or FUZZ_TIME (make fuzz).
fuzz-smoke: fuzz-build
	scripts/fuzz.sh $(BUILD)-fuzz $(FUZZ_SMOKE_TIME)

fuzz: fuzz-build
	scripts/fuzz.sh $(BUILD)-fuzz $(FUZZ_TIME)

bench: deps
	cmake -S . -B $(BUILD)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DORDERKIT_BENCH=ON \
	  -DORDERKIT_TESTS=OFF
	cmake --build $(BUILD)-bench -j $(JOBS)
	@set -e; for b in $(BUILD)-bench/*_bench; do echo "== $$b"; $$b; done

# DEMO_PORT=socket: the simulated modem on a TCP port (a virtual modem);
# DEMO_PORT=rfc2217: behind ser2net; DEMO_PORT=rfc2217+tls: behind its TLS accepter.
demo: deps
	$(MAKE) build
	DEMO_PORT=$(DEMO_PORT) scripts/demo.sh $(BUILD)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package, $(BUILD)/orderkit_<version>_<arch>.deb.
package: deps
	$(MAKE) build
	rm -f $(BUILD)/orderkit_*.deb
	cd $(BUILD) && cpack -G DEB

# The package passes lintian: no error and no warning.
package-check: package
	lintian --fail-on error,warning $(BUILD)/orderkit_*.deb

clean:
	rm -rf $(BUILD) $(BUILD)-asan $(BUILD)-tsan $(BUILD)-fuzz $(BUILD)-bench
