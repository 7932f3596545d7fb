# Front door: CMake does the building, this file names the jobs.
#   make          build the bundle at build/wet_dry_stereo.lv2/
#   make test     build and run every test
#   make demo     mix a generated wet and dry signal in a real host
#   make install  install the bundle under $(PREFIX)/lib/lv2 (DESTDIR honoured)
#   make aarch64  cross-build the AArch64 bundle at build-aarch64/wet_dry_stereo.lv2/
#   make test-aarch64  build and run the AArch64 tests under qemu-user (part of make test)

PREFIX ?= /usr/local
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure test demo install clean configure-aarch64 aarch64 test-aarch64

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

test: all test-aarch64
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: all
	scripts/demo.sh $(BUILD)

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

AARCH64_BUILD ?= build-aarch64

configure-aarch64: deps
	@test -f $(AARCH64_BUILD)/CMakeCache.txt || cmake -S . -B $(AARCH64_BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX) \
		-DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/aarch64-linux-gnu.cmake

aarch64: configure-aarch64
	cmake --build $(AARCH64_BUILD) -j $(JOBS) --target wet_dry_stereo

test-aarch64: configure-aarch64
	cmake --build $(AARCH64_BUILD) -j $(JOBS)
	cd $(AARCH64_BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(AARCH64_BUILD)
