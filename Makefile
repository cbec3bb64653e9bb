# Thin wrapper over CMake: `make run` and `make test` set up everything they need
# (scripts/install-deps, which reads what the program needs from debian/control).

# The build folders, one for each kind of build; the targets below name them only through these.
BUILD       ?= build
BUILD_ASAN  ?= build-asan
BUILD_TSAN  ?= build-tsan
BUILD_BENCH ?= build-bench
BUILD_FUZZ  ?= build-fuzz
DIST        ?= $(CURDIR)/dist

JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
CMAKE_ARGS ?=

# How each kind of build is configured.
RELEASE_ARGS = -DCMAKE_BUILD_TYPE=Release
ASAN_ARGS    = -DCMAKE_BUILD_TYPE=Sanitize -DKESTRIN_SANITIZE=address,undefined
TSAN_ARGS    = -DCMAKE_BUILD_TYPE=Sanitize -DKESTRIN_SANITIZE=thread
BENCH_ARGS   = -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BUILD_BENCH=ON -DKESTRIN_BUILD_TESTS=OFF
FUZZ_ARGS    = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_BUILD_FUZZ=ON -DKESTRIN_BUILD_TESTS=OFF \
               -DKESTRIN_SANITIZE=fuzzer-no-link,address,undefined

.PHONY: all run test build test-asan test-tsan bench fuzz install deb test-package clean footprint soak callgrind

all: build

# The program alone. A build folder that `make run` starts leaves the tests out (so GoogleTest
# need not be installed) until `make test` turns them on; one that has them keeps them.
define build-program
cmake -S . -B $(BUILD) $(RELEASE_ARGS) $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DKESTRIN_BUILD_TESTS=OFF) $(CMAKE_ARGS)
cmake --build $(BUILD) -j $(JOBS) --target kestrin
endef

build:
	@scripts/install-deps build
	$(build-program)

run:
	@scripts/install-deps build run
	$(build-program)
	./$(BUILD)/kestrin

test:
	@scripts/install-deps build test
	cmake -S . -B $(BUILD) $(RELEASE_ARGS) -DKESTRIN_BUILD_TESTS=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	@$(MAKE) --no-print-directory test BUILD=$(BUILD_ASAN) CMAKE_ARGS='$(ASAN_ARGS) $(CMAKE_ARGS)'

# The same tests with ThreadSanitizer.
test-tsan:
	@$(MAKE) --no-print-directory test BUILD=$(BUILD_TSAN) CMAKE_ARGS='$(TSAN_ARGS) $(CMAKE_ARGS)'

bench:
	@scripts/install-deps build bench
	cmake -S . -B $(BUILD_BENCH) $(BENCH_ARGS)
	cmake --build $(BUILD_BENCH) -j $(JOBS)
	@for b in $(BUILD_BENCH)/bench/*/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

# Every fuzz_* target, built with clang, libFuzzer, ASan and UBSan, then run for FUZZ_SECONDS
# each on its seeds (fuzz/corpus/<name>/) and dictionary (fuzz/<name>.dict), JOBS of them at
# once; fails on a crash, which leaves its input in $(BUILD_FUZZ)/artifacts/.
FUZZ_SECONDS ?= 20
FUZZ_MAX_LEN ?= 16384
FUZZ_RSS_MB  ?= 2048

fuzz:
	@scripts/install-deps build fuzz
	CC=clang CXX=clang++ cmake -S . -B $(BUILD_FUZZ) $(FUZZ_ARGS)
	cmake --build $(BUILD_FUZZ) -j $(JOBS) --target kestrin_fuzzers
	scripts/run-fuzzers $(BUILD_FUZZ) $(FUZZ_SECONDS) $(FUZZ_MAX_LEN) $(FUZZ_RSS_MB) $(JOBS)

# What build/kestrin costs beside the floor (bench/floor/floor.c, the least the job costs), xosview
# and xload, each on its own Xvfb, in one table with the budgets: CPU, X server, wake-ups, system
# calls per pulse, resident memory. FOOTPRINT_SECONDS=600 for the long run, with resident memory
# each minute.
footprint: build
	@scripts/install-deps footprint
	bench/footprint $(BUILD)

# The reliability tests at full length (a million pulses, every float of the colour table, ten
# minutes of the real program under valgrind's memcheck), then once more under ASan and UBSan.
soak:
	@scripts/install-deps build test bench
	cmake -S . -B $(BUILD) $(RELEASE_ARGS) -DKESTRIN_BUILD_TESTS=ON $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	KESTRIN_SOAK=1 ctest --test-dir $(BUILD) --output-on-failure -L reliability -j $(JOBS)
	cmake -S . -B $(BUILD_ASAN) $(ASAN_ARGS) -DKESTRIN_BUILD_TESTS=ON $(CMAKE_ARGS)
	cmake --build $(BUILD_ASAN) -j $(JOBS)
	KESTRIN_SOAK=1 ctest --test-dir $(BUILD_ASAN) --output-on-failure -L reliability -j $(JOBS)

# Instructions per pulse under callgrind, headless and on Xvfb; budget 100,000.
callgrind:
	@scripts/install-deps build test bench
	cmake -S . -B $(BUILD_BENCH) $(BENCH_ARGS)
	cmake --build $(BUILD_BENCH) -j $(JOBS) --target pulse_driver kestrin
	bench/callgrind-pulse $(BUILD_BENCH)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# dpkg-buildpackage counts every processor of the machine, also those this process may not run on
# (taskset, a container's CPU set): its builds and tests run as many jobs as the other targets,
# unless DEB_BUILD_OPTIONS says how many.
DEB_JOBS = $(if $(findstring parallel=,$(DEB_BUILD_OPTIONS)),,-j$(JOBS))

# The Debian package, built the way Debian builds one (dh drives CMake; the tests run through
# ctest unless DEB_BUILD_OPTIONS has nocheck), and collected with its .changes and .buildinfo in
# dist/ rather than in the parent directory, which belongs to someone else.
deb:
	@scripts/install-deps build deb $(if $(filter nocheck,$(DEB_BUILD_OPTIONS) $(DEB_BUILD_PROFILES)),,test)
	rm -rf $(DIST) && mkdir -p $(DIST)
	@set -e; name=kestrin_$$(dpkg-parsechangelog -S Version)_$$(dpkg --print-architecture); \
	  set -x; KESTRIN_DEB_DESTDIR=$(DIST) dpkg-buildpackage -us -uc -b $(DEB_JOBS) \
	    --buildinfo-option=-u$(DIST) --buildinfo-file=$(DIST)/$$name.buildinfo \
	    --changes-option=-u$(DIST) --changes-file=$(DIST)/$$name.changes

# The package as a user gets it: lintian finds nothing to warn about, and once installed with
# apt-get the program runs from its desktop entry on an X server of the test's own (then it is
# removed again).
test-package: deb
	@scripts/install-deps package-test
	lintian --pedantic -E -I --fail-on error,warning $(DIST)/*.changes
	tests/package/test-installed-package $(DIST)/kestrin_*_$$(dpkg --print-architecture).deb

clean:
	rm -rf $(BUILD) $(BUILD_ASAN) $(BUILD_TSAN) $(BUILD_BENCH) $(BUILD_FUZZ) $(DIST)
