# Thin wrapper around CMake: `make` builds build/tessarix, `make test` runs the suite.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_GEN := $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build test test-slow asan fuzz clean format

all: build

build:
	@test -f build/CMakeCache.txt || cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

test: build
	ctest --test-dir build --output-on-failure -j $(JOBS) -LE slow

test-slow: build
	ctest --test-dir build --output-on-failure -L slow

asan:
	@test -f build-asan/CMakeCache.txt || cmake -S . -B build-asan $(CMAKE_GEN) \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARIX_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE slow

# The libFuzzer target, build-fuzz/tessarix_fuzz; asserts stay on so that they can fire.
# Run it as: build-fuzz/tessarix_fuzz -dict=tests/fuzz/beta.dict NEW_DIR tests/fuzz/corpus
fuzz:
	@test -f build-fuzz/CMakeCache.txt || cmake -S . -B build-fuzz $(CMAKE_GEN) \
	    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DTESSARIX_FUZZ=ON -DTESSARIX_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS) --target tessarix_fuzz

# Speed and memory beside iconv and cat on a generated 100 MiB input; see bench/README.md.
.PHONY: bench
bench: build
	python3 bench/bench.py $(BENCH_ARGS)
	python3 bench/lint_bench.py $(BENCH_ARGS)

# Installs bin/tessarix and its man page under PREFIX; DESTDIR, if set, is put before it.
PREFIX ?= /usr/local
.PHONY: install package
install: build
	cmake --install build --prefix $(PREFIX)

# The Debian package build/tessarix_<version>_<arch>.deb, from the same install rules.
package: build
	cd build && cpack

format:
	git clang-format

clean:
	rm -rf build build-asan build-fuzz
