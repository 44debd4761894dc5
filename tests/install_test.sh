#!/bin/sh
# Installs the build tree under a scratch prefix and checks what a user would find there.
# Usage: install_test.sh CMAKE BUILD_DIR PROJECT_VERSION [PYTHON [SANITIZED]]
# PYTHON, the interpreter the module is built for, is empty when the module is left out;
# SANITIZED is 1 for a build with the sanitizers, whose library a plain program cannot load.
set -eu
cmake=$1 build=$2 version=$3 python=${4:-} sanitized=${5:-0}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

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

# The installed program converts.
out=$(printf 'lo/gos\n' | "$prefix/bin/tessarix")
[ "$out" = "λόγος" ] || fail "installed tessarix wrote '$out'"

# Every installed program answers --version with the project's version.
for program in "$prefix"/bin/*; do
    name=${program##*/}
    line=$("$program" --version </dev/null) || fail "$name --version failed"
    case $line in
    *"$version"*) ;;
    *) fail "$name --version prints '$line', the project version is $version" ;;
    esac
done

# Every installed page renders without warnings, as man shows it and, where groff is, strictly.
# Without man (Debian package man-db) the test ends as skipped once the other checks pass.
no_man=
command -v man >/dev/null 2>&1 || no_man="man is not installed: the pages were not rendered"
for page in "$prefix"/share/man/man*/*; do
    if [ -z "$no_man" ]; then
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man -l --warnings "$page" 2>&1 >/dev/null) ||
            fail "man -l ${page#"$prefix"/} failed: $warnings"
        [ -z "$warnings" ] || fail "man -l ${page#"$prefix"/}: $warnings"
    fi
    if command -v groff >/dev/null 2>&1; then
        warnings=$(groff -man -ww -z "$page" 2>&1)
        [ -z "$warnings" ] || fail "groff: $warnings"
    fi
done

# Every installed file belongs to a package: the components the packages are made of
# (packaging/packages.cmake) install the same files as the whole install does.
components=$(sed -n 's/^set(CPACK_COMPONENTS_ALL "\(.*\)")$/\1/p' "$build/CPackConfig.cmake" | tr ';' ' ')
[ -n "$components" ] || fail "no CPACK_COMPONENTS_ALL in CPackConfig.cmake"
for component in $components; do
    "$cmake" --install "$build" --prefix "$scratch/packaged" --component "$component" >/dev/null ||
        fail "cmake --install --component $component failed"
done
(cd "$prefix" && find . -type f | sort) >"$scratch/all"
(cd "$scratch/packaged" && find . -type f | sort) >"$scratch/in_packages"
outside=$(comm -23 "$scratch/all" "$scratch/in_packages")
[ -z "$outside" ] || fail "in no package (install them with COMPONENT tessarix): $outside"

finish() {
    if [ -n "$no_man" ]; then
        echo "install_test: $no_man" >&2
        exit 77
    fi
    exit 0
}
# The library: the headers alone compile without a warning, as C99 and as C++17; the shared
# library is libtessarix.so.0 and exports its interface only; the static one holds machine
# code, not only objects for the link-time optimiser.
examples=$(dirname "$0")/../doc/examples
lib=$(dirname "$(find "$prefix" -name libtessarix.so.0)")
[ -s "$prefix/include/tessarix.h" ] && [ -s "$prefix/include/tessarix/tessarix.hpp" ] ||
    fail "the headers are not installed"
printf '#include <tessarix.h>\n' >"$scratch/h.c"
cc -std=c99 -Wall -Wextra -pedantic -Werror -I"$prefix/include" -c "$scratch/h.c" -o "$scratch/h.o" ||
    fail "tessarix.h does not compile alone as C99"
printf '#include <tessarix/tessarix.hpp>\n' >"$scratch/hpp.cpp"
c++ -std=c++17 -Wall -Wextra -pedantic -Werror -I"$prefix/include" -c "$scratch/hpp.cpp" \
    -o "$scratch/hpp.o" || fail "tessarix/tessarix.hpp does not compile alone as C++17"
soname=$(readelf -d "$lib/libtessarix.so.0" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$soname" = libtessarix.so.0 ] || fail "the SONAME is '$soname'"
others=$(nm -D --defined-only "$lib/libtessarix.so.0" | c++filt | awk '{ $1 = ""; $2 = ""; print }' |
    grep -v -E '^ +(tessarix_|tessarix::|typeinfo (name )?for tessarix::|vtable for tessarix::)' || true)
[ -z "$others" ] || fail "libtessarix.so exports more than its interface: $others"
nm "$lib/libtessarix.a" 2>/dev/null | grep -q ' T tessarix_to_unicode$' ||
    fail "libtessarix.a holds no machine code for tessarix_to_unicode"

# A C and a C++ program built against the installed tree, by pkg-config and by CMake, convert;
# and again once the tree has moved, since tessarix.pc and the CMake package find it from
# where they are.
build_examples() {
    root=$1 libdir=$2 out=$3
    mkdir -p "$out"
    PKG_CONFIG_PATH=$libdir/pkgconfig
    export PKG_CONFIG_PATH
    cc -std=c99 -Wall -Werror $(pkg-config --cflags tessarix) "$examples/convert.c" \
        -o "$out/convert-c" $(pkg-config --libs tessarix) || fail "convert.c does not build by pkg-config"
    c++ -std=c++17 -Wall -Werror $(pkg-config --cflags tessarix) "$examples/convert.cpp" \
        -o "$out/convert-cpp" $(pkg-config --libs tessarix) || fail "convert.cpp does not build by pkg-config"
    [ "$(LD_LIBRARY_PATH=$libdir "$out/convert-c" lo/gos)" = "λόγος" ] || fail "convert-c (pkg-config) is wrong"
    [ "$(printf 'lo/gos\n' | LD_LIBRARY_PATH=$libdir "$out/convert-cpp")" = "λόγος" ] ||
        fail "convert-cpp (pkg-config) is wrong"
    "$cmake" -S "$examples" -B "$out/cmake" -DCMAKE_PREFIX_PATH="$root" >/dev/null ||
        fail "find_package(tessarix) fails with the tree in $root"
    "$cmake" --build "$out/cmake" >/dev/null || fail "the examples do not build by CMake"
    [ "$(LD_LIBRARY_PATH=$libdir "$out/cmake/convert-c" lo/gos)" = "λόγος" ] || fail "convert-c (CMake) is wrong"
    [ "$(printf 'lo/gos\n' | LD_LIBRARY_PATH=$libdir "$out/cmake/convert-cpp")" = "λόγος" ] ||
        fail "convert-cpp (CMake) is wrong"
}
for f in convert.c convert.cpp CMakeLists.txt; do
    awk -v RS='\001' -v file="$examples/$f" 'BEGIN { getline want < file }
        { if (index($0, want) == 0) exit 1 }' "$examples/../../README.md" ||
        fail "README.md does not show doc/examples/$f as it stands"
done
if [ "$sanitized" != 1 ]; then
    build_examples "$prefix" "$lib" "$scratch/examples"
    mv "$prefix" "$scratch/moved"
    build_examples "$scratch/moved" "$scratch/moved/${lib#"$prefix"/}" "$scratch/examples-moved"
    mv "$scratch/moved" "$prefix"
fi

[ -n "$python" ] || finish

# The package imports from the installed path, where the interpreter looks under that prefix.
for module in "$prefix"/lib/python3*/*-packages/tessarix/_tessarix.*.so; do
    [ -f "$module" ] || fail "the Python package is not installed under lib/python3*/*-packages"
    package=${module%/*}
done
for file in __init__.py __init__.pyi py.typed; do
    [ -f "$package/$file" ] || fail "tessarix/$file is not beside the extension"
done
out=$(cd "$scratch" && PYTHONPATH=${package%/*} "$python" -c '
import tessarix
print(tessarix.__file__)
print(tessarix.__version__, tessarix.to_unicode("lo/gos"))') || fail "the installed package does not import"
[ "$out" = "$package/__init__.py
$version λόγος" ] || fail "the installed package says: $out"

# Debian's python3 reads /usr/lib/python3/dist-packages, and /usr/local/lib/python3.X/dist-packages
# for a local install (the prefix of `make install`).
dist=$("$python" -c "import sysconfig; print(int('deb_system' in sysconfig.get_scheme_names()))")
if [ "$dist" = 1 ]; then
    minor=$("$python" -c 'import sys; print(sys.version_info[1])')
    for pair in /usr:lib/python3/dist-packages /usr/local:lib/python3.$minor/dist-packages; do
        at=${pair%%:*} dir=${pair#*:}
        DESTDIR=$scratch/dest "$cmake" --install "$build" --prefix "$at" --component python \
            >/dev/null || fail "cmake --install --prefix $at failed"
        [ -f "$scratch/dest$at/$dir/tessarix/${module##*/}" ] ||
            fail "with prefix $at the package is not in $dir"
        "$python" -c "import sys; sys.exit('$at/$dir' not in sys.path)" ||
            fail "$at/$dir is not on $python's path"
    done
fi
# The installed tessarix-xml converts with the installed core.
out=$(printf '<a lang="greek">lo/gos</a>' | "$prefix/bin/tessarix-xml")
[ "$out" = '<a lang="greek">λόγος</a>' ] || fail "installed tessarix-xml wrote '$out'"

# The installed tessarix-encode writes what the installed tessarix converts back.
out=$(printf 'λόγος\n' | "$prefix/bin/tessarix-encode" | "$prefix/bin/tessarix")
[ "$out" = "λόγος" ] || fail "installed tessarix-encode | tessarix wrote '$out'"

# The installed tessarix-lint finds a stray mark, and says so with status 1.
out=$(printf 'a(\n)a\n' | "$prefix/bin/tessarix-lint" 2>/dev/null) && fail "tessarix-lint found nothing"
case $out in
*stray-mark*) ;;
*) fail "installed tessarix-lint wrote '$out'" ;;
esac
out=$(printf "di' lo/gos" | "$prefix/bin/tessarix-lint" --fix)
[ "$out" = 'di{\u02BC} lo/gos2' ] || fail "installed tessarix-lint --fix wrote '$out'"

finish
