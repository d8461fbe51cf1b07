#!/usr/bin/env bash
# Lints one configured man page as man(1) renders it for a user:
#   man_lint.sh PAGE PROGRAM OTHER_PAGE...
# - LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l PAGE prints no warning
#   (man exits 0 even when groff warns, so its standard error is the test);
# - every option that PROGRAM --help names heads a paragraph of OPTIONS,
#   so that none runs into the text before it;
# - SEE ALSO names each OTHER_PAGE as NAME(1).
# Exit status 77, which CTest counts as skipped, when man is missing.
set -u
page=$1 program=$2
shift 2
if ! command -v man >/dev/null 2>&1; then
  echo "SKIPPED: no man program (on Debian: apt-get install man-db)"
  exit 77
fi
status=0
fail() { echo "FAIL: $page: $*" >&2; status=1; }

err=$(mktemp) || exit 1
trap 'rm -f "$err"' EXIT
text=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>"$err")
[ -n "$text" ] || fail "man rendered nothing"
[ ! -s "$err" ] || { cat "$err" >&2; fail "man warns"; }

# A section is what lies between its heading (at the margin) and the next.
section() { awk -v h="$1" '/^[^ ]/ { on = ($0 == h); next } on' <<<"$text"; }
# The tags of OPTIONS: lines at the tag indent that start with a dash.
tags=$(section OPTIONS | grep -E '^       -')
help=$("$program" --help) || fail "$program --help failed"
options=$(grep -oE '(^|[^[:alnum:]-])--?[[:alpha:]][[:alnum:]-]*' <<<"$help" |
          sed -E 's/^[^-]//' | sort -u)
for opt in $options; do
  grep -qE -- "(^|[^[:alnum:]-])$opt([^[:alnum:]-]|\$)" <<<"$tags" ||
    fail "$opt of $program --help heads no paragraph of OPTIONS"
done

see_also=$(section "SEE ALSO")
for other in "$@"; do
  grep -qF "$other(1)" <<<"$see_also" || fail "SEE ALSO does not name $other(1)"
done
exit $status
