# Front door: CMake does the building, this file names the jobs.
#   make          build the bundle at build/lv2/wet_dry_stereo.lv2/
#   make test     build and run every test
#   make demo     mix a generated wet and dry signal in a real host
#   make install  install the bundle under $(PREFIX)/lib/lv2 (DESTDIR honoured)
#   make aarch64  cross-build the AArch64 bundle at build-aarch64/lv2/wet_dry_stereo.lv2/
#   make test-aarch64  build and run the AArch64 tests under qemu-user (part of make test)
#   make test-sanitizers  the tests again under ASan+UBSan, the threaded ones under TSan
#   make fuzz     the differential fuzz target for FUZZ_SECONDS (default 300)
#   make install-user  install the bundle in ~/.lv2
#   make uninstall     remove exactly the files the installs above wrote
#   make bench    x86-64: kernel and gain-law benchmarks, lv2bench beside eg-amp,
#                 and llvm-mca-19's cycles per sample for the AArch64 module's loops
#   make deb      Debian packages for amd64 and arm64 in $(DIST) (default build/dist)
#   make dist     release archives of both bundles and their SHA-256 sums in $(DIST)

PREFIX ?= /usr/local
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
INSTALL_RECORD ?= $(BUILD)/installed-files.txt

.PHONY: all deps configure test demo install install-user uninstall clean configure-aarch64 aarch64 test-aarch64 test-sanitizers fuzz bench \
	bundles deb dist

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
		-DWDS_AARCH64_BUILD_DIR=$(abspath $(AARCH64_BUILD))

test: all test-aarch64
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: all aarch64
	$(BUILD)/bench/wds_bench --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
		--benchmark_enable_random_interleaving=true
	bench/lv2bench.sh $(BUILD)
	bench/neon_mca.sh $(AARCH64_BUILD)

demo: all
	scripts/demo.sh $(BUILD)

install: all
	DESTDIR=$(DESTDIR) INSTALL_RECORD=$(INSTALL_RECORD) scripts/install.sh $(BUILD) system $(PREFIX)

install-user: all
	DESTDIR=$(DESTDIR) INSTALL_RECORD=$(INSTALL_RECORD) scripts/install.sh $(BUILD) user

uninstall:
	INSTALL_RECORD=$(INSTALL_RECORD) scripts/install.sh $(BUILD) uninstall

AARCH64_BUILD ?= build-aarch64

configure-aarch64: deps
	@test -f $(AARCH64_BUILD)/CMakeCache.txt || cmake -S . -B $(AARCH64_BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake

aarch64: configure-aarch64
	cmake --build $(AARCH64_BUILD) -j $(JOBS) --target wet_dry_stereo

test-aarch64: configure-aarch64
	cmake --build $(AARCH64_BUILD) -j $(JOBS)
	cd $(AARCH64_BUILD) && ctest --output-on-failure -j $(JOBS)

# Release packages of both bundles, the native one and the AArch64 one.
DIST ?= $(BUILD)/dist
bundles: configure aarch64
	cmake --build $(BUILD) -j $(JOBS) --target wet_dry_stereo

deb: bundles
	scripts/package.sh deb $(DIST) $(BUILD) $(AARCH64_BUILD)

dist: bundles
	scripts/package.sh dist $(DIST) $(BUILD) $(AARCH64_BUILD)

clean:
	rm -rf $(BUILD) $(AARCH64_BUILD) build-asan build-tsan build-fuzz

# Sanitizer builds: the module is instrumented too, so the tests that need
# an uninstrumented module (its symbol checks, the lilv hosts, valgrind and
# the seccomp host) stay in the plain build.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
SANITIZED_TESTS = gain_law_test kernel_test gain_law_rules_test plugin_test differential_test concurrency_test
test-sanitizers: deps
	@test -f build-asan/CMakeCache.txt || cmake -S . -B build-asan -DWDS_SANITIZE=address,undefined
	cmake --build build-asan -j $(JOBS) --target $(SANITIZED_TESTS)
	for t in $(SANITIZED_TESTS); do $(SANITIZER_ENV) build-asan/tests/$$t --gtest_brief=1 || exit 1; done
	@test -f build-tsan/CMakeCache.txt || cmake -S . -B build-tsan -DWDS_SANITIZE=thread
	cmake --build build-tsan -j $(JOBS) --target concurrency_test
	$(SANITIZER_ENV) build-tsan/tests/concurrency_test --gtest_brief=1

# libFuzzer (clang) with ASan+UBSan; the corpus persists in build-fuzz/corpus.
FUZZ_SECONDS ?= 300
fuzz: deps
	@test -f build-fuzz/CMakeCache.txt || CC=clang CXX=clang++ cmake -S . -B build-fuzz \
		-DWDS_FUZZ=ON -DWDS_SANITIZE=address,undefined -DWDS_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus
	$(SANITIZER_ENV) build-fuzz/tests/fuzz/differential_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=8192 \
		-print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus
