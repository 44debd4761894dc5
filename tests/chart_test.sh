#!/bin/sh
# Fails when the committed code chart is not what tessarix-chart prints from the rules now.
# Usage: chart_test.sh TESSARIX_CHART COMMITTED_CHART
set -eu
chart=$1 committed=$2
now=$(mktemp)
trap 'rm -f "$now"' EXIT

"$chart" >"$now"
if ! cmp -s "$committed" "$now"; then
    echo "chart_test: $committed is stale; regenerate it with" >&2
    echo "    build/tessarix-chart > doc/chart.md" >&2
    diff -u "$committed" "$now" | head -n 40 >&2 || true
    exit 1
fi
