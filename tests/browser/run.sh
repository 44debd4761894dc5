#!/bin/sh
# Installs playwright-core from the lockfile with npm ci (it downloads no browser) into WORK
# and runs the page's tests there, in Debian's Chromium, headless.
# Usage: run.sh NPM WORK
# The tests read WEB_DIR, TESSARIX_BIN, TESSARIX_ENCODE_BIN, TESSARIX_LINT_BIN and
# TESSARIX_FIXTURES; CHROMIUM names the browser, else it is looked for on PATH.
set -eu
npm=$1 work=$2
here=$(cd "$(dirname "$0")" && pwd)

if [ -z "${CHROMIUM:-}" ]; then
    for name in chromium chromium-browser google-chrome; do
        CHROMIUM=$(command -v "$name") && break
    done
fi
if [ -z "${CHROMIUM:-}" ]; then
    echo "browser_page: no Chromium on PATH (Debian package chromium); set CHROMIUM" >&2
    exit 77
fi
export CHROMIUM

mkdir -p "$work"
cp "$here"/package.json "$here"/package-lock.json "$here"/page.test.js "$work"
cd "$work"
"$npm" ci --no-audit --no-fund --silent
node --test page.test.js
