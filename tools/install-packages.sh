#!/bin/sh
# Installs the Debian packages of the groups named (tools/debian-packages) that are missing.
# Usage: tools/install-packages.sh GROUP...
#
# Quiet when every package is installed: one dpkg-query, no network, no root. Otherwise it
# installs them with apt-get, as root or through sudo when sudo asks no password, and says
# what it installs; where it cannot (no dpkg or apt-get, no rights) it names the command that
# would add them and fails, so that make stops before configuring anything.
set -eu
export LC_ALL=C
list=$(dirname "$0")/debian-packages

say() {
    echo "tessarix: $*" >&2
}

if [ $# -eq 0 ]; then
    say "usage: $0 GROUP..."
    exit 1
fi
for group; do
    if ! grep -q "^${group}[[:space:]]" "$list"; then
        say "no group '$group' in $list"
        exit 1
    fi
done
groups=$*

# The packages of those groups, each once, in the order of the list.
wanted=$(awk -v groups=" $groups " '
    /^[ \t]*(#|$)/ { next }
    index(groups, " " $1 " ") && !seen[$2]++ { print $2 }' "$list")
wanted=$(echo $wanted)  # one line

if ! command -v dpkg-query >/dev/null 2>&1; then
    say "this is not a Debian system (no dpkg-query), so the packages cannot be checked."
    say "On Debian or Ubuntu: sudo apt-get install $wanted"
    say "Here install the same tools and libraries by hand, then run make with PACKAGES=skip."
    exit 1
fi

# A package counts as there only when dpkg has it fully installed ("ii"), or when a package
# that is provides it (a Node.js that comes with its own npm).
installed=$(dpkg-query -W -f='${db:Status-Abbrev} ${Package}\n' $wanted 2>/dev/null |
    awk '$1 == "ii" { printf " %s", $2 }') || true
provided=$(dpkg-query -W -f='${db:Status-Abbrev}|${Provides}\n' 2>/dev/null | awk -F'|' '
    $1 ~ /^ii/ && $2 != "" {
        n = split($2, names, ",")
        for (i = 1; i <= n; i++) { sub(/^ +/, "", names[i]); sub(/ .*/, "", names[i]); printf " %s", names[i] }
    }') || true
missing=
for p in $wanted; do
    case "$installed $provided " in
    *" $p "*) ;;
    *) missing="$missing $p" ;;
    esac
done
missing=${missing# }
if [ -z "$missing" ]; then
    exit 0
fi

if [ "$(id -u)" = 0 ]; then
    sudo=
    command="apt-get install $missing"
else
    sudo="sudo -n"
    command="sudo apt-get install $missing"
fi
if ! command -v apt-get >/dev/null 2>&1 ||
    { [ -n "$sudo" ] && ! sudo -n apt-get --version >/dev/null 2>&1; }; then
    say "missing Debian packages ($groups): $missing"
    say "add them with: $command"
    exit 1
fi

export DEBIAN_FRONTEND=noninteractive
say "installing the missing Debian packages ($groups): $missing"

# The package lists are refreshed first only when apt knows no version of a missing package
# (a new machine has no lists yet), and afterwards when an install from old lists fails.
updated=no
update() {
    $sudo apt-get -q update >&2 && updated=yes
}
for p in $missing; do
    if ! apt-cache policy "$p" 2>/dev/null | grep -q 'Candidate: [^(]'; then
        update || true
        break
    fi
done
install() {
    $sudo apt-get -q install -y --no-install-recommends $missing >&2
}
if install || { [ $updated = no ] && update && install; }; then
    exit 0
fi
say "apt-get could not install them; the command was: $command"
exit 1
