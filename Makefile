# The front door: `make run` and `make test` do all set-up on a fresh Debian 12 machine.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
UI_DIR := apps/desktop/ui

.PHONY: all deps configure build run test test-native test-ui bench clean

all: build

deps:
	bash scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/bin/corvane

# Lint and UI tests first, native tests (the format and layout checks and the end-to-end
# runs among them) last.
test: build
	cd $(UI_DIR) && npm run lint --silent && npm test --silent
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: build
	@set -e; for b in $(BUILD_DIR)/bin/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; "$$b" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true; \
	done

clean:
	rm -rf $(BUILD_DIR) $(UI_DIR)/dist
