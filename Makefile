# make run   : install what is missing, build, and start the server on PORT
# make test  : install what is missing, build, and run every test, then a
#              few seconds of each fuzz target
# make fuzz  : run each fuzz target for FUZZ_SECONDS
# make package: build the server and its Debian package (build/*.deb)
PORT ?= 8080
BUILD ?= build
DATA ?= data
FUZZ_SECONDS ?= 300
FUZZ_SMOKE_SECONDS ?= 5

STRENGTH ?=

.PHONY: all deps test-deps build run test fuzz bench strength package clean

all: build

deps:
	@scripts/install_deps.sh

test-deps:
	@scripts/install_deps.sh --test

# The server only; the tests build with `make test`. The warnings setting is
# left as the build folder has it, so that switching between the two does
# not rebuild everything.
build: deps
	@cmake -S . -B $(BUILD) -G Ninja >/dev/null
	@cmake --build $(BUILD) --target antichess

run: build
	@mkdir -p $(DATA)
	@[ -f $(DATA)/initial.brd ] || cp boards/initial.brd $(DATA)/initial.brd
	@echo "Play antichess at http://localhost:$(PORT)/play"
	@echo "(the classic pages: http://localhost:$(PORT)/)"
	@cd $(DATA) && exec ../$(BUILD)/antichess $(PORT) http://localhost:$(PORT)/

test: test-deps
	@cmake -S . -B $(BUILD) -G Ninja -DANTICHESS_WERROR=ON >/dev/null
	@cmake --build $(BUILD)
	@cd $(BUILD) && ctest --output-on-failure -j2
	@scripts/fuzz.sh $(FUZZ_SMOKE_SECONDS)

# The package takes the built binary as it is (nothing else is built).
package: build
	@cd $(BUILD) && cpack -G DEB

fuzz: test-deps
	@scripts/fuzz.sh $(FUZZ_SECONDS)

bench: build
	@cmake --build $(BUILD) --target $$(cd bench && ls *.cc 2>/dev/null | sed 's/\.cc$$//')
	@for b in bench/*.cc; do n=$$(basename $$b .cc); case $$n in archive_*) continue;; esac; echo "== $$n"; $(BUILD)/$$n; done
	@echo "== archive_bench"; python3 bench/archive_bench.py --build $(BUILD)
	@echo "== load_bench"; python3 bench/load_bench.py --binary $(BUILD)/antichess
	@echo "== journal_bench"; python3 bench/journal_bench.py --binary $(BUILD)/antichess
	@echo "== watchers_bench"; python3 bench/watchers_bench.py --binary $(BUILD)/antichess
	@echo "== long_game_bench"; python3 bench/long_game_bench.py --binary $(BUILD)/antichess
	@echo "== lobby_bench"; python3 bench/lobby_bench.py --binary $(BUILD)/antichess
	@echo "== loop_bench"; python3 bench/loop_bench.py --binary $(BUILD)/antichess
	@echo "== proxy_bench"; python3 bench/proxy_bench.py --binary $(BUILD)/antichess

strength: build
	@bench/strength/install_reference.sh
	@cmake --build $(BUILD) --target strength_bench
	@$(BUILD)/strength_bench $(STRENGTH)

clean:
	rm -rf $(BUILD) build-fuzz
