#!/bin/sh
# Installs the JavaScript package from its tarball into a scratch folder, as a user would, and
# runs its tests there with node's test runner.
# Usage: run.sh NPM TARBALL
# The tests read TESSARIX_BIN, TESSARIX_ENCODE_BIN, TESSARIX_LINT_BIN, TESSARIX_FIXTURES,
# TESSARIX_VERSION and TESSARIX_JS_VERSION.
set -eu
npm=$1 tarball=$2
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cd "$scratch"
echo '{"private": true, "type": "module"}' >package.json
"$npm" install --offline --no-audit --no-fund --silent "$tarball"
cp "$here"/package.test.js "$here"/thread.js .
node --test package.test.js
