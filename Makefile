# Front door: CMake does the building, this file names the jobs (make help).
# Each job first has scripts/install-deps.sh install the Debian packages it
# needs (NO_DEPS=1: install nothing, only warn about what is missing).

PREFIX ?= /usr/local
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
AARCH64_BUILD ?= build-aarch64
ARMHF_BUILD ?= build-armhf
DEPS = @scripts/install-deps.sh

.PHONY: all help test demo install install-user uninstall uninstall-user clean aarch64 test-aarch64 armhf test-armhf \
	test-sanitizers \
	fuzz bench deb dist

# $(call configure,DIR,OPTIONS,FIRST OPTIONS): configures the build folder DIR
# with CMake. OPTIONS (-DNAME=ON or OFF) are what the job needs: a folder
# configured otherwise is configured again with them. FIRST OPTIONS count only
# when the folder is new: the build alone leaves out the tests and the
# benchmarks, so that it needs none of their packages.
define configure
	@if [ ! -f $(1)/CMakeCache.txt ]; then cmake -S . -B $(1) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(2) $(3); \
	else for o in $(patsubst -D%,%,$(2)); do \
	    grep -q "^$${o%%=*}:[A-Z]*=$${o#*=}$$" $(1)/CMakeCache.txt || { cmake -S . -B $(1) $(2) || exit 1; break; }; \
	done; fi
endef
NATIVE_OPTIONS = -DWDS_AARCH64_BUILD_DIR=$(abspath $(AARCH64_BUILD)) -DWDS_ARMHF_BUILD_DIR=$(abspath $(ARMHF_BUILD))
AARCH64_OPTIONS = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake
ARMHF_OPTIONS = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/arm-linux-gnueabihf.cmake
# The bundles alone, native and cross-built (no tests, no benchmarks when new).
define build_bundle
	$(call configure,$(BUILD),,-DWDS_TESTS=OFF -DWDS_BENCH=OFF $(NATIVE_OPTIONS))
	cmake --build $(BUILD) -j $(JOBS) --target wet_dry_stereo
endef
# $(call build_cross_bundle,DIR,OPTIONS)
define build_cross_bundle
	$(call configure,$(1),,-DWDS_TESTS=OFF $(2))
	cmake --build $(1) -j $(JOBS) --target wet_dry_stereo
endef
build_aarch64_bundle = $(call build_cross_bundle,$(AARCH64_BUILD),$(AARCH64_OPTIONS))
build_armhf_bundle = $(call build_cross_bundle,$(ARMHF_BUILD),$(ARMHF_OPTIONS))
# $(call run_cross_tests,DIR,OPTIONS): the tests built with the cross
# compiler and run under qemu-user (qemu-aarch64; qemu-arm on four cores).
define run_cross_tests
	$(call configure,$(1),-DWDS_TESTS=ON,$(2))
	cmake --build $(1) -j $(JOBS)
	cd $(1) && ctest --output-on-failure -j $(JOBS)
endef
run_aarch64_tests = $(call run_cross_tests,$(AARCH64_BUILD),$(AARCH64_OPTIONS))
run_armhf_tests = $(call run_cross_tests,$(ARMHF_BUILD),$(ARMHF_OPTIONS))

all:
	$(DEPS) build
	$(build_bundle)

help:
	@echo "make                  build the bundle at $(BUILD)/lv2/wet_dry_stereo.lv2/"
	@echo "make demo             mix a generated dry and wet signal in lilv's lv2apply, measure and draw the gains"
	@echo "make test             build and run every test, the AArch64 and armhf ones under qemu-user too"
	@echo "make install          install the bundle in \$$(DESTDIR)\$$(PREFIX)/lib/lv2 (PREFIX $(PREFIX))"
	@echo "make install-user     install the bundle in ~/.lv2"
	@echo "make uninstall        remove the bundle from \$$(DESTDIR)\$$(PREFIX)/lib/lv2"
	@echo "make uninstall-user   remove the bundle from ~/.lv2"
	@echo "make aarch64          cross-build the AArch64 bundle at $(AARCH64_BUILD)/lv2/wet_dry_stereo.lv2/"
	@echo "make test-aarch64     build and run the AArch64 tests under qemu-aarch64 (part of make test)"
	@echo "make armhf            cross-build the 32-bit ARM (armhf) bundle at $(ARMHF_BUILD)/lv2/wet_dry_stereo.lv2/"
	@echo "make test-armhf       build the armhf tests, run them under qemu-arm on Cortex-A7, A8, A9, A15 (part of make test)"
	@echo "make test-sanitizers  the tests again under ASan+UBSan, the threaded ones under TSan"
	@echo "make fuzz             the differential fuzz target for FUZZ_SECONDS (default 300)"
	@echo "make bench            x86-64 benchmarks, lv2bench beside eg-amp, llvm-mca's AArch64 (loops, whole blocks) and armhf estimates"
	@echo "make deb              Debian packages for amd64, arm64 and armhf in \$$(DIST) (default $(BUILD)/dist)"
	@echo "make dist             release archives of the three bundles and their SHA-256 sums in \$$(DIST)"
	@echo "make clean            remove the build folders"
	@echo "Each job first installs the Debian packages it needs (scripts/install-deps.sh list SET"
	@echo "shows them); NO_DEPS=1 installs nothing. Variables: PREFIX, DESTDIR, BUILD, JOBS, DIST."

