# Front door: CMake does the building, this file names the jobs (make help).
# Each job that builds first has scripts/install-deps.sh install the Debian
# packages it needs (NO_DEPS=1: install nothing, only warn about what is
# missing). Install and uninstall build nothing and install no packages.

.DEFAULT_GOAL := all
PREFIX ?= /usr/local
# The compiler: CXX on the command line or in the environment (make
# CXX=clang++, CXX=clang++-19, CXX=g++-14), else CMake's default (g++). CC
# goes with it (clang-19 with clang++-19) unless it is given too. A clang
# build has folders of its own beside the g++ ones (build-clang,
# build-aarch64-clang, build-armhf-clang; build-clang-19 and so on for
# clang++-19), and its cross builds take the toolchain files
# cmake/TARGET-clang.cmake with the same clang. The g++ cross builds take
# Debian's cross g++ whatever CXX names.
ifneq ($(filter environment command line,$(origin CXX)),)
COMPILER := $(CXX)
ifneq ($(filter environment command line,$(origin CC)),)
C_COMPILER := $(CC)
else
C_COMPILER := $(subst g++,gcc,$(subst clang++,clang,$(COMPILER)))
endif
endif
CLANG_BUILD := $(if $(findstring clang,$(notdir $(COMPILER))),1)
BUILD_SUFFIX := $(if $(CLANG_BUILD),-$(subst clang++,clang,$(notdir $(COMPILER))))
BUILD ?= build$(BUILD_SUFFIX)
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
AARCH64_BUILD ?= build-aarch64$(BUILD_SUFFIX)
ARMHF_BUILD ?= build-armhf$(BUILD_SUFFIX)
# The CMake options that name the compilers of a new folder: the native
# one's, and a clang cross build's.
NATIVE_COMPILER_OPTIONS = $(if $(COMPILER),-DCMAKE_C_COMPILER=$(C_COMPILER) -DCMAKE_CXX_COMPILER=$(COMPILER))
CROSS_COMPILER_OPTIONS = $(if $(CLANG_BUILD),$(NATIVE_COMPILER_OPTIONS))

# The recursive makes of CMake's builds print no "Entering directory" lines.
export GNUMAKEFLAGS = --no-print-directory

# A job that builds, started with sudo in a clone that is not root's, would
# leave root-owned files in it that the clone's owner can no longer replace:
# it stops before anything is written, and says what to run instead.
not_under_sudo = if [ -n "$${SUDO_USER:-}" ] && [ "$$(id -u)" -eq 0 ] && [ "$$(stat -c %u .)" -ne 0 ]; then \
	echo "$(strip make $(MAKECMDGOALS)): started with sudo, but building as root would leave root-owned files in this clone," >&2; \
	echo "  which belongs to $$(stat -c %U .). Run '$(strip make $(MAKECMDGOALS))' as $$(stat -c %U .), without sudo;" >&2; \
	echo "  only 'make install' and 'make uninstall' take sudo (they build nothing as root)." >&2; exit 1; fi;
DEPS = @$(not_under_sudo) WDS_HOST_ARCH=$(NATIVE_ARCH)$(if $(CLANG_BUILD), WDS_CLANG=$(COMPILER)) scripts/install-deps.sh$(if $(CLANG_BUILD), clang)

