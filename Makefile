# Thin wrapper around CMake: `make` builds build/tessarix, `make test` runs the suite.
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_GEN = $(shell command -v ninja >/dev/null 2>&1 && echo "-G Ninja")

.PHONY: all build test test-slow asan fuzz clean format packages

all: build

# Each target first installs the missing Debian packages of its groups in tools/debian-packages
# (as root, or through sudo when it asks no password), or names the command that adds them and
# stops before CMake runs. PACKAGES=skip leaves this out, e.g. off Debian with the libraries
# installed by hand. CMAKE_GEN is looked up after it, since it may install Ninja.
PACKAGES ?= check
install_packages = $(if $(filter skip,$(PACKAGES)),@:,@sh tools/install-packages.sh)
groups = build
test test-slow asan: groups = build test
fuzz: groups = build fuzz
bench: groups = build bench
package: groups = build package
packages:
	$(install_packages) $(groups)

build: packages
	@test -f build/CMakeCache.txt || cmake -S . -B build $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release
	cmake --build build -j $(JOBS)

test: build
	$(install_packages) $(groups)
	ctest --test-dir build --output-on-failure -j $(JOBS) -LE slow

test-slow: build
	$(install_packages) $(groups)
	ctest --test-dir build --output-on-failure -L slow

asan: packages
	@test -f build-asan/CMakeCache.txt || cmake -S . -B build-asan $(CMAKE_GEN) \
	    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTESSARIX_SANITIZE=ON
	cmake --build build-asan -j $(JOBS)
	ctest --test-dir build-asan --output-on-failure -j $(JOBS) -LE slow

# The libFuzzer targets, build-fuzz/NAME (tests/fuzz/CMakeLists.txt); asserts stay on so that
# they can fire. Run one as: build-fuzz/NAME -dict=tests/fuzz/NAME.dict NEW_DIR tests/fuzz/NAME
fuzz: packages
	@test -f build-fuzz/CMakeCache.txt || cmake -S . -B build-fuzz $(CMAKE_GEN) \
	    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	    -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" -DTESSARIX_FUZZ=ON -DTESSARIX_TESTS=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzz_targets

# Speed and memory beside iconv and cat on a generated 100 MiB input; see bench/README.md.
.PHONY: bench
bench: build
	python3 bench/bench.py $(BENCH_ARGS)
	python3 bench/xml_bench.py
	python3 bench/bench_encode.py
	python3 bench/lint_bench.py $(BENCH_ARGS)
	@if [ -f build/python/tessarix/__init__.pyi ]; then cmake --build build --target python_bench; \
	else echo "python_bench: the Python module was not built"; fi
	@if [ -f build/js/package/index.js ]; then node bench/js_bench.mjs build $(BENCH_ARGS); \
	else echo "js_bench: the JavaScript package was not built"; fi

# Installs bin/tessarix and its man page under PREFIX; DESTDIR, if set, is put before it.
PREFIX ?= /usr/local
.PHONY: install package
install: build
	cmake --install build --prefix $(PREFIX)

# The Debian packages build/tessarix_<version>_<arch>.deb and python3-tessarix_..., from the
# same install rules, then what lintian (Debian package lintian) says of them.
package: build
	rm -f build/*.deb
	cd build && cpack
	@if command -v lintian >/dev/null 2>&1; then echo "lintian -I --pedantic build/*.deb"; \
	    lintian -I --pedantic build/*.deb && echo "lintian: no tags"; \
	else echo "lintian is not installed: the packages are not checked"; fi

format:
	git clang-format

clean:
	rm -rf build build-asan build-fuzz build-wheel dist python/tessarix.egg-info
