# The two set-up commands are `make video` and `make test`; see README.md.
BUILD      ?= build
ASAN_BUILD ?= build-asan
BENCH_BUILD ?= build-bench
# The page: the site is written into WEB_BUILD; Emscripten's build tree lives in the native one.
WEB_BUILD  ?= build-web
WEB_CMAKE  ?= $(BUILD)/web
# DEMO.EXE and its AUDIOS folder are written into DOS_BUILD; the DOS build tree lives in the native one.
DOS_BUILD  ?= build-dos
DOS_CMAKE  ?= $(BUILD)/dos
JOBS       ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX     ?= /usr/local
# The suite needs the test group's packages (gtest, the 32-bit compiler of its x87 check): a build
# folder that a target other than a test one configures first is made without it, so that make,
# make play, make video and make install need only the build group. The test targets turn it on.
SUITE_FLAG = $(if $(wildcard $(BUILD)/CMakeCache.txt),,-DPALIMOREVANS_TESTS=OFF)

.PHONY: all deps build video mp4 play install uninstall web dos dosbox format test test-release test-web test-asan bench clean

all: build

# Every group of packages that the targets below install for themselves (scripts/install-deps).
deps:
	@bash scripts/install-deps

build:
	@bash scripts/install-deps build
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(SUITE_FLAG) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Records the whole demo without a window and without a sound device (/FAST opens none).
video: build
	SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./$(BUILD)/palimorevans /REC DEMO.AVI /FAST
	@echo "DEMO.AVI is in $(CURDIR): play it with ffplay DEMO.AVI, mpv DEMO.AVI or VLC."

# DEMO.MP4 from DEMO.AVI (recorded first when it is missing), for sharing: see scripts/make-mp4.
mp4:
	@bash scripts/install-deps mp4
	@[ -f DEMO.AVI ] || $(MAKE) --no-print-directory video
	bash scripts/make-mp4 DEMO.AVI DEMO.MP4

play: build
	./$(BUILD)/palimorevans

# The program into $(PREFIX)/bin, the sounds into $(PREFIX)/share/palimorevans/audios, the
# manual page, the menu entry, the AppStream file and the licence under $(PREFIX)/share;
# DESTDIR, when set, is put in front of both (a packager's staging folder).
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Removes what the last `make install` put, with the same DESTDIR (cmake/uninstall.cmake).
uninstall:
	cmake --build $(BUILD) --target uninstall

# The page in a web browser: the program built with Emscripten into $(WEB_BUILD)/ (index.html,
# palimorevans.js, palimorevans.wasm and palimorevans.data, the sound set the native build
# synthesises). Debian's Emscripten finds its helpers only through NODE_PATH.
web:
	@bash scripts/install-deps build web
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(SUITE_FLAG) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target sound_set
	NODE_PATH=/usr/share/nodejs emcmake cmake -S . -B $(WEB_CMAKE) -DCMAKE_BUILD_TYPE=Release \
	  -DPALIMOREVANS_SOUND_DIR=$(abspath $(BUILD))/audios -DPALIMOREVANS_SITE_DIR=$(abspath $(WEB_BUILD)) >/dev/null
	NODE_PATH=/usr/share/nodejs cmake --build $(WEB_CMAKE) -j $(JOBS)
	@echo "The page is in $(WEB_BUILD)/: serve it with python3 -m http.server -d $(WEB_BUILD) and open http://localhost:8000/"

# DEMO.EXE for DOS: the program built by the host's g++ as 32-bit freestanding code, its own
# start-up and runtime (src/platform/dos/), and the sound set the native build synthesises.
dos:
	@bash scripts/install-deps build dos
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(SUITE_FLAG) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS) --target sound_set
	cmake -S . -B $(DOS_CMAKE) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/dos-toolchain.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DPALIMOREVANS_SOUND_DIR=$(abspath $(BUILD))/audios -DPALIMOREVANS_DOS_DIR=$(abspath $(DOS_BUILD)) >/dev/null
	cmake --build $(DOS_CMAKE) -j $(JOBS)
	@echo "DEMO.EXE and AUDIOS are in $(DOS_BUILD)/"

# Plays DEMO.EXE in a DOSBox window with the settings shipped beside it (Escape ends the
# demo; `exit` at the DOS prompt, or closing the window, ends DOSBox).
dosbox: dos
	cd $(DOS_BUILD) && dosbox -conf DOSBOX.CONF

# Formats every C++ file of ours as the suite's format check wants it.
format:
	bash scripts/check-format --fix

test: test-release test-web test-asan

test-release: dos
	@bash scripts/install-deps test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DPALIMOREVANS_TESTS=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A headless Chromium plays the page from a local web server; the picture check compares it
# with a recording of the native program.
test-web: web
	@bash scripts/install-deps test
	cmake --build $(BUILD) -j $(JOBS) --target palimorevans
	node tests/web/browser_test.mjs --site $(WEB_BUILD) --native $(BUILD)

test-asan:
	@bash scripts/install-deps test
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DPALIMOREVANS_SANITIZE=ON $(CMAKE_FLAGS) >/dev/null
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp:print_suppressions=0 UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

bench:
	@bash scripts/install-deps build bench
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=Release -DPALIMOREVANS_BENCH=ON -DPALIMOREVANS_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	bash bench/run $(BENCH_BUILD)

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(BENCH_BUILD) $(WEB_BUILD) $(DOS_BUILD)
