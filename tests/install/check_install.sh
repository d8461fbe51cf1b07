#!/usr/bin/env bash
# Installs a build into a temporary prefix and uses it as a user would:
# a separate CMake project finds the library and links it, the installed
# mtconv converts the examples, the man pages are where man looks, and,
# when cpack and dpkg-deb are there, the .deb packages hold what they
# should: python3-qvt unpacked into a scratch root imports and reads the
# installed mtconv's data sets with Debian's python3.
#
# Usage: tests/install/check_install.sh BUILD_DIR
# Environment (optional): CMAKE, CPACK: the tools of the build's CMake;
# CONSUMER_CXX, CONSUMER_FLAGS: the compiler and the flags the consumer is
# built with, so that it links against a sanitizer build too.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
build=$(cd "$1" && pwd)
src=$(cd "$(dirname "$0")/../.." && pwd)
cmake=${CMAKE:-cmake}
cpack=${CPACK:-cpack}

tmp=$(mktemp -d "${TMPDIR:-/tmp}/mtconv-install.XXXXXX")
trap 'rm -rf "$tmp"' EXIT
prefix=$tmp/prefix

fail() {
  echo "check_install: $*" >&2
  exit 1
}
need_file() {
  [ -f "$1" ] || fail "missing after install: ${1#"$tmp"/}"
}

echo "== install into a temporary prefix"
"$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" ||
  { cat "$tmp/install.log" >&2; fail "cmake --install failed"; }
for f in bin/mtconv bin/mtsurvey bin/qvtinfo share/man/man1/mtconv.1.gz \
         share/man/man1/mtsurvey.1.gz share/man/man1/qvtinfo.1.gz \
         include/qvt/qvt.h include/qvt/iqvt.h include/dts/date.h include/dts/span.h; do
  need_file "$prefix/$f"
done
[ -x "$prefix/bin/mtconv" ] && [ -x "$prefix/bin/mtsurvey" ] && [ -x "$prefix/bin/qvtinfo" ] || fail "programs not executable"
for lib in libqvt.a libdts.a mtconvConfig.cmake mtconvConfigVersion.cmake mtconvTargets.cmake; do
  [ -n "$(find "$prefix" -name "$lib" -print -quit)" ] || fail "missing after install: $lib"
done

echo "== the programs component alone: no library, no header"
"$cmake" --install "$build" --prefix "$tmp/programs" --component programs >/dev/null
left=$(cd "$tmp/programs" && find . -type f | sort | tr '\n' ' ')
[ "$left" = "./bin/mtconv ./bin/mtsurvey ./bin/qvtinfo ./share/doc/mtconv/copyright ./share/man/man1/mtconv.1.gz ./share/man/man1/mtsurvey.1.gz ./share/man/man1/qvtinfo.1.gz " ] ||
  fail "programs component holds: $left"
# The Python module goes only where it is asked for: a prefix's
# lib/python3/dist-packages is on no interpreter's path.
[ -z "$(find "$prefix" -name qvt.py -print -quit)" ] || fail "the default install holds qvt.py"

echo "== man pages"
for page in mtconv mtsurvey qvtinfo; do
  file=$prefix/share/man/man1/$page.1.gz
  upper=$(echo "$page" | tr a-z A-Z)
  gzip -t "$file" || fail "$page.1.gz is not gzipped"
  gzip -dc "$file" | grep -q "^\.TH $upper 1 " || fail "$page.1 has no .TH line"
  if command -v man >/dev/null 2>&1; then
    text=$(LC_ALL=C MANWIDTH=80 man --warnings -l "$file" 2>"$tmp/man.err")
    [ ! -s "$tmp/man.err" ] || { cat "$tmp/man.err" >&2; fail "man warns on $page.1"; }
    for heading in SYNOPSIS OPTIONS "EXIT STATUS" FILES EXAMPLES; do
      grep -q "^$heading" <<<"$text" || fail "$page.1 has no $heading section"
    done
  fi
done
# The page is where man looks for it under the prefix.
if command -v man >/dev/null 2>&1; then
  LC_ALL=C MANPATH=$prefix/share/man man -w mtconv | grep -q "^$prefix/share/man/man1/mtconv.1.gz" ||
    fail "man does not find mtconv(1) under the prefix"
