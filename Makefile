# The two commands a new user needs: `make demo` and `make test`.
# Both install what is missing, configure, build, and are safe to repeat.

PRESET ?= release
BUILD  := build/$(PRESET)
JOBS   ?= $(shell nproc 2>/dev/null || echo 2)
SAMPLE := samples/dewiki-20170701-sample.cur.sql
DEMO   := build/demo

.PHONY: all setup build demo test clean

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

clean:
	rm -rf build
