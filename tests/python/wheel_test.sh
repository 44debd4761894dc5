#!/bin/sh
# Builds the sdist and, from it alone, the wheel, as a user would; installs the wheel into a
# new virtual environment and runs the Python tests against the package installed there.
# Usage: wheel_test.sh PYTHON SOURCE_DIR PROJECT_VERSION
set -eu
python=$1 source=$2 version=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "wheel_test: $*" >&2
    exit 1
}

if ! "$python" -c 'import build, ensurepip, pybind11, setuptools, wheel' 2>/dev/null; then
    echo "wheel_test: $python lacks what the build needs (Debian packages python3-build," \
        "python3-venv, python3-pybind11, python3-setuptools, python3-wheel; make test installs" \
        "them)" >&2
    exit 77
fi

# The files of the checkout, without what builds left in it: setuptools puts into an sdist
# whatever the SOURCES.txt of an earlier build lists, so a file missing from MANIFEST.in
# would not show.
if git -C "$source" rev-parse --git-dir >/dev/null 2>&1; then
    mkdir "$scratch/source"
    (cd "$source" && git ls-files -z --cached --others --exclude-standard |
        xargs -0 cp --parents -t "$scratch/source") || fail "cannot copy the checkout"
    source=$scratch/source
fi

# Without --sdist or --wheel, build makes the sdist, then the wheel from the unpacked sdist.
"$python" -m build --no-isolation --outdir "$scratch/dist" "$source" >"$scratch/build.log" 2>&1 ||
    { tail -n 40 "$scratch/build.log" >&2; fail "python3 -m build --no-isolation failed"; }
[ -f "$scratch/dist/tessarix-$version.tar.gz" ] || fail "no dist/tessarix-$version.tar.gz"
set -- "$scratch/dist/tessarix-$version"-*.whl
[ -f "$1" ] || fail "no wheel tessarix-$version-*.whl"
wheel=$1
echo "wheel_test: built ${wheel##*/}"

# Debian's pytest is reached through the system's packages; the wheel's package comes first.
"$python" -m venv --system-site-packages "$scratch/venv" || fail "python3 -m venv failed"
venv_python=$scratch/venv/bin/python
site=$("$venv_python" -c 'import sysconfig; print(sysconfig.get_path("purelib"))')
(cd "$site" && find . | sort) >"$scratch/before"
"$venv_python" -m pip install -q --no-index "$wheel" || fail "pip install --no-index failed"

show=$("$venv_python" -m pip show tessarix) || fail "pip show tessarix failed"
for field in "Name: tessarix" "Version: $version" "License: MIT" "Summary: Beta Code to Unicode"; do
    case $show in
    *"$field"*) ;;
    *) fail "pip show tessarix has no '$field': $show" ;;
    esac
done
for file in __init__.py __init__.pyi py.typed; do
    [ -f "$site/tessarix/$file" ] || fail "the wheel installed no tessarix/$file"
done

# From any directory, with its bytecode written as an import writes it.
mkdir "$scratch/elsewhere"
out=$(cd "$scratch/elsewhere" && env -u PYTHONDONTWRITEBYTECODE "$venv_python" -c '
import pydoc, tessarix
print(tessarix.__file__)
print(tessarix.__version__, tessarix.to_unicode("lo/gos"))
print("word_end=True" in pydoc.plain(pydoc.render_doc(tessarix.to_unicode)))') ||
    fail "the installed package does not import"
[ "$out" = "$site/tessarix/__init__.py
$version λόγος
True" ] || fail "the installed package says: $out"

(cd "$scratch/elsewhere" && TESSARIX_PACKAGE_DIR=$site/tessarix TESSARIX_VERSION=$version \
    "$venv_python" -m pytest -q -p no:cacheprovider -m "not slow" "$source/tests/python") ||
    fail "the Python tests fail against the installed wheel"

"$venv_python" -m pip uninstall -q -y tessarix || fail "pip uninstall failed"
(cd "$site" && find . | sort) >"$scratch/after"
left=$(comm -13 "$scratch/before" "$scratch/after")
[ -z "$left" ] || fail "pip uninstall left behind: $left"
