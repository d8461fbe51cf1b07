#!/usr/bin/env bash
# Runs the Python reader's tests (the folder given) with the first
# interpreter that has numpy and pytest: Debian's /usr/bin/python3 first,
# since a python3 earlier on PATH (a pyenv, a venv) may lack numpy.
# Exit status 77, which CTest counts as skipped, when there is none.
set -u
for py in /usr/bin/python3 python3; do
  if command -v "$py" >/dev/null 2>&1 &&
     "$py" -c 'import numpy, pytest' >/dev/null 2>&1; then
    exec "$py" -m pytest -q -p no:cacheprovider "$@"
  fi
done
echo "SKIPPED: no Python interpreter with numpy and pytest (tried /usr/bin/python3 and python3 on PATH; on Debian: apt-get install python3-numpy python3-pytest)"
exit 77
