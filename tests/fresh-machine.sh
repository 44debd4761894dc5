#!/bin/sh
# Builds and tests the project as a newcomer does, on a new Debian bookworm with only g++,
# cmake, make, git and GoogleTest: the README's `make` and `make test`, which must install the
# rest themselves. Not part of `make test`: it needs root, the Debian mirror and a few minutes.
# Usage: tests/fresh-machine.sh [DIR [REPO]]
#   DIR   an empty or missing folder for the new system (default: a new one under /var/tmp,
#         removed at the end unless the run failed); a DIR given is kept, for a look inside
#   REPO  the repository to clone, at its HEAD (default: the one this script is in)
# The commands run as root inside the chroot, so make installs its packages with apt-get
# directly; the way through sudo is not exercised here.
set -eu
export LC_ALL=C

say() {
    echo "fresh-machine: $*"
}
fail() {
    say "$*" >&2
    exit 1
}

[ "$(id -u)" = 0 ] || fail "needs root (debootstrap, chroot, mount)"
command -v debootstrap >/dev/null 2>&1 || fail "needs debootstrap (apt-get install debootstrap)"

repo=${2:-$(dirname "$0")/..}
repo=$(git -C "$repo" rev-parse --show-toplevel) || fail "no git repository at $repo"
if [ $# -ge 1 ]; then
    root=$1
    keep=yes
    mkdir -p "$root"
    [ -z "$(ls -A "$root")" ] || fail "$root is not empty"
else
    root=$(mktemp -d /var/tmp/tessarix-fresh.XXXXXX)
    keep=no
fi
root=$(cd "$root" && pwd)
# mktemp makes the folder for its owner alone; the new system's / must be open to every user,
# since the tests run the program as one who may not read the files they lock.
chmod 755 "$root"

# The mirrors apt uses on this machine, so that the new system reaches the same ones.
sources=$(cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources 2>/dev/null || true)
urls=$(echo "$sources" | awk '
    /^deb[ \t]/ { for (i = 2; i <= NF; i++) if ($i ~ /^[a-z]+:\/\//) { print $i; break } }
    /^URIs:/ { for (i = 2; i <= NF; i++) print $i }')
# MIRROR and SECURITY, when set, name others.
mirror=${MIRROR:-$(echo "$urls" | grep -v security | grep -m1 '/debian/*$' || true)}
security=${SECURITY:-$(echo "$urls" | grep -m1 'debian-security/*$' || true)}
[ -n "$mirror" ] || fail "no Debian mirror in /etc/apt/sources*: name one with MIRROR=URL"

mounted=
passed=no
cleanup() {
    for m in $mounted; do
        umount "$m" 2>/dev/null || umount -l "$m" 2>/dev/null || true
    done
    if grep -q " $root/" /proc/mounts; then
        say "something is still mounted in $root: left as it is"
    elif [ $keep = no ] && [ $passed = yes ]; then
        rm -rf "$root"
    elif [ -d "$root/root" ]; then
        say "the new system stays in $root (logs in $root/root)"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP

say "debootstrap --variant=minbase bookworm into $root from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    fail "debootstrap failed; see $root.debootstrap.log"
mv "$root.debootstrap.log" "$root/root/debootstrap.log"

cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
EOF
if [ -n "$security" ]; then
    echo "deb $security bookworm-security main" >>"$root/etc/apt/sources.list"
fi
# Packages must not start services in the chroot.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod +x "$root/usr/sbin/policy-rc.d"
cp /etc/resolv.conf "$root/etc/resolv.conf"
# The registries are reached as this machine reaches them: by its resolver, and trusting the
# certificates it trusts (where its connections pass through a proxy that shows certificates of
# its own, the new system's bundle alone refuses them). The bundle goes beside the system's
# own, which installing ca-certificates writes anew, and npm and Node are pointed to it.
host_certificates=/etc/ssl/certs/ca-certificates.crt
trust=
if [ -f "$host_certificates" ]; then
    mkdir -p "$root/etc/ssl"
    cp "$host_certificates" "$root/etc/ssl/host-certificates.crt"
    trust="npm_config_cafile=/etc/ssl/host-certificates.crt"
    trust="$trust NODE_EXTRA_CA_CERTS=/etc/ssl/host-certificates.crt"
fi

# Mounts on DIR inside the new system; cleanup() unmounts in the opposite order.
attach() {
    where=$root/$1
    shift
    mount "$@" "$where" || fail "cannot mount $where"
    mounted="$where $mounted"
}
attach proc -t proc proc
attach sys -t sysfs sysfs
attach dev --bind /dev
attach dev/pts --bind /dev/pts  # the terminal tests open a pseudo-terminal
attach dev/shm -t tmpfs tmpfs

# The project goes in as a bundle of its HEAD, cloned with the new system's own git.
git -C "$repo" bundle create "$root/root/tessarix.bundle" HEAD 2>/dev/null ||
    fail "git bundle failed in $repo"
say "project: $repo at $(git -C "$repo" log -1 --format='%h %s' HEAD)"

# A clean environment, as a login on the new machine would have, but for the trust above.
in_root() {
    # $trust unquoted: a list of assignments, or none
    env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        TERM=dumb DEBIAN_FRONTEND=noninteractive $trust chroot "$root" sh -c "$1"
}

say "installing g++ cmake make git libgtest-dev, nothing else"
in_root 'apt-get -q update && apt-get -q install -y --no-install-recommends \
    g++ cmake make git libgtest-dev' >"$root/root/base-packages.log" 2>&1 ||
    fail "installing the base packages failed; see $root/root/base-packages.log"
in_root 'git -c advice.detachedHead=false clone -q /root/tessarix.bundle /root/tessarix' ||
    fail "git clone failed"
in_root 'dpkg-query -W -f="\${Package}\n" | sort >/root/packages-before'

# The README's two commands, each with the tail of what it printed.
status=0
for command in make 'make test'; do
    log=/root/$(echo "$command" | tr ' ' -).log
    say "\$ $command"
    start=$(date +%s)
    if in_root "cd /root/tessarix && $command" >"$root$log" 2>&1; then
        result=passed
    else
        result="FAILED (status $?)"
        status=1
    fi
    say "--- the last lines of its output ($(($(date +%s) - start)) s; all of it in $root$log)"
    tail -n 25 "$root$log"
    say "--- $command: $result"
    [ $status = 0 ] || break
done

in_root 'dpkg-query -W -f="\${Package}\n" | sort >/root/packages-after'
say "packages that make installed, with what they pull in:" \
    "$(comm -13 "$root/root/packages-before" "$root/root/packages-after" | wc -l)"
grep -h '^tessarix: ' "$root/root/make.log" "$root/root/make-test.log" 2>/dev/null || true
for f in tessarix tessarix-xml tessarix-lint tessarix-encode; do
    if [ -x "$root/root/tessarix/build/$f" ]; then
        say "built: build/$f"
    else
        say "not built: build/$f"
    fi
done
for f in $(cd "$root/root/tessarix" && find build -name '*.so' -not -path '*/CMakeFiles/*'); do
    say "built: $f"
done
if [ $status = 0 ]; then
    passed=yes
    say "RESULT: make and make test passed on a new bookworm"
else
    say "RESULT: FAILED"
fi
exit $status