# The processors the project packages, by Debian's names. make deb and make
# dist make a package or an archive for each word of ARCH (ARCH=amd64: that
# one alone, installing only what it needs). The machine's own is built
# natively in $(BUILD); each other one is cross-built in its folder with its
# CMake toolchain file (cmake/NAME.cmake) and the packages of
# scripts/install-deps.sh's set cross-ARCH. Another architecture is a word
# here, its two CROSS_ variables, its set in scripts/install-deps.sh and its
# case in scripts/package.sh's processor().
PACKAGED_ARCHS = amd64 arm64 armhf
CROSS_BUILD_arm64 = $(AARCH64_BUILD)
CROSS_TOOLCHAIN_arm64 = aarch64-linux-gnu
CROSS_BUILD_armhf = $(ARMHF_BUILD)
CROSS_TOOLCHAIN_armhf = arm-linux-gnueabihf
cross_options = -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/$(CROSS_TOOLCHAIN_$(1))$(if $(CLANG_BUILD),-clang).cmake $(CROSS_COMPILER_OPTIONS)
# The machine's processor by dpkg's name (on an armhf system on a 64-bit
# kernel uname -m says aarch64, dpkg armhf).
NATIVE_ARCH := $(shell dpkg --print-architecture 2>/dev/null || uname -m | sed 's/^x86_64$$/amd64/; s/^aarch64$$/arm64/')
# The other packaged architectures this machine can cross-build (those with
# a toolchain file), and of those the ones whose cross compiler is installed.
CROSS_ARCHS = $(foreach a,$(filter-out $(NATIVE_ARCH),$(PACKAGED_ARCHS)),$(if $(CROSS_BUILD_$(a)),$(a)))
CROSS_INSTALLED ?= $(foreach a,$(CROSS_ARCHS),$(if $(shell command -v $(CROSS_TOOLCHAIN_$(a))-g++ 2>/dev/null),$(a)))
# make deb's and make dist's default: on amd64 every packaged architecture
# (the job installs the cross compilers); elsewhere the machine's own, and
# the others whose cross compiler is there (an amd64 package is made on
# amd64 alone).
ARCH ?= $(if $(filter amd64,$(NATIVE_ARCH)),$(PACKAGED_ARCHS),$(filter $(NATIVE_ARCH) $(CROSS_INSTALLED),$(PACKAGED_ARCHS)))
# What make deb and make dist say they leave out of their default.
arch_left_out = $(if $(filter file,$(origin ARCH)),$(filter-out $(ARCH),$(CROSS_ARCHS)))
say_left_out = $(if $(arch_left_out),@echo "make $@: $(strip $(ARCH)) alone; $(arch_left_out) left out: no cross compiler here (make $@ ARCH='$(strip $(ARCH) $(arch_left_out))' installs it where Debian has it for $(NATIVE_ARCH))")
# The build folder of an architecture, and the install-deps.sh sets of ARCH.
arch_build = $(if $(filter $(NATIVE_ARCH),$(1)),$(BUILD),$(CROSS_BUILD_$(1)))
CROSS_SETS = $(addprefix cross-,$(filter-out $(NATIVE_ARCH),$(ARCH)))
check_arch = $(foreach a,$(ARCH),$(if $(filter $(a),$(PACKAGED_ARCHS)),,$(error ARCH: '$(a)' is not packaged \
	(the packaged ones: $(PACKAGED_ARCHS)))) $(if $(call arch_build,$(a)),,$(error ARCH: no build for '$(a)' on $(NATIVE_ARCH))))

.PHONY: test-kernels test-native test-debian13 test-as-user all help test demo install install-user uninstall uninstall-user clean aarch64 test-aarch64 armhf test-armhf \
	test-sanitizers fuzz bench deb dist $(addprefix bundle-,$(PACKAGED_ARCHS))

# $(call configure,DIR,OPTIONS,FIRST OPTIONS): configures the build folder DIR
# with CMake. OPTIONS (-DNAME=ON or OFF) are what the job needs: a folder
# configured otherwise is configured again with them. FIRST OPTIONS count only
# when the folder is new: the build alone leaves out the tests and the
# benchmarks, so that it needs none of their packages.
define configure
	@if [ ! -f $(1)/CMakeCache.txt ]; then cmake -S . -B $(1) -DCMAKE_INSTALL_PREFIX=$(PREFIX) $(2) $(3) \
	    $(if $(findstring CMAKE_TOOLCHAIN_FILE,$(3)),,$(NATIVE_COMPILER_OPTIONS)); \
	else $(if $(COMPILER),$(if $(findstring CMAKE_TOOLCHAIN_FILE,$(3)),$(if $(CLANG_BUILD),$(call check_compiler,$(1))),$(call check_compiler,$(1)))) for o in $(patsubst -D%,%,$(2)); do \
	    grep -q "^$${o%%=*}:[A-Z]*=$${o#*=}$$" $(1)/CMakeCache.txt || { cmake -S . -B $(1) $(2) || exit 1; break; }; \
	done; fi
endef
# A folder configured with another compiler than CXX names is not built over
# (CMake would throw its configuration away): the job stops and says so.
check_compiler = c=$$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' $(1)/CMakeCache.txt); \
	[ "$$(readlink -f "$$c")" = "$$(readlink -f "$$(command -v $(COMPILER))")" ] || { \
	echo "$(1) is a build with $$c, not $(COMPILER): name another folder (BUILD=, AARCH64_BUILD=, ARMHF_BUILD=)" >&2; \
	exit 1; };