test:
	$(DEPS) test
	$(call configure,$(BUILD),-DWDS_TESTS=ON -DWDS_BENCH=ON,$(NATIVE_OPTIONS))
	cmake --build $(BUILD) -j $(JOBS)
	$(run_aarch64_tests)
	$(run_armhf_tests)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-aarch64:
	$(DEPS) test
	$(run_aarch64_tests)

test-armhf:
	$(DEPS) test
	$(run_armhf_tests)

bench:
	$(DEPS) bench
	$(call configure,$(BUILD),-DWDS_BENCH=ON,-DWDS_TESTS=OFF $(NATIVE_OPTIONS))
	cmake --build $(BUILD) -j $(JOBS) --target wet_dry_stereo wds_bench
	$(build_aarch64_bundle)
	$(build_armhf_bundle)
	$(BUILD)/bench/wds_bench --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
		--benchmark_enable_random_interleaving=true
	bench/lv2bench.sh $(BUILD)
	bench/neon_mca.sh $(AARCH64_BUILD)
	bench/neon_block_mca.sh $(AARCH64_BUILD)/lv2/wet_dry_stereo.lv2/wet_dry_stereo.so 0 64 128 256 1024
	bench/armhf_mca.sh $(ARMHF_BUILD)

# The demo's lilv host is built beside the tests.
demo:
	$(DEPS) demo
	$(call configure,$(BUILD),-DWDS_TESTS=ON,-DWDS_BENCH=OFF $(NATIVE_OPTIONS))
	cmake --build $(BUILD) -j $(JOBS) --target wet_dry_stereo wds_host
	scripts/demo.sh $(BUILD)

# Install and uninstall say what they did, and fail when they could not do it
# all. Uninstalling needs no build: it removes the bundle's own files and then
# its folder (scripts/install.sh).
install: all
	DESTDIR=$(DESTDIR) scripts/install.sh $(BUILD) system $(PREFIX)

install-user: all
	DESTDIR=$(DESTDIR) scripts/install.sh $(BUILD) user

uninstall:
	DESTDIR=$(DESTDIR) scripts/install.sh - uninstall $(PREFIX)

uninstall-user:
	DESTDIR=$(DESTDIR) scripts/install.sh - uninstall-user

aarch64:
	$(DEPS) package
	$(build_aarch64_bundle)

armhf:
	$(DEPS) package
	$(build_armhf_bundle)

# Release packages of the bundles: the native one, AArch64 and armhf.
DIST ?= $(BUILD)/dist
deb:
	$(DEPS) deb
	$(build_bundle)
	$(build_aarch64_bundle)
	$(build_armhf_bundle)
	scripts/package.sh deb $(DIST) $(BUILD) $(AARCH64_BUILD) $(ARMHF_BUILD)

dist:
	$(DEPS) package
	$(build_bundle)
	$(build_aarch64_bundle)
	$(build_armhf_bundle)
	scripts/package.sh dist $(DIST) $(BUILD) $(AARCH64_BUILD) $(ARMHF_BUILD)

clean:
	rm -rf $(BUILD) $(AARCH64_BUILD) $(ARMHF_BUILD) build-asan build-tsan build-fuzz

# Sanitizer builds: the module is instrumented too, so the tests that need
# an uninstrumented module (its symbol checks, the lilv hosts, valgrind and
# the seccomp host) stay in the plain build.
SANITIZER_ENV = ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
SANITIZED_TESTS = gain_law_test kernel_test gain_law_rules_test plugin_test differential_test concurrency_test
test-sanitizers:
	$(DEPS) sanitize
	@test -f build-asan/CMakeCache.txt || cmake -S . -B build-asan -DWDS_SANITIZE=address,undefined -DWDS_BENCH=OFF
	cmake --build build-asan -j $(JOBS) --target $(SANITIZED_TESTS)
	for t in $(SANITIZED_TESTS); do $(SANITIZER_ENV) build-asan/tests/$$t --gtest_brief=1 || exit 1; done
	@test -f build-tsan/CMakeCache.txt || cmake -S . -B build-tsan -DWDS_SANITIZE=thread -DWDS_BENCH=OFF
	cmake --build build-tsan -j $(JOBS) --target concurrency_test
	$(SANITIZER_ENV) build-tsan/tests/concurrency_test --gtest_brief=1

# libFuzzer (clang) with ASan+UBSan; the corpus persists in build-fuzz/corpus.
FUZZ_SECONDS ?= 300
fuzz:
	$(DEPS) sanitize
	@test -f build-fuzz/CMakeCache.txt || CC=clang CXX=clang++ cmake -S . -B build-fuzz \
		-DWDS_FUZZ=ON -DWDS_SANITIZE=address,undefined -DWDS_TESTS=OFF -DWDS_BENCH=OFF
	cmake --build build-fuzz -j $(JOBS)
	mkdir -p build-fuzz/corpus
	$(SANITIZER_ENV) build-fuzz/tests/fuzz/differential_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=8192 \
		-print_final_stats=1 -artifact_prefix=build-fuzz/ build-fuzz/corpus
