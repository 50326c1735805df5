# Set-up, build, test and demo in one place; every target installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
RENDER = $(BUILD)/orvandelium-render

.PHONY: deps configure build install test demo bench clean references sanitize fuzz

deps:
	@bash scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release

build: configure
	cmake --build $(BUILD) -j$(JOBS)

install: build
	cmake --install $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

demo: install
	@mkdir -p out
	$(RENDER) --out out/demo.wav
	@for p in 12 40 57 66; do $(RENDER) --factory $$p --out out/demo-factory-$$p.wav || exit 1; done
	cmake -DNPM=npm -DSOURCE_DIR=$(CURDIR) -DSCRATCH=$(CURDIR)/$(BUILD)/page-tests -P cmake/NpmCi.cmake
	ORVAN_TEST_SCRATCH=$(CURDIR)/$(BUILD)/page-tests node scripts/page-screenshot.js out/editor.png
	/usr/bin/python3 scripts/panel_preview.py out/panel-preview.png
	@echo "Demo written: out/demo.wav and out/demo.png (factory presets: out/demo-factory-*.wav/.png), out/editor.png"

# Re-records the factory preset reference renders after an intended change of sound.
references: configure
	cmake --build $(BUILD) -j$(JOBS) --target orvan_plugin_tests
	ORVAN_RECORD_REFERENCES=1 $(BUILD)/orvan_plugin_tests --gtest_filter='ReferenceRenders.*'

# The tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer in their own
# folder; the first report fails the test that reached it.
SANITIZE_BUILD ?= build-sanitize
SANITIZE_ENV = ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1:check_initialization_order=1 \
	LSAN_OPTIONS=suppressions=$(CURDIR)/tests/sanitizer/lsan.supp:print_suppressions=0 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=$(CURDIR)/tests/sanitizer/ubsan.supp

sanitize: deps
	cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVAN_SANITIZE=ON -DORVAN_TEST_TIMEOUT=1500
	cmake --build $(SANITIZE_BUILD) -j$(JOBS) --target orvan_test_programs
	cd $(SANITIZE_BUILD) && $(SANITIZE_ENV) ctest --output-on-failure -j$(JOBS)

# libFuzzer targets (clang) in their own folder, each run for FUZZ_SECONDS.
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 600
FUZZ_TARGETS ?= state preset midi bridge http

fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVAN_FUZZ=ON
	cmake --build $(FUZZ_BUILD) -j$(JOBS) --target $(addprefix orvan_fuzz_,$(FUZZ_TARGETS))
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_TARGETS)

bench: build
	$(BUILD)/orvan_process_bench
	@bash scripts/install-bench-peers.sh
	QT_QPA_PLATFORM=offscreen $(BUILD)/orvan_peer_bench

clean:
	rm -rf $(BUILD) out
