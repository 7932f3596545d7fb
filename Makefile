# Front door: CMake does the building, this file names the jobs.
#   make          build the bundle at build/wet_dry_stereo.lv2/
#   make test     build and run every test
#   make demo     mix a generated wet and dry signal in a real host
#   make install  install the bundle under $(PREFIX)/lib/lv2 (DESTDIR honoured)
#   make bench    x86-64: kernel benchmarks, then lv2bench beside eg-amp

PREFIX ?= /usr/local
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure test demo install clean bench

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: all
	$(BUILD)/bench/wds_bench --benchmark_min_time=0.2 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
	bench/lv2bench.sh $(BUILD)

demo: all
	scripts/demo.sh $(BUILD)

install: all
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)
