# Set-up, build, test and demo in one place; every target installs what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc)
RENDER = $(BUILD)/orvandelium-render

.PHONY: deps configure build install test demo bench clean references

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
	@echo "Demo written: out/demo.wav and out/demo.png (factory presets: out/demo-factory-*.wav/.png), out/editor.png"

# Re-records the factory preset reference renders after an intended change of sound.
references: configure
	cmake --build $(BUILD) -j$(JOBS) --target orvan_plugin_tests
	ORVAN_RECORD_REFERENCES=1 $(BUILD)/orvan_plugin_tests --gtest_filter='ReferenceRenders.*'

# synthv1 draws its (unused) interface with Qt, which needs a platform even off screen.
bench: build
	@bash scripts/install-bench-peers.sh
	$(BUILD)/orvan_process_bench
	QT_QPA_PLATFORM=offscreen $(BUILD)/orvan_peer_bench

clean:
	rm -rf $(BUILD) out