fi

echo "== a project of its own finds the library and links it"
consumer_args=(-S "$src/tests/install/consumer" -B "$tmp/consumer" -DCMAKE_PREFIX_PATH="$prefix"
               -DCMAKE_BUILD_TYPE=Release)
[ -n "${CONSUMER_CXX:-}" ] && consumer_args+=(-DCMAKE_CXX_COMPILER="$CONSUMER_CXX")
if [ -n "${CONSUMER_FLAGS:-}" ]; then
  consumer_args+=(-DCMAKE_CXX_FLAGS="$CONSUMER_FLAGS" -DCMAKE_EXE_LINKER_FLAGS="$CONSUMER_FLAGS")
fi
"$cmake" "${consumer_args[@]}" >"$tmp/consumer.log" 2>&1 &&
  "$cmake" --build "$tmp/consumer" >>"$tmp/consumer.log" 2>&1 ||
  { cat "$tmp/consumer.log" >&2; fail "the consumer project does not build against the prefix"; }
mkdir "$tmp/consumer-data"
"$tmp/consumer/consumer" "$tmp/consumer-data" || fail "the consumer's checks failed"

echo "== the installed mtconv converts the examples"
mkdir "$tmp/out"
"$prefix/bin/mtconv" "$src/examples/" "$tmp/out/" S01 3 >"$tmp/mtconv.out" 2>"$tmp/mtconv.err" ||
  { cat "$tmp/mtconv.out" "$tmp/mtconv.err" >&2; fail "installed mtconv failed"; }
done_count=$(grep -c '^Done!$' "$tmp/mtconv.out" || true)
[ "$done_count" -eq 3 ] || fail "expected Done! three times, got $done_count"
for name in S01_201905051200 S01_201905051300 S01_201905051400; do
  need_file "$tmp/out/$name.qvt"
  need_file "$tmp/out/$name.9"
done
"$prefix/bin/qvtinfo" "$tmp/out/S01_201905051300" | grep -q '^site      S01$' ||
  fail "installed qvtinfo does not show the converted data set"

if command -v "$cpack" >/dev/null 2>&1 && command -v dpkg-deb >/dev/null 2>&1; then
  echo "== cpack -G DEB"
  (cd "$build" && "$cpack" -G DEB -B "$tmp/pkg") >"$tmp/cpack.log" 2>&1 ||
    { cat "$tmp/cpack.log" >&2; fail "cpack -G DEB failed"; }
  programs_deb=$(find "$tmp/pkg" -maxdepth 1 -name 'mtconv_*.deb' -print -quit)
  dev_deb=$(find "$tmp/pkg" -maxdepth 1 -name 'mtconv-dev_*.deb' -print -quit)
  python_deb=$(find "$tmp/pkg" -maxdepth 1 -name 'python3-qvt_*_all.deb' -print -quit)
  [ -n "$programs_deb" ] || fail "no mtconv_*.deb made"
  [ -n "$dev_deb" ] || fail "no mtconv-dev_*.deb made"
  [ -n "$python_deb" ] || fail "no python3-qvt_*_all.deb made"
  for deb in "$programs_deb" "$dev_deb" "$python_deb"; do
    echo "-- $(basename "$deb")"
    dpkg-deb -f "$deb" Package Version Architecture Maintainer Depends
    dpkg-deb -c "$deb" | awk '{print $6}' | tee "$deb.list"
    package=$(dpkg-deb -f "$deb" Package)
    grep -q -- "^\./usr/share/doc/$package/copyright\$" "$deb.list" ||
      fail "$(basename "$deb") has no /usr/share/doc/$package/copyright"
    maintainer=$(dpkg-deb -f "$deb" Maintainer)
    [[ "$maintainer" =~ ^[^\<]+\ \<[^@\>]+@[^@\>]+\>$ ]] ||
      fail "$(basename "$deb") has the maintainer field '$maintainer', not 'Name <address>'"
  done
  files() { grep -v '/$' "$1.list" | sort | tr '\n' ' '; }
  [ "$(files "$programs_deb")" = "./usr/bin/mtconv ./usr/bin/mtsurvey ./usr/bin/qvtinfo ./usr/share/doc/mtconv/copyright ./usr/share/man/man1/mtconv.1.gz ./usr/share/man/man1/mtsurvey.1.gz ./usr/share/man/man1/qvtinfo.1.gz " ] ||
    fail "$(basename "$programs_deb") holds: $(files "$programs_deb")"
  for f in /include/qvt/qvt.h /include/dts/date.h /libqvt.a /libdts.a /cmake/mtconv/mtconvConfig.cmake; do
    grep -q -- "$f\$" "$dev_deb.list" || fail "$(basename "$dev_deb") lacks $f"
  done
  if grep -q -E '/bin/|/man/' "$dev_deb.list"; then
    fail "$(basename "$dev_deb") holds programs or man pages"
  fi
  [ "$(files "$python_deb")" = "./usr/lib/python3/dist-packages/qvt.py ./usr/share/doc/python3-qvt/copyright " ] ||
    fail "$(basename "$python_deb") holds: $(files "$python_deb")"
  [ "$(dpkg-deb -f "$python_deb" Depends)" = "python3, python3-numpy" ] ||
    fail "$(basename "$python_deb") depends on: $(dpkg-deb -f "$python_deb" Depends)"
  version=$(grep -m1 '^CMAKE_PROJECT_VERSION:' "$build/CMakeCache.txt" | cut -d= -f2)
  for deb in "$programs_deb" "$python_deb"; do
    [ "$(dpkg-deb -f "$deb" Version)" = "$version" ] ||
      fail "package version $(dpkg-deb -f "$deb" Version) is not the project's $version"
  done

  # The packaged module where Debian's python3 finds it: a scratch root
  # stands in for /, its dist-packages for /usr/lib/python3/dist-packages.
  if /usr/bin/python3 -c 'import numpy' >/dev/null 2>&1; then
    echo "== python3-qvt in a scratch root"
    dpkg-deb -x "$python_deb" "$tmp/root"
    PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -I -c '
