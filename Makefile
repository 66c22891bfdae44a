# The two set-up commands are `make video` and `make test`; see README.md.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX     ?= /usr/local

.PHONY: all deps build video mp4 play install test test-release test-asan bench clean

all: build

deps:
	@bash scripts/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Records the whole demo without a window and without a sound device (/FAST opens none).
video: build
	SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./$(BUILD)/palimorevans /REC DEMO.AVI /FAST
	@echo "DEMO.AVI is in $(CURDIR): play it with ffplay DEMO.AVI, mpv DEMO.AVI or VLC."

# DEMO.MP4 from DEMO.AVI (recorded first when it is missing), for sharing: see scripts/make-mp4.
mp4: deps
	@[ -f DEMO.AVI ] || $(MAKE) --no-print-directory video
	bash scripts/make-mp4 DEMO.AVI DEMO.MP4

play: build
	./$(BUILD)/palimorevans

# The program into $(PREFIX)/bin, the sounds into $(PREFIX)/share/palimorevans/audios;
# DESTDIR, when set, is put in front of both (a packager's staging folder).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

test: deps test-release test-asan

test-release:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPALIMOREVANS_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DPALIMOREVANS_BENCH=ON -DPALIMOREVANS_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bash bench/run $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD)
