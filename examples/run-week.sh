#!/usr/bin/env bash
# One week of the example net coordinator (net 2:5020, see tolvar.ctl), run
# on a scratch copy of this directory:
#
#   Wednesday 13 March 2024  a test run (-T) takes in what the members sent:
#                            inbound/HUB100.075 (with one line in error),
#                            inbound/HUB200.Z75 (a zip archive) and
#                            uploads/NODE17.D75 (a difference file against
#                            master/NODE17.068), answers each sender by
#                            netmail and writes lastin.txt (-LAS);
#   Thursday 14 March 2024   the processing run (-P) moves the accepted
#                            segments into master/, compiles out/NET5020.075
#                            for Friday (day 075), publishes it archived to
#                            the region coordinator, and merges it into the
#                            full nodelist (-M=nodelist/NODELIST).
#
# Usage: examples/run-week.sh [path to tolvar] [work directory]
# The program is by default build/tolvar of the checkout the script lies
# in, or /usr/bin/tolvar when it runs from the installed examples
# (/usr/share/doc/tolvar/examples). The week runs on a copy of this
# directory in the work directory: by default a new temporary one (named at
# the end); a given one must be missing, empty, or one this script made
# before (it carries the mark .run-week), which is then emptied. Any other
# directory is refused: the script never deletes what it did not make.
# The dates are fixed with faketime when it is installed; without it both
# runs use today's date (see the note printed then).
#
# Given the Windows build tolvar32.exe, the same week runs under wine
# (WINE names wine64, default /usr/lib/wine/wine64; WINEPREFIX as set) with
# the switches written /T, /P, ..., the archivers of windows/compress.ctl
# and the archived segment repacked as a cabinet, inbound/HUB200.C75; the
# output is then published as out/NET5020.C75 (COMPRESS OTHER1).
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
if [ -f "$here/../CMakeLists.txt" ]; then
  default_tolvar="$here/../build/tolvar"
else
  default_tolvar=/usr/bin/tolvar
fi
tolvar_arg="${1:-$default_tolvar}"
tolvar="$(cd "$(dirname "$tolvar_arg")" && pwd)/$(basename "$tolvar_arg")"

if [ ! -x "$tolvar" ]; then
  echo "tolvar not found at $tolvar: build it first (see README.md)" >&2
  exit 1
fi

# The work directory: made here and marked, so a later run may empty it.
mark=.run-week
if [ -z "${2:-}" ]; then
  work="$(mktemp -d "${TMPDIR:-/tmp}/tolvar-week.XXXXXX")"
elif [ ! -e "$2" ] || { [ -d "$2" ] && [ -z "$(ls -A "$2")" ]; }; then
  work="$2"
  mkdir -p "$work"
elif [ -d "$2" ] && [ -f "$2/$mark" ]; then
  work="$2"
  find "$work" -mindepth 1 -delete
else
  echo "run-week.sh: $2 is not empty and was not made by this script: give a new or empty directory" >&2
  exit 1
fi
echo "This directory holds a run of examples/run-week.sh; the script may empty it." >"$work/$mark"
cp -R "$here"/. "$work"/
rm -f "$work/run-week.sh" "$work/.gitattributes"
work="$(cd "$work" && pwd)"
cd "$work"

launcher=()
sw=-
case "$tolvar" in
  *.exe)
    launcher=("${WINE:-/usr/lib/wine/wine64}")
    export WINEDEBUG="${WINEDEBUG:--all}"
    sw=/
    # Wine started under a frozen clock waits for ever: its server runs
    # before (for good, -p) and one run has made the prefix.
    "${WINESERVER:-/usr/lib/wine/wineserver}" -p >/dev/null 2>&1 </dev/null || true
    "${launcher[@]}" "$tolvar" --version >/dev/null 2>&1 </dev/null
    cp windows/compress.ctl compress.ctl
    sed -i 's/^COMPRESS ZIP/COMPRESS OTHER1/' tolvar.ctl
    # The member's zip archive, as the cabinet a Windows member would send.
    unzip -o -q inbound/HUB200.Z75 -d inbound/cab
    (cd inbound/cab && "${launcher[@]}" cabarc.exe -m mszip N ../HUB200.C75 HUB200.075 >/dev/null)
    rm -r inbound/cab inbound/HUB200.Z75
    ;;
esac

