# The two commands a new user needs: `make demo` and `make test`.
# Both install what is missing, configure, build, and are safe to repeat.

PRESET ?= release
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE := samples/dewiki-20170701-sample.cur.sql
DEMO   := build/demo

.PHONY: all setup build demo test clean test-windows dist-windows test-sanitize test-thread fuzz bench bench-full bench-build

all: build

setup:
	@sh scripts/setup.sh build editor

$(BUILD)/build.ninja: CMakeLists.txt CMakePresets.json | setup
	cmake --preset $(PRESET)

build: setup $(BUILD)/build.ninja
	cmake --build --preset $(PRESET) -j $(JOBS)

demo: build
	@mkdir -p $(DEMO)
	build/bin/lexiform $(SAMPLE) $(DEMO)/dewiki.txt
	@echo
	@echo "dictionary: $(DEMO)/dewiki.txt ($$(wc -l < $(DEMO)/dewiki.txt) lines)"
	@echo "first lines:"
	@head -n 5 $(DEMO)/dewiki.txt | cut -c 1-160

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer.
test-sanitize: setup
	@sh scripts/setup.sh sanitize
	cmake --preset sanitize
	cmake --build --preset sanitize -j $(JOBS)
	ctest --preset sanitize -j $(JOBS)

# The bzip2 and XML input tests under ThreadSanitizer: the decompressing
# workers, the reader that takes their bytes, and every way a run ends.
test-thread: setup
	@sh scripts/setup.sh sanitize
	cmake --preset thread
	cmake --build --preset thread -j $(JOBS)
	ctest --preset thread -j $(JOBS)

# Each libFuzzer target for FUZZ_SECONDS, side by side on FUZZ_JOBS cores;
# fails on any crash, leak or timeout.
FUZZ_SECONDS ?= 60
FUZZ_JOBS    ?= 1
fuzz:
	@sh scripts/setup.sh build fuzz
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS)
	sh fuzz/run.sh build/fuzz $(FUZZ_SECONDS) $(FUZZ_JOBS)

# The Windows build (see the README's "Windows"): cross-compiled, tested under Wine.
test-windows:
	@sh scripts/windows.sh test $(JOBS)

dist-windows:
	@sh scripts/windows.sh dist $(JOBS)

# Speed against the limit of a plain byte loop, on dumps generated from the
# corpus under build/bench/ (made once, then reused); see bench/.
BENCH       := build/bench
CORPUS      ?= ../shared/corpus/sql
BENCH_SIZES ?= 256M,1G
BENCH_RUNS  ?= 3
BENCH_TOOL   = $(BENCH)/build/bench/lexiform-bench --bin $(BENCH)/build/bin --corpus $(CORPUS) --dir $(BENCH) --runs $(BENCH_RUNS)

bench-build:
	@sh scripts/setup.sh build
	cmake -S . -B $(BENCH)/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEXIFORM_WERROR=ON -DLEXIFORM_EDITOR=OFF \
	  -DLEXIFORM_TESTS=OFF -DLEXIFORM_BENCH=ON -DLEXIFORM_BIN_DIR=$(CURDIR)/$(BENCH)/build/bin > /dev/null
	cmake --build $(BENCH)/build -j $(JOBS)

bench: bench-build
	$(BENCH_TOOL) --sizes $(BENCH_SIZES)
	@echo
	@echo "topic table and entry index against their plain forms:"
	$(BENCH)/build/bench/lexiform-structures $(BENCH)/structures.txt

# 4 GiB with 3,000,000 titles, checked; next to a 1 GiB run for the growth.
bench-full: bench-build
	$(BENCH_TOOL) --full

clean:
	rm -rf build
