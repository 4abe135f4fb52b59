# make run   installs what is missing, builds, and starts Quentaro on a sample
#            diskette image (RUN_ARGS="-a /media/floppy" to point it elsewhere)
# make test  installs what is missing, builds, and runs every test
# make bench builds and runs the benchmarks, which print their figures
# make install PREFIX=/usr/local DESTDIR=  installs the programs, manual pages and completion
# make deb   builds a Debian package, build/quentaro_*.deb
# make lint  runs clang-tidy's fault-finding and naming checks over src/ and
#            fails on any finding
# make check checks the formatting (clang-format) and that no layer includes one above it
# make fuzz  builds the fuzz targets with clang and libFuzzer and runs each for
#            FUZZ_SECONDS (default 60) over its seed corpus (fuzz/)
# PRESET=debug|release|asan builds with that CMake preset in build-PRESET.
PRESET ?=
ifneq ($(PRESET),)
BUILD := build-$(PRESET)
endif
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=
RUN_ARGS ?=
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60

.PHONY: all deps build run test bench install deb fuzz lint check clean

all: build

deps:
	@scripts/install-deps

$(BUILD)/Makefile: | deps
ifneq ($(PRESET),)
	cmake --preset $(PRESET) $(CMAKE_FLAGS)
else
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS)
endif

build: deps $(BUILD)/Makefile
	cmake --build $(BUILD) -j $(JOBS)

# The sample diskette: a FAT image with a dozen files to label.
SAMPLE = $(BUILD)/sample.img
PRINTER ?= pdf:labels.pdf

$(SAMPLE): scripts/make-sample-image | deps
	@mkdir -p $(BUILD)
	scripts/make-sample-image $@

# Only the program itself: the tests and the other tools wait for make test.
run: deps $(BUILD)/Makefile $(SAMPLE)
	cmake --build $(BUILD) -j $(JOBS) --target quentaro
	$(BUILD)/src/quentaro -a $(SAMPLE) -p $(PRINTER) $(RUN_ARGS)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(BUILD) -j $(JOBS) --target bench
	python3 bench/terminal_bench.py $(BUILD)/src/quentaro $(BUILD)/bench/menu_screen
	cmake --build $(BUILD) --target run-bench

PREFIX ?= /usr/local
DESTDIR ?=

install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD) --prefix $(PREFIX)

# The package installs under /usr, so the build is configured for that
# prefix: its modules then go to the multiarch library folder, as Debian keeps
# a program's private libraries.
deb: deps
	cmake -S . -B $(BUILD) -DCMAKE_INSTALL_PREFIX=/usr $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && cpack -G DEB

# A build of its own: everything compiled by clang with coverage for libFuzzer,
# under the address and undefined-behaviour sanitizers, without the tests.
fuzz: deps
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUENTARO_FUZZ=ON -DBUILD_TESTING=OFF \
	  -DQUENTARO_SANITIZE=address,undefined -DQUENTARO_FUZZ_SECONDS=$(FUZZ_SECONDS)
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzzers
	cmake --build $(FUZZ_BUILD) --target run-fuzz

# clang-tidy's checks that find real faults, and the naming (.clang-tidy);
# any finding is an error, so the run fails. Configuring first brings the
# build's compile_commands.json up to date with the sources in the tree;
# nothing needs to be built.
lint: deps $(BUILD)/Makefile
	cmake -S . -B $(BUILD) > /dev/null
	run-clang-tidy -j $(JOBS) -p $(BUILD) -quiet '$(CURDIR)/src/'

# What CI checks besides the tests: the formatting and the layering.
check: deps
	scripts/format --check
	scripts/check-layers

clean:
	rm -rf $(BUILD)
