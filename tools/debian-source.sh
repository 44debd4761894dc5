#!/bin/sh
# Fetches and unpacks the Debian source of a package into a folder, through apt of its own.
# Usage: tools/debian-source.sh PACKAGE DIR
#
# PACKAGE is a binary package (libutf8proc-dev); its source is taken at the version of the
# installed package when there is one, so that a build from it matches the machine's
# library, else at the newest version apt knows. DIR/source is the unpacked tree, Debian's
# patches applied. The entries apt reads are this machine's own Debian sources as deb-src
# lines, written into DIR with the lists and downloads: nothing outside DIR changes, and no
# root is needed. apt checks every file against the release's signed index.
set -eu
export LC_ALL=C

say() {
    echo "tessarix: $*" >&2
}

if [ $# -ne 2 ]; then
    say "usage: $0 PACKAGE DIR"
    exit 1
fi
package=$1
mkdir -p "$2"
dir=$(cd "$2" && pwd)

# The suites of this Debian release (bookworm, bookworm-updates, bookworm-security): other
# archives the machine reads may have no sources at all.
codename=$(. /etc/os-release && echo "${VERSION_CODENAME:-}")
if [ -z "$codename" ]; then
    say "no VERSION_CODENAME in /etc/os-release: cannot tell which archives are Debian's"
    exit 1
fi

# deb-src entries, one a line, from the enabled deb entries of both formats.
rm -rf "$dir/apt"
mkdir -p "$dir/apt/lists/partial" "$dir/apt/cache/archives/partial" "$dir/apt/parts"
list=$dir/apt/sources.list
{
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$f" ] && awk -v codename="$codename" '
            $1 == "deb" {
                i = 2
                if ($2 ~ /^\[/) { while ($i !~ /\]$/) i++; i++ }
                suite = $(i + 1)
                if (suite == codename || index(suite, codename "-") == 1) {
                    sub(/^deb/, "deb-src"); print
                }
            }' "$f"
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] && awk -v codename="$codename" '
            function flush(   n, s, i, suites) {
                if (types ~ /(^| )deb( |$)/ && enabled != "no" && uris != "") {
                    n = split(suites_line, s, " ")
                    for (i = 1; i <= n; i++) {
                        if (s[i] == codename || index(s[i], codename "-") == 1) {
                            suites = suites " " s[i]
                        }
                    }
                    if (suites != "") {
                        opts = signed != "" ? "[signed-by=" signed "] " : ""
                        split(uris, u, " ")
                        for (i in u) print "deb-src " opts u[i] suites " " comps
                    }
                }
                types = ""; uris = ""; suites_line = ""; comps = ""; signed = ""; enabled = ""
            }
            function value(line) { sub(/^[^:]*:[ \t]*/, "", line); return line }
            /^[ \t]*#/ { next }
            /^[ \t]*$/ { flush(); next }
            tolower($1) == "types:" { types = value($0) }
            tolower($1) == "uris:" { uris = value($0) }
            tolower($1) == "suites:" { suites_line = value($0) }
            tolower($1) == "components:" { comps = value($0) }
            tolower($1) == "signed-by:" { signed = value($0) }
            tolower($1) == "enabled:" { enabled = tolower(value($0)) }
            END { flush() }' "$f"
    done
} >"$list"
if [ ! -s "$list" ]; then
    say "no enabled deb entry for $codename in /etc/apt: no Debian archive to fetch sources from"
    exit 1
fi

apt_get() {
    set -- -q -o Dir::Etc::SourceList="$list" -o Dir::Etc::SourceParts="$dir/apt/parts" \
        -o Dir::State::Lists="$dir/apt/lists" -o Dir::Cache="$dir/apt/cache" \
        -o Debug::NoLocking=1 "$@"
    # As root apt downloads as its user _apt, who may not write into DIR.
    if [ "$(id -u)" = 0 ]; then
        set -- -o APT::Sandbox::User=root "$@"
    fi
    apt-get "$@"
}

# The installed package's own source and version, else the package name for apt to map.
wanted=$(dpkg-query -W -f='${db:Status-Abbrev} ${source:Package}=${source:Version}\n' \
    "$package" 2>/dev/null | awk '$1 == "ii" { print $2; exit }') || true
wanted=${wanted:-$package}

apt_get update >&2
rm -rf "$dir/fetch" "$dir/source"
mkdir -p "$dir/fetch"
(cd "$dir/fetch" && apt_get source "$wanted" >&2)
for tree in "$dir"/fetch/*/; do
    mv "$tree" "$dir/source"
    break
done
if [ ! -d "$dir/source" ]; then
    say "apt-get source $wanted unpacked nothing"
    exit 1
fi
echo "$wanted" >"$dir/source.version"
