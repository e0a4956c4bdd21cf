# Velmor: `make run` builds and starts Velmor; `make test` installs what is missing,
# builds and runs every test.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
CLANG := $(shell command -v clang++ 2>/dev/null)
# Compiles hit the cache from any clone's folder.
export CCACHE_BASEDIR := $(CURDIR)
export CCACHE_NOHASHDIR := 1

.PHONY: all deps ui configure build build-e2e test ctest test-ui lint test-sanitizers fuzz bench run clean

all: build

deps:
	@cmake/deps.sh

# The web UI, built into ui/dist when any of its sources changed; the desktop carries it in its
# asset table.
UI_SOURCES := $(shell find ui/src ui/public ui/index.html ui/package.json ui/package-lock.json ui/vite.config.ts ui/tsconfig.json -type f 2>/dev/null)
ui/dist/index.html: $(UI_SOURCES) | deps
	@cd ui && npm run --silent build >/dev/null
	@touch $@

ui: deps ui/dist/index.html

configure: deps ui
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS) >/dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

# A second velmor whose service addresses point at the services end-to-end run's local server
# (http on 127.0.0.1). Only that run uses it; the compiles come from the cache.
E2E_SERVICES_PORT := 47613
E2E_SERVICES_URL := http://127.0.0.1:$(E2E_SERVICES_PORT)
# Its updater asks https://127.0.0.1:$(E2E_UPDATES_PORT) and trusts a minisign key made here once, which
# the updates end-to-end run signs its packages with (the secret key has no password: test use only).
E2E_UPDATES_PORT := 47614
E2E_UPDATE_KEY := build-e2e/update-key
# The same velmor built as the next release (build-e2e/next/bin/velmor): the updates run packages it
# to be applied.
E2E_NEXT_VERSION := 0.1.6
build-e2e: ui
	@mkdir -p $(E2E_UPDATE_KEY) && chmod 700 $(E2E_UPDATE_KEY)
	@[ -f $(E2E_UPDATE_KEY)/velmor.key ] || minisign -G -W -p $(E2E_UPDATE_KEY)/velmor.pub -s $(E2E_UPDATE_KEY)/velmor.key >/dev/null
	@cmake -S . -B build-e2e -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_BUILD_TESTS=OFF -DVELMOR_BUILD_BENCH=OFF \
	  -DVELMOR_UPDATER_ENDPOINT=https://127.0.0.1:$(E2E_UPDATES_PORT)/app-updates/latest.json \
	  -DVELMOR_UPDATER_PUBKEY=$$(base64 -w0 $(E2E_UPDATE_KEY)/velmor.pub) \
	  -DVELMOR_APP_SERVER=$(E2E_SERVICES_URL) -DVELMOR_WEBSITE=$(E2E_SERVICES_URL)/site \
	  -DVELMOR_ANALYTICS_URL=$(E2E_SERVICES_URL) -DVELMOR_ANALYTICS_SITE_ID=0b4a1c9e-2f6d-4e8a-9b1c-3d5e7f9a1b2c \
	  -DVELMOR_ANALYTICS_HOST=app.velmor.test >/dev/null
	@cmake --build build-e2e -j $(JOBS) --target velmor velmor_engine
	@cmake -S . -B build-e2e/next -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_BUILD_TESTS=OFF -DVELMOR_BUILD_BENCH=OFF \
	  -DVELMOR_APP_VERSION=$(E2E_NEXT_VERSION) $$(grep -E '^VELMOR_(UPDATER|APP_SERVER|WEBSITE|ANALYTICS)' build-e2e/CMakeCache.txt \
	  | sed -E 's/^([A-Z_]+):[A-Z]+=(.*)$$/-D\1=\2/') >/dev/null
	@cmake --build build-e2e/next -j $(JOBS) --target velmor

# Every stage in turn (install, build, lint, ctest, Vitest, sanitizers, fuzz), each one's wall time
# printed at the end.
test:
	@MAKE="$(MAKE)" cmake/test-stages.sh

# Every ctest test of build/: unit, process and end-to-end tests side by side, $(JOBS) at a time.
ctest:
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The web UI's lint (above all, nothing newer than the desktop's web view, Chromium 102) and its check
# that every module is imported somewhere.
lint: deps
	@cd ui && npm run --silent lint

# The web UI's unit tests (Vitest).
test-ui: deps
	@cd ui && npx vitest run --reporter=dot

# The engine and desktop cores again under ASan+UBSan, and the threaded parts under TSan.
test-sanitizers: deps
	@cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVELMOR_SANITIZE=address,undefined \
	  -DVELMOR_BUILD_BENCH=OFF -DVELMOR_BUILD_DESKTOP=OFF >/dev/null
	@cmake --build build-asan -j $(JOBS) --target velmor_core_tests velmor_threads_tests
	@ctest --test-dir build-asan --output-on-failure -j $(JOBS) -L "core|threads"
	@cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_SANITIZE=thread \
	  -DVELMOR_BUILD_BENCH=OFF -DVELMOR_BUILD_DESKTOP=OFF >/dev/null
	@cmake --build build-tsan -j $(JOBS) --target velmor_threads_tests
	@TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L threads

# libFuzzer targets (clang only), run briefly side by side.
FUZZ_SECONDS ?= 60
fuzz: deps
ifeq ($(CLANG),)
	@echo "fuzz: clang++ not found, skipped"
else
	@CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELMOR_FUZZ=ON >/dev/null
	@cmake --build build-fuzz -j $(JOBS)
	@cmake/run-fuzzers.sh build-fuzz $(FUZZ_SECONDS)
endif

# The page's open, play and memory figures run in the real velmor under Xvfb; as root the web
# view runs without its sandbox, as in the end-to-end tests.
bench: build
	@cmake --build $(BUILD) -j $(JOBS) --target velmor_bench
	@$(BUILD)/bench/velmor_bench --benchmark_counters_tabular=true
	@cd ui && npx vitest bench --run
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/score-open.bench.mjs $(BUILD)/bin/velmor
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/engine-start.bench.mjs $(BUILD)/bin/velmor
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/autosave-tick.bench.mjs $(BUILD)/bin/velmor
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/export.bench.mjs $(BUILD)/bin/velmor
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/library-folder.bench.mjs $(BUILD)/bin/velmor
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/editing.bench.mjs $(BUILD)/bin/velmor
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/edit-tools.bench.mjs $(BUILD)/bin/velmor
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/bar-editing.bench.mjs $(BUILD)/bin/velmor
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/instrument-panels.bench.mjs $(BUILD)/bin/velmor
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/tuner-detect.bench.mjs $(BUILD)/bin/velmor
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/plugin-list.bench.mjs $(BUILD)/bin/velmor
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/diagnostics-archive.bench.mjs $(BUILD)/bin/velmor
	@xvfb-run -a env $$([ "$$(id -u)" = 0 ] && echo QTWEBENGINE_DISABLE_SANDBOX=1) \
	  node tests/e2e/file-read.bench.mjs $(BUILD)/bin/velmor

# Opens the bundled example score (written by our own exporter).
run: build
	@$(BUILD)/bin/velmor "velmor://open?path=$(CURDIR)/ui/examples/velmor-example.gp"

clean:
	rm -rf build build-asan build-tsan build-fuzz ui/dist
