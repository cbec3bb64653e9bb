# Thin wrapper over CMake: `make run` and `make test` set up everything they need.
BUILD      ?= build
JOBS       ?= $(shell nproc)
PREFIX     ?= /usr/local
CMAKE_ARGS ?=

.PHONY: all run test build test-asan test-tsan bench install clean

all: build

build:
	@scripts/install-deps build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)

run: build
	./$(BUILD)/kestrin

test:
	@scripts/install-deps build test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_ARGS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The same tests with AddressSanitizer and UndefinedBehaviorSanitizer.
test-asan:
	@$(MAKE) --no-print-directory test BUILD=build-asan CMAKE_ARGS='-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_SANITIZE=address,undefined'

# The same tests with ThreadSanitizer.
test-tsan:
	@$(MAKE) --no-print-directory test BUILD=build-tsan CMAKE_ARGS='-DCMAKE_BUILD_TYPE=RelWithDebInfo -DKESTRIN_SANITIZE=thread'

bench:
	@scripts/install-deps build bench
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DKESTRIN_BUILD_BENCH=ON -DKESTRIN_BUILD_TESTS=OFF
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/*/bench_*; do [ -x "$$b" ] && "$$b" || exit 1; done

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf build build-asan build-tsan build-bench
