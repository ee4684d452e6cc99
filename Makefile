# The two commands of a fresh machine: `make test` and `make run`.
# Parallel build jobs: every processor unless given, as `make run NPROC=3` or NPROC=3 in the
# environment.
ifeq ($(origin NPROC),undefined)
NPROC      := $(shell nproc 2>/dev/null || echo 2)
endif
TEST_DIR   := build/test
REL_DIR    := build/release
BENCH_DIR  := build/bench
FUZZ_DIR   := build/fuzz
CMAKE_GEN  := -G Ninja

.PHONY: deps test run bench fuzz tidy tsan clean check-sources

deps:
	@scripts/install-deps.sh

# Each library compiles as one unit here: a build from scratch is what this target does most.
test: deps
	cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Sanitize \
	  -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" -DCMAKE_C_FLAGS_SANITIZE="-O1 -g1" \
	  -DZV_SANITIZE=ON -DZV_WERROR=ON -DZV_BUILD_TESTS=ON -DZV_UNITY_BATCH=0 -DZV_TEST_JOBS=$(NPROC)
	cmake --build $(TEST_DIR) -j $(NPROC)
	cd $(TEST_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(NPROC) --timeout 600

# Every library source compiled on its own, for the syntax only, in the test build's folder: a
# source that compiles only with what another source of its unity batch included or declared
# fails here. About ten minutes on two cores, so not part of `make test`, which runs the quick
# check by names and whole-type uses instead (scripts/check-includes.py, the ctest entry
# sources.include_what_they_use): it sees most of these slips, not all (README).
check-sources: deps
	cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Sanitize \
	  -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" -DCMAKE_C_FLAGS_SANITIZE="-O1 -g1" \
	  -DZV_SANITIZE=ON -DZV_WERROR=ON -DZV_BUILD_TESTS=ON -DZV_UNITY_BATCH=0 -DZV_TEST_JOBS=$(NPROC)
	cmake --build $(TEST_DIR) -j $(NPROC) --target zv_source_checks

# The tool needs a display: without one (or with one named that is not there) this says so at
# once, before installing or building anything. The build folder is configured only when it is
# new; afterwards its build configures again by itself when a CMake input changed, and a run
# with nothing to build goes straight to the window. Ninja is run itself: `cmake --build` would
# start CMake once more only to start it.
run:
	@scripts/check-display.sh "make run"
	@scripts/install-deps.sh
	@[ -f $(REL_DIR)/build.ninja ] || \
	  cmake -S . -B $(REL_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF
	ninja -C $(REL_DIR) -j $(NPROC)
	@if [ -x $(REL_DIR)/app/ombrix ]; then \
	  exec $(REL_DIR)/app/ombrix; \
	else \
	  echo "The reflection tool is not built yet: nothing to run."; exit 1; \
	fi

bench: deps
	cmake -S . -B $(BENCH_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZV_BUILD_TESTS=OFF -DZV_BUILD_BENCH=ON
	cmake --build $(BENCH_DIR) -j $(NPROC)
	@set -e; for b in $(BENCH_DIR)/bench/bench_*; do \
	  [ -x "$$b" ] || continue; echo "== $$b"; QT_QPA_PLATFORM=offscreen "$$b"; done

fuzz:
	@scripts/install-deps.sh fuzz
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DZV_BUILD_TESTS=OFF -DZV_FUZZ=ON
	cmake --build $(FUZZ_DIR) -j $(NPROC)

# The linter over every library source, with the flags of the test build (.clang-tidy holds the checks).
# It reads each source's own compile command, so its configuration compiles sources one by one.
TIDY_DIR   := build/tidy
tidy:
	@scripts/install-deps.sh tools
	cmake -S . -B $(TIDY_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Sanitize \
	  -DCMAKE_CXX_FLAGS_SANITIZE="-O1 -g1" -DCMAKE_C_FLAGS_SANITIZE="-O1 -g1" \
	  -DZV_SANITIZE=ON -DZV_BUILD_TESTS=ON -DZV_UNITY=OFF
	git ls-files '*.cpp' | grep -v '/tests/\|^bench/\|/fuzz/' | \
	  xargs -P $(NPROC) -n 8 clang-tidy -p $(TIDY_DIR) --quiet

# The tests of every threaded part under ThreadSanitizer (not part of CI): the thread pool, the
# input/output component's workers, the video graph and media reader, the transition engine and
# the thumbnail loading pool. The toolkit is not built with the sanitizer: one suppression file
# names the few functions of it whose hand-over between threads the sanitizer cannot see.
TSAN_DIR   := build/tsan
TSAN_RUN   := QT_QPA_PLATFORM=offscreen \
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/platform/tests/data/tsan.supp"
tsan: deps
	cmake -S . -B $(TSAN_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZV_TSAN=ON -DZV_BUILD_TESTS=ON
	cmake --build $(TSAN_DIR) -j $(NPROC) --target foundations_tests io_tests view_tests thumbnails_tests
	cd $(TSAN_DIR) && $(TSAN_RUN) ./foundations/foundations_tests --gtest_filter='UtilsThreadPool.*'
	cd $(TSAN_DIR) && $(TSAN_RUN) ./io/io_tests --gtest_filter='AsyncFixture.*:VideoGraph.*:VideoFixture.*:MediaReader.*'
	cd $(TSAN_DIR) && $(TSAN_RUN) ./view/view_tests --gtest_filter='ViewVideo.*:TransitionEngine.*'
	cd $(TSAN_DIR) && $(TSAN_RUN) ./thumbnails/thumbnails_tests --gtest_filter='LoadFixture.*:ShellFixture.*'

clean:
	rm -rf build
