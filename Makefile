# Front door: CMake does the building, this file names the jobs.
#   make          build the bundle at build/wet_dry_stereo.lv2/
#   make test     build and run every test
#   make demo     mix a generated wet and dry signal in a real host
#   make install  install the bundle under $(PREFIX)/lib/lv2 (DESTDIR honoured)
#   make install-user  install the bundle in ~/.lv2
#   make uninstall     remove exactly the files the installs above wrote

PREFIX ?= /usr/local
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
INSTALL_RECORD ?= $(BUILD)/installed-files.txt

.PHONY: all deps configure test demo install install-user uninstall clean

all: configure
	cmake --build $(BUILD) -j $(JOBS)

deps:
	@scripts/install-deps.sh

configure: deps
	@test -f $(BUILD)/CMakeCache.txt || cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=$(PREFIX)

test: all
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

demo: all
	scripts/demo.sh $(BUILD)

install: all
	DESTDIR=$(DESTDIR) INSTALL_RECORD=$(INSTALL_RECORD) scripts/install.sh $(BUILD) system $(PREFIX)

install-user: all
	DESTDIR=$(DESTDIR) INSTALL_RECORD=$(INSTALL_RECORD) scripts/install.sh $(BUILD) user

uninstall:
	INSTALL_RECORD=$(INSTALL_RECORD) scripts/install.sh $(BUILD) uninstall

clean:
	rm -rf $(BUILD)