# The tests package the cross builds of make test (only a build with the
# tests takes these options, so that none other warns of them as unused).
# WDS_TIME_FACTOR (from the environment or the command line, a whole
# number) multiplies the tests' time limits, for a slow machine.
TIME_OPTION = $(if $(WDS_TIME_FACTOR),-DWDS_TIME_FACTOR=$(WDS_TIME_FACTOR))
TEST_OPTIONS = -DWDS_AARCH64_BUILD_DIR=$(abspath $(AARCH64_BUILD)) -DWDS_ARMHF_BUILD_DIR=$(abspath $(ARMHF_BUILD)) $(TIME_OPTION)
# make test-native's: the folders of build/ itself, whatever an earlier
# make test left in its cache.
NATIVE_TEST_OPTIONS = -DWDS_AARCH64_BUILD_DIR=$(abspath $(BUILD))/aarch64 -DWDS_ARMHF_BUILD_DIR=$(abspath $(BUILD))/armhf $(TIME_OPTION)
AARCH64_OPTIONS = $(call cross_options,arm64)
ARMHF_OPTIONS = $(call cross_options,armhf)
# The bundles alone, native and cross-built for ARCH (no tests, no
# benchmarks when new).
define build_bundle
	$(call configure,$(BUILD),,-DWDS_TESTS=OFF -DWDS_BENCH=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target wet_dry_stereo
endef
define build_cross_bundle
	$(call configure,$(CROSS_BUILD_$(1)),,-DWDS_TESTS=OFF $(call cross_options,$(1)))
	cmake --build $(CROSS_BUILD_$(1)) -j $(JOBS) --target wet_dry_stereo
endef
build_aarch64_bundle = $(call build_cross_bundle,arm64)
build_armhf_bundle = $(call build_cross_bundle,armhf)
# bundle-ARCH: the bundle for one packaged architecture.
define arch_bundle_rule
bundle-$(1):
ifeq ($(1),$(NATIVE_ARCH))
	$$(build_bundle)
else
	$$(call build_cross_bundle,$(1))
endif
endef
$(foreach a,$(PACKAGED_ARCHS),$(eval $(call arch_bundle_rule,$(a))))
# CTEST_ARGS: more arguments for every ctest run of the test jobs, such as
# CTEST_ARGS='-R host_ardour' for the tests of that name alone.
CTEST_ARGS ?=
# $(call run_cross_tests,DIR,OPTIONS): the tests built with the cross
# compiler and run under qemu-user (qemu-aarch64; qemu-arm on four cores).
define run_cross_tests
	$(call configure,$(1),-DWDS_TESTS=ON $(TIME_OPTION),$(2))
	cmake --build $(1) -j $(JOBS)
	cd $(1) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)
endef
run_aarch64_tests = $(call run_cross_tests,$(AARCH64_BUILD),$(AARCH64_OPTIONS))
run_armhf_tests = $(call run_cross_tests,$(ARMHF_BUILD),$(ARMHF_OPTIONS))
run_tests_arm64 = $(run_aarch64_tests)
run_tests_armhf = $(run_armhf_tests)
# The suites make test cross-builds and runs under qemu-user besides the
# native one, by the machine's processor: never the machine's own (which
# the native suite runs on the processor itself). install-deps.sh's set test
# installs the cross compilers and emulators of these defaults.
TEST_CROSS_ARCHS_amd64 = arm64 armhf
TEST_CROSS_ARCHS_arm64 = armhf
TEST_CROSS_ARCHS ?= $(TEST_CROSS_ARCHS_$(NATIVE_ARCH))
# What make test says it emulates: the native suite's own emulated
# processors, and the cross-built suites.
EMULATED_NATIVE_amd64 = , and older x86-64 processors under qemu-x86_64
EMULATED_arm64 = the AArch64 one under qemu-aarch64 (and its Cortex-A53 and A72)
EMULATED_armhf = the armhf one under qemu-arm on Cortex-A7, A8, A9 and A15
empty :=
space := $(empty) $(empty)
TEST_EMULATED = $(subst $(space);,;,$(foreach a,$(TEST_CROSS_ARCHS),; emulated: $(EMULATED_$(a))))

all:
	$(DEPS) build
	$(build_bundle)