import sys
sys.path.insert(0, sys.argv[1])
import qvt
assert qvt.__file__.startswith(sys.argv[1]), qvt.__file__
assert qvt.__version__ == sys.argv[3], qvt.__version__
ds = qvt.open(sys.argv[2])
assert ds.length == 900 and ds.data("Bx").size == 900
assert abs(ds.latitude_deg - 50.452057) < 1e-6
season = qvt.open_season(sys.argv[2].rsplit("/", 1)[0])
assert len(season.datasets) == 3
' "$tmp/root/usr/lib/python3/dist-packages" "$tmp/out/S01_201905051300" "$version" ||
      fail "python3-qvt does not import or read from the scratch root"
  else
    echo "== /usr/bin/python3 has no numpy: python3-qvt is not imported"
  fi
else
  echo "== cpack or dpkg-deb not found: the .deb is not checked"
fi

# The README's pip route on Debian: a virtual environment that sees the
# system's numpy, and pip told to fetch nothing. pip builds in the folder
# it is given, so it gets a copy.
if /usr/bin/python3 -c 'import numpy, setuptools, venv, ensurepip' >/dev/null 2>&1; then
  echo "== pip install ./python into a --system-site-packages venv, offline"
  cp -r "$src/python" "$tmp/python-src"
  /usr/bin/python3 -m venv --system-site-packages "$tmp/venv" >"$tmp/venv.log" 2>&1 &&
    PIP_NO_INDEX=1 PIP_DISABLE_PIP_VERSION_CHECK=1 "$tmp/venv/bin/pip" install -q \
      --no-build-isolation --no-deps "$tmp/python-src" >>"$tmp/venv.log" 2>&1 ||
    { cat "$tmp/venv.log" >&2; fail "pip install ./python into the venv failed"; }
  (cd "$tmp" && "$tmp/venv/bin/python" -c '
import sys, qvt
assert qvt.__file__.startswith(sys.prefix), qvt.__file__
assert qvt.open(sys.argv[1]).length == 900
' "$tmp/out/S01_201905051300") || fail "the venv's qvt does not read the data set"
else
  echo "== /usr/bin/python3 lacks numpy, setuptools or venv: pip install ./python is not tried"
fi

echo "check_install: all checks passed"
