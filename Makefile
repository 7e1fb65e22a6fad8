# Entry points: `make test` and `make run`. Both install missing Debian
# packages first, so a fresh Debian 12 machine needs nothing else.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)
# ON makes every compiler warning an error (CI sets it; a user's build never fails on a warning).
WERROR ?= OFF

.PHONY: all deps configure build test run bench clean

all: build

deps:
	@bash scripts/install-deps.sh

# Configures once, and again when WERROR differs from the build folder's setting.
configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ] || ! grep -qx "VT_WERROR:BOOL=$(WERROR)" $(BUILD_DIR)/CMakeCache.txt; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) -DVT_WERROR=$(WERROR); \
	fi

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS) --timeout 600

run: build
	$(BUILD_DIR)/ui/Vellumtide $(ARGS)

bench: build
	@for b in $(BUILD_DIR)/bench/*_bench $(BUILD_DIR)/tests/mail_engine/fakelib/full/*_bench; do [ -x "$$b" ] && "$$b"; done; true

clean:
	rm -rf $(BUILD_DIR)
