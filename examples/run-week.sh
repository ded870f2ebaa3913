#!/usr/bin/env bash
# Runs tolvar on the bundled coordinator set-up in a scratch copy of this
# directory and shows what it wrote.
#   examples/run-week.sh [path to tolvar] [work directory]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
tolvar="$(cd "$(dirname "${1:-build/tolvar}")" && pwd)/$(basename "${1:-build/tolvar}")"
work="${2:-$here/../build/example-week}"

rm -rf "$work"
mkdir -p "$work"
cp -R "$here"/. "$work"/
rm -f "$work/run-week.sh"
cd "$work"

echo "== tolvar -? (the help text)"
"$tolvar" -? || true
echo
echo "== tolvar (a run in $work)"
set +e
"$tolvar"
status=$?
set -e
echo "exit status: $status"
echo
echo "== tolvar.log"
cat tolvar.log
echo
echo "Results are in $work"