help:
	@echo "make                  build the bundle at $(BUILD)/lv2/wet_dry_stereo.lv2/"
	@echo "make demo             mix a generated dry and wet signal in lilv's lv2apply, measure and draw the gains"
	@echo "make test             build and run every test: natively, and the other processors' suites under qemu-user ($(if $(TEST_CROSS_ARCHS),here $(strip $(TEST_CROSS_ARCHS)),none here))"
	@echo "make install          install the bundle make built in \$$(DESTDIR)\$$(PREFIX)/lib/lv2 (PREFIX $(PREFIX))"
	@echo "make install-user     install the bundle in ~/.lv2"
	@echo "make uninstall        remove the bundle from \$$(DESTDIR)\$$(PREFIX)/lib/lv2"
	@echo "make uninstall-user   remove the bundle from ~/.lv2"
	@echo "make aarch64          cross-build the AArch64 bundle at $(AARCH64_BUILD)/lv2/wet_dry_stereo.lv2/"
	@echo "make test-native      build and run the native tests alone (make test without the suites under qemu-user)"
	@echo "make test-kernels     the module and the engine's tests alone, native, AArch64 and armhf (CI: CXX=clang++)"
	@echo "make test-aarch64     build and run the AArch64 tests under qemu-aarch64 (part of make test)"
	@echo "make armhf            cross-build the 32-bit ARM (armhf) bundle at $(ARMHF_BUILD)/lv2/wet_dry_stereo.lv2/"
	@echo "make test-armhf       build the armhf tests, run them under qemu-arm on Cortex-A7, A8, A9, A15 (part of make test)"
	@echo "make test-debian13    README's commands in a clean Debian 13 root as an ordinary user, and this package there"
	@echo "make test-as-user     (as root) the native tests again as a throwaway ordinary user"
	@echo "make test-sanitizers  the tests again under ASan+UBSan, the threaded ones under TSan"
	@echo "make fuzz             the differential fuzz target for FUZZ_SECONDS (default 300)"
	@echo "make bench            x86-64 benchmarks (whole blocks against a plain loop too), lv2bench beside eg-amp, llvm-mca's AArch64 (loops, whole blocks) and armhf estimates"
	@echo "make deb              a Debian package for each of \$$(ARCH) (default: $(PACKAGED_ARCHS)) in \$$(DIST)"
	@echo "make dist             release archives for each of \$$(ARCH) and their SHA-256 sums in \$$(DIST)"
	@echo "make clean            remove the build folders"
	@echo "Each job that builds first installs the Debian packages it needs (scripts/install-deps.sh"
	@echo "list SET shows them); NO_DEPS=1 installs nothing. Run them as yourself: only make install"
	@echo "and make uninstall take sudo. Variables: PREFIX, DESTDIR, BUILD, JOBS, DIST (default"
	@echo "$(BUILD)/dist), ARCH, CTEST_ARGS (for the test jobs' ctest, e.g. CTEST_ARGS='-R host_ardour'),"
	@echo "CXX (the compiler: CXX=clang++ builds with clang, in build-clang, build-aarch64-clang, build-armhf-clang)."

test:
	$(DEPS) test
	@echo "make test: the $(NATIVE_ARCH) tests natively$(EMULATED_NATIVE_$(NATIVE_ARCH))$(if $(TEST_CROSS_ARCHS),$(TEST_EMULATED))"
	$(call configure,$(BUILD),-DWDS_TESTS=ON -DWDS_BENCH=ON $(TEST_OPTIONS))
	cmake --build $(BUILD) -j $(JOBS)
	$(foreach a,$(filter arm64,$(TEST_CROSS_ARCHS)),$(run_tests_$(a)))
	$(foreach a,$(filter armhf,$(TEST_CROSS_ARCHS)),$(run_tests_$(a)))
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# README's commands in a clean Debian 13 root, as an ordinary user with sudo
# rights there (scripts/test-release.sh), then this machine's package
# installed and run there. Needs root or sudo rights; about 15 min on 15
# cores, most of it in the root's make test.
VERSION_NUMBER := $(shell cat VERSION)
test-debian13:
	$(DEPS) demo deb release
	$(call configure,$(BUILD),-DWDS_TESTS=ON $(TEST_OPTIONS),-DWDS_BENCH=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target wet_dry_stereo wav_equal
	@$(MAKE) --no-print-directory deb ARCH=$(NATIVE_ARCH)
	scripts/test-release.sh trixie $(DIST)/wet-dry-stereo-lv2_$(VERSION_NUMBER)_$(NATIVE_ARCH).deb \
		$(BUILD)/tests/wav_equal $(BUILD)/lv2

# The native tests as an ordinary user: root makes a throwaway user with
# sudo rights and a copy of the sources of theirs, and runs them there
# (scripts/test-as-user.sh). For CI, which runs as root.
test-as-user:
	$(DEPS) test
	scripts/test-as-user.sh $(JOBS)

# The native tests alone: make test without the AArch64 and armhf suites
# (the packaging tests still cross-build those bundles, in $(BUILD)/aarch64
# and $(BUILD)/armhf).
test-native:
	$(DEPS) test
	$(call configure,$(BUILD),-DWDS_TESTS=ON -DWDS_BENCH=ON $(NATIVE_TEST_OPTIONS))
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) $(CTEST_ARGS)

