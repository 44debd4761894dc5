#!/bin/sh
# Runs the shell examples of one section of README.md and compares what each prints with what
# the README shows after it.
# Usage: readme_test.sh README SECTION BIN_DIR
# In the section's ```sh blocks a line "$ COMMAND" is run by sh with BIN_DIR first on PATH;
# the lines after it, up to the next command or the block's end, are its standard output,
# and it must write nothing on standard error.
set -eu
readme=$1 section=$2 bin=$(cd "$3" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
    printf 'readme_test: %s\n' "$*" >&2
    exit 1
}

awk -v section="$section" -v dir="$scratch" '
    /^## / { inside = $0 == "## " section; next }
    !inside { next }
    /^```sh$/ { block = 1; next }
    /^```/ { block = 0; next }
    !block { next }
    /^\$ / {
        if (n) { close(dir "/cmd." n); close(dir "/want." n) }
        n++
        print substr($0, 3) > (dir "/cmd." n)
        printf "" > (dir "/want." n)
        next
    }
    n { print > (dir "/want." n) }
' "$readme"

count=0
for cmd in "$scratch"/cmd.*; do
    [ -f "$cmd" ] || fail "no examples in the section '$section'"
    n=${cmd##*.}
    got=$(cd "$scratch" && PATH="$bin:$PATH" sh "$cmd" 2>"$scratch/err") || true
    want=$(cat "$scratch/want.$n")
    [ "$got" = "$want" ] || fail "\$ $(cat "$cmd")
printed:
$got
where README.md shows:
$want"
    [ ! -s "$scratch/err" ] || fail "\$ $(cat "$cmd") wrote on standard error: $(cat "$scratch/err")"
    count=$((count + 1))
done
printf '%s\n' "readme_test: $count examples of '$section' print what README.md shows"
