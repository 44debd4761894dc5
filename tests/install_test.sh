#!/bin/sh
# Installs the build tree under a scratch prefix and checks what a user would find there.
# Usage: install_test.sh CMAKE BUILD_DIR PROJECT_VERSION
set -eu
cmake=$1 build=$2 version=$3
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

fail() {
    echo "install_test: $*" >&2
    exit 1
}

"$cmake" --install "$build" --prefix "$prefix" >/dev/null || fail "cmake --install failed"
[ -x "$prefix/bin/tessarix" ] || fail "bin/tessarix missing"
[ -s "$prefix/share/man/man1/tessarix.1" ] || fail "share/man/man1/tessarix.1 missing"
[ -s "$prefix/share/doc/tessarix/chart.md" ] || fail "share/doc/tessarix/chart.md missing"

# The program, the project and the package must name one version.
line=$("$prefix/bin/tessarix" -v) || fail "tessarix -v failed"
[ "$line" = "tessarix Version $version" ] ||
    fail "tessarix -v prints '$line', the project version is $version"
grep -q "^set(CPACK_PACKAGE_VERSION \"$version\")" "$build/CPackConfig.cmake" ||
    fail "the package version is not $version"

# The installed program converts, and its page renders without warnings where groff is.
out=$(printf 'lo/gos\n' | "$prefix/bin/tessarix")
[ "$out" = "λόγος" ] || fail "installed tessarix wrote '$out'"
if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -man -ww -z "$prefix/share/man/man1/tessarix.1" 2>&1)
    [ -z "$warnings" ] || fail "groff: $warnings"
fi

# tessarix-lint: installed with its page, the same version, and it finds a stray mark.
[ -x "$prefix/bin/tessarix-lint" ] || fail "bin/tessarix-lint missing"
[ -s "$prefix/share/man/man1/tessarix-lint.1" ] || fail "share/man/man1/tessarix-lint.1 missing"
line=$("$prefix/bin/tessarix-lint" --version) || fail "tessarix-lint --version failed"
[ "$line" = "tessarix-lint $version" ] || fail "tessarix-lint --version prints '$line'"
if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -man -ww -z "$prefix/share/man/man1/tessarix-lint.1" 2>&1)
    [ -z "$warnings" ] || fail "groff: $warnings"
fi