# The kernel suite alone (tests/CMakeLists.txt's label kernel_suite): the
# module, its static checks and the engine's and module's tests, natively and
# for AArch64 and armhf under qemu-user, each built with the compiler CXX
# names. CI runs it with clang (make test-kernels CXX=clang++); the rest of
# the suite is make test's.
define run_kernel_suite
	$(call configure,$(1),-DWDS_TESTS=ON,$(2))
	cmake --build $(1) -j $(JOBS) --target kernel_suite
	cd $(1) && ctest --output-on-failure -j $(JOBS) -L kernel_suite $(CTEST_ARGS)
endef
test-kernels:
	$(DEPS) test
	$(call run_kernel_suite,$(BUILD),-DWDS_BENCH=OFF)
	$(call run_kernel_suite,$(AARCH64_BUILD),$(AARCH64_OPTIONS))
	$(call run_kernel_suite,$(ARMHF_BUILD),$(ARMHF_OPTIONS))

test-aarch64:
	$(DEPS) test
	$(run_aarch64_tests)

test-armhf:
	$(DEPS) test
	$(run_armhf_tests)

# Google Benchmark 1.8 and later take the minimum time with its unit (and
# warn of a bare number for every benchmark), 1.7 (Debian 12) as a number.
BENCH_MIN_TIME = $(if $(shell pkg-config --atleast-version=1.8 benchmark 2>/dev/null && echo new),0.2s,0.2)
bench:
	$(DEPS) bench
	$(call configure,$(BUILD),-DWDS_BENCH=ON,-DWDS_TESTS=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target wet_dry_stereo wds_bench
	$(build_aarch64_bundle)
	$(build_armhf_bundle)
	$(BUILD)/bench/wds_bench --benchmark_min_time=$(BENCH_MIN_TIME) --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
		--benchmark_enable_random_interleaving=true
	bench/lv2bench.sh $(BUILD)
	bench/neon_mca.sh $(AARCH64_BUILD)
	bench/neon_block_mca.sh $(AARCH64_BUILD)/lv2/wet_dry_stereo.lv2/wet_dry_stereo.so
	bench/armhf_mca.sh $(ARMHF_BUILD)

# The demo's lilv host is built beside the tests.
demo:
	$(DEPS) demo
	$(call configure,$(BUILD),-DWDS_TESTS=ON $(TEST_OPTIONS),-DWDS_BENCH=OFF)
	cmake --build $(BUILD) -j $(JOBS) --target wet_dry_stereo wds_host
	scripts/demo.sh $(BUILD)

# Install and uninstall say what they did, and fail when they could not do it
# all. Installing takes the bundle make built (brought up to date as the
# build folder's owner, never as root in someone else's clone), and in a
# clone not yet built says to run make first. Uninstalling needs no build: it
# removes the bundle's own files and then its folder (scripts/install.sh).
install:
	DESTDIR=$(DESTDIR) JOBS=$(JOBS) scripts/install.sh $(BUILD) system $(PREFIX)

install-user: all
	DESTDIR=$(DESTDIR) scripts/install.sh $(BUILD) user

uninstall:
	DESTDIR=$(DESTDIR) scripts/install.sh - uninstall $(PREFIX)

uninstall-user:
	DESTDIR=$(DESTDIR) scripts/install.sh - uninstall-user

aarch64:
	$(DEPS) build cross-arm64
	$(build_aarch64_bundle)

armhf:
	$(DEPS) build cross-armhf
	$(build_armhf_bundle)

# Release packages and archives, one for each architecture of ARCH.
DIST ?= $(BUILD)/dist
deb:
	$(check_arch)
	$(say_left_out)
	$(DEPS) deb $(CROSS_SETS)
	@$(MAKE) --no-print-directory $(addprefix bundle-,$(ARCH))
	scripts/package.sh deb $(DIST) $(foreach a,$(ARCH),$(call arch_build,$(a)))

dist:
	$(check_arch)
	$(say_left_out)
	$(DEPS) build $(CROSS_SETS)
	@$(MAKE) --no-print-directory $(addprefix bundle-,$(ARCH))
	scripts/package.sh dist $(DIST) $(foreach a,$(ARCH),$(call arch_build,$(a)))

clean:
	rm -rf $(BUILD) $(AARCH64_BUILD) $(ARMHF_BUILD) build-clang* build-aarch64-clang* build-armhf-clang* build-asan build-tsan \
		build-fuzz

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
