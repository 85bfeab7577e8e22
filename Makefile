# The two commands a new user needs: `make demo` and `make test`.
# Both install what is missing, configure, build, and are safe to repeat.

PRESET ?= release
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE := samples/dewiki-20170701-sample.cur.sql
DEMO   := build/demo

.PHONY: all setup build demo test test-robust install deb clean test-windows dist-windows dist-windows-converter windows-qt test-sanitize test-thread fuzz bench bench-full bench-build bench-instructions readability

all: build

setup:
	@sh scripts/setup.sh build editor

$(BUILD)/build.ninja: CMakeLists.txt CMakePresets.json | setup
	cmake --preset $(PRESET)

build: setup $(BUILD)/build.ninja
	cmake --build --preset $(PRESET) -j $(JOBS)

# The sample both ways: as the markup stands, and with clean.  One article's
# first entry is shown from each, cut at a character's end.
DEMO_ARTICLE := Flagge der Lord-Howe-Insel
demo: build
	@mkdir -p $(DEMO)
	build/bin/lexiform $(SAMPLE) $(DEMO)/dewiki.txt
	@echo
	build/bin/lexiform $(SAMPLE) $(DEMO)/dewiki-clean.txt quiet clean
	@echo
	@echo "dictionary: $(DEMO)/dewiki.txt ($$(wc -l < $(DEMO)/dewiki.txt) lines)"
	@echo "with clean: $(DEMO)/dewiki-clean.txt ($$(wc -l < $(DEMO)/dewiki-clean.txt) lines: articles only)"
	@echo
	@echo "the entry of \"$(DEMO_ARTICLE)\" before:"
	@grep -a -m 1 "^$(DEMO_ARTICLE) ///" $(DEMO)/dewiki.txt | cut -b 1-480 | iconv -c -f UTF-8 -t UTF-8 | fold -s -w 100
	@echo
	@echo "and with clean:"
	@grep -a -m 1 "^$(DEMO_ARTICLE) ///" $(DEMO)/dewiki-clean.txt | cut -b 1-480 | iconv -c -f UTF-8 -t UTF-8 | fold -s -w 100

test: build
	ctest --preset $(PRESET) -j $(JOBS)

# The long robustness test: ROBUST_COUNT tries of two and of eight runs at
# once on one dic-file, and four times as many runs sent a random signal at a
# random moment; every dictionary must be whole, old or new.
ROBUST_COUNT ?= 50
test-robust: build
	LEXIFORM_ROBUST_COUNT=$(ROBUST_COUNT) ctest --preset $(PRESET) -R '^LongRuns\.' --output-on-failure

# The programs, tables, manual pages and the editor's desktop entry under
# PREFIX (with DESTDIR in front, for staging).
PREFIX ?= /usr/local
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian packages build/lexiform_<version>_<arch>.deb and
# build/lexiform-editor_<version>_<arch>.deb, from a build of their own with
# Debian's flags, checked by lintian.
deb: setup
	@sh scripts/setup.sh deb
	@sh scripts/deb.sh build $(JOBS)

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

# The Windows build (see the README's "Building for Windows"): cross-compiled,
# tested under Wine.  The editor's part needs Qt for Windows, which
# windows-qt builds once into ~/.cache/lexiform/windows (dist-windows does it
# when it is missing; test-windows only with LEXIFORM_WINDOWS_QT=1).
test-windows:
	@sh scripts/windows.sh test $(JOBS)

dist-windows:
	@sh scripts/windows.sh dist $(JOBS)

# The zip without the editor, which needs no Qt: what CI runs where Qt for
# Windows is not built.
dist-windows-converter:
	@sh scripts/windows.sh dist-converter $(JOBS)

windows-qt:
	@sh scripts/setup.sh build windows
	@sh scripts/windows-deps.sh qt $(JOBS)

# Speed of each input form against its yardstick (the copy limit, the SQL
# twin, lbzip2, gzip), on dumps generated from the corpus under build/bench/
# (made once, then reused); see bench/.
BENCH       := build/bench
CORPUS      ?= ../shared/corpus/sql
BENCH_SIZES ?= 256M,1G
BENCH_RUNS  ?= 3
BENCH_ARGS  ?=
BENCH_TOOL   = $(BENCH)/build/bench/lexiform-bench --bin $(BENCH)/build/bin --corpus $(CORPUS) --dir $(BENCH) --runs $(BENCH_RUNS) $(BENCH_ARGS)

bench-build:
	@sh scripts/setup.sh build bench
	cmake -S . -B $(BENCH)/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DLEXIFORM_WERROR=ON -DLEXIFORM_EDITOR=OFF \
	  -DLEXIFORM_TESTS=OFF -DLEXIFORM_BENCH=ON -DLEXIFORM_BIN_DIR=$(CURDIR)/$(BENCH)/build/bin > /dev/null
	cmake --build $(BENCH)/build -j $(JOBS)

bench: bench-build
	$(BENCH_TOOL) --sizes $(BENCH_SIZES)
	@echo
	@echo "topic table and entry index against their plain forms:"
	$(BENCH)/build/bench/lexiform-structures $(BENCH)/structures.txt

# 1 GiB and 4 GiB dumps of the same record shape for the growth, and a 4 GiB
# run with 3,000,000 titles, checked line by line.
bench-full: bench-build
	$(BENCH_TOOL) --full

# Instruction counts of one conversion of a 32 MiB dump under callgrind.
bench-instructions: bench-build
	$(BENCH_TOOL) --instructions 32M

# What is left of wiki markup per 100 articles of the corpus exports, as it
# is and with clean, beside the plain text of a markup library where Debian's
# python3-mwparserfromhell is installed; fails when a goal is missed.
READABILITY_CORPUS ?= ../shared/corpus
PYTHON ?= $(shell test -x /usr/bin/python3 && echo /usr/bin/python3 || echo python3)
readability: build
	@sh scripts/setup.sh readability
	$(PYTHON) scripts/readability.py --bin build/bin --corpus $(READABILITY_CORPUS) --work build/readability/work \
	  --wtf build/readability

clean:
	rm -rf build