if command -v faketime >/dev/null 2>&1; then
  wednesday='2024-03-13 10:00:00'
  last_week=068
  thursday='2024-03-14 10:00:00'
  # The files get the dates they would have in that week. NO_FAKE_STAT lets
  # tolvar read file dates as they are, since it sets them by the fake clock;
  # -f stops that clock, so every run writes the same dates.
  touch -d '2024-03-06 12:00:00 UTC' master/*.068
  touch -d '2024-03-07 10:00:00 UTC' out/NET5020.068
  touch -d '2024-03-08 06:00:00 UTC' nodelist/NODELIST.068
  touch -d '2024-03-12 18:30:00 UTC' inbound/* uploads/*
  run_on() {
    local when="$1"
    shift
    NO_FAKE_STAT=1 TZ=UTC faketime -f "$when" "${launcher[@]}" "$tolvar" "$@"
  }
else
  wednesday='today'
  thursday='today'
  now=$(date +%s)
  # Last week's compiled issue takes the number of the Friday before the
  # coming one, so that this week's difference file can be made against it.
  last_week=$(TZ=UTC date -d 'friday -7 days' +%j)
  mv out/NET5020.068 "out/NET5020.$last_week"
  touch -d "@$((now - 8 * 86400))" master/*.068
  touch -d "@$((now - 7 * 86400))" "out/NET5020.$last_week"
  touch -d "@$((now - 6 * 86400))" nodelist/NODELIST.068
  touch -d "@$((now - 86400))" inbound/* uploads/*
  echo "NOTE: faketime is not installed (Debian package faketime), so both runs"
  echo "use today's date instead of 13 and 14 March 2024: the compiled issue is"
  echo "named for the coming Friday's day number instead of 075, the log and the"
  echo "netmail carry today's date, and the members' issues of last week are"
  echo "cleaned out of master/ as older than a week. The rest happens as described."
  echo
  run_on() {
    shift
    TZ=UTC "${launcher[@]}" "$tolvar" "$@"
  }
fi

# Runs tolvar and shows its console and exit status; a non-zero status (3 to
# 5 after a test run) is the run's report, not a failure of this script.
step() {
  local title="$1" when="$2"
  shift 2
  echo "==== $title ($when): tolvar $*"
  set +e
  run_on "$when" "$@"
  local status=$?
  set -e
  echo "---- exit status: $status"
  echo
}

# The subject of a stored netmail message (72 bytes from offset 72).
subject() {
  dd if="$1" bs=1 skip=72 count=72 2>/dev/null | tr -d '\0'
}

listing() {
  local dir="$1"
  printf '  %-10s' "$dir/"
  if [ -d "$dir" ] && [ -n "$(ls -A "$dir")" ]; then
    ls "$dir" | tr '\n' ' '
  else
    printf '(empty)'
  fi
  echo
}

step "Wednesday: test run" "$wednesday" ${sw}T ${sw}LAS
step "Thursday: processing run" "$thursday" ${sw}P ${sw}M=nodelist/NODELIST

echo "==== Where things are now"
for d in inbound uploads update bad master out nodelist; do
  listing "$d"
done
echo
echo "==== Netmail written for the mailer (netmail/)"
for m in $(ls netmail | sort -n); do
  printf '  %-8s %s\n' "$m" "$(subject "netmail/$m")"
done
echo
echo "==== lastin.txt (written by the test run)"
cat lastin.txt
echo
echo "==== tolvar.log"
cat tolvar.log
echo
# What the processing run made in out/: everything but last week's issue.
describe() {
  case "$1" in
    NET5020.[0-9][0-9][0-9]) echo "the compiled segment for Friday" ;;
    NETDIFF5.[0-9][0-9][0-9]) echo "the difference file against last week's issue" ;;
    *) echo "the archive sent to the region coordinator" ;;
  esac
}
echo "Results are in $work:"
for f in $(ls out); do
  [ "$f" = "NET5020.$last_week" ] && continue
  printf '  %-21s %s\n' "out/$f" "$(describe "$f")"
done
echo "  nodelist/NODELIST.999 the full nodelist with the new segment merged in"
echo "  master/               the accepted segments the compilation read"
echo "  netmail/              receipts, notices and the file attach (*.msg)"
echo "  lastin.txt            when each segment was last received"
echo "  tolvar.log            the run log of both runs"
