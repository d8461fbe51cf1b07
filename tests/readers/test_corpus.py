"""One corpus, two readers, one verdict.

Every data set of corpus/ (listed in corpus/VERDICTS with the verdict it
must get) goes through qvtinfo and through the Python reader, each in a
process of its own under a timeout and a cap on its address space. Both
must give the listed verdict: accept (qvtinfo's summary exits 0; the
reader opens the data set and reads every sample each channel holds) or
refuse (qvtinfo exits 1 with a message; the reader raises FormatError, or
OSError for the file system). A hang, a crash, another exception or a
reader running past the memory cap fails the case."""

import os
import resource
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

HERE = Path(__file__).resolve().parent
CORPUS = HERE / "corpus"
MODULE = HERE.parents[1] / "python"
TIMEOUT = 20  # seconds; a case takes well under one
MEMORY = 1 << 30  # address space of either reader, bytes

# The reader's side, in a child: prints its verdict on the last line.
READER = r"""
import sys
sys.path.insert(0, sys.argv[1])
import qvt
try:
    ds = qvt.open(sys.argv[2])
    for c in ds.channels:
        ds.read(c, c.offset, c.offset + c.length)
except (qvt.FormatError, OSError) as e:
    print("refuse", type(e).__name__, e)
except BaseException as e:
    print("crash", type(e).__name__, e)
    sys.exit(3)
else:
    print("accept")
"""


def cases():
    for line in (CORPUS / "VERDICTS").read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            name, verdict, make, why = line.split(None, 3)
            yield pytest.param(name, verdict, make, id=name)


def prepare(tmp_path, name, make):
    """The case's files copied to a scratch folder, and what cannot be
    kept in a source tree (FIFOs, links to devices, folders, files of tens
    of megabytes) made there."""
    d = tmp_path / name
    src = CORPUS / name
    if src.is_dir():
        shutil.copytree(src, d)
    else:
        d.mkdir()
    if make != "-":
        kind, _, what = make.partition(":")
        target, _, link_to = what.partition("=")
        p = d / target
        if kind in ("grow", "tail"):
            # Blanks before the end line "[]" that the file ends with (grow)
            # or behind it (tail), until the file is that many bytes long.
            text = p.read_bytes()
            size = int(link_to)
            assert text.endswith(b"[]") and size >= len(text), make
            blanks = b" " * (size - len(text))
            p.write_bytes(text[:-2] + blanks + b"[]" if kind == "grow" else text + blanks)
            return d / "H"
        if p.exists() or p.is_symlink():
            p.unlink()
        if kind == "fifo":
            os.mkfifo(p)
        elif kind == "link":
            os.symlink(link_to, p)
        elif kind == "dir":
            p.mkdir()
        else:
            raise AssertionError(f"unknown make {make!r}")
    return d / "H"


def capped():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY, MEMORY))
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def uncapped():
    resource.setrlimit(resource.RLIMIT_CORE, (0, 0))


def run(args, cap=True):
    """Runs a reader; the cap on its address space makes a runaway
    allocation fail at once instead of swamping the machine. A sanitized
    build reserves terabytes of shadow memory up front, so it runs
    without; the peak resident size is held to the cap for both."""
    try:
        r = subprocess.run(args, capture_output=True, text=True, errors="replace",
                           timeout=TIMEOUT, preexec_fn=capped if cap else uncapped,
                           stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        pytest.fail(f"{args[0]} did not end within {TIMEOUT} s")
    # The largest of all children so far: the first case past the cap fails.
    peak = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss * 1024
    assert peak < MEMORY, f"{args[0]} reached {peak} bytes"
    return r


def qvtinfo_verdict(base):
    program = os.environ.get("QVT_QVTINFO")
    if not program or not os.access(program, os.X_OK):
        pytest.skip("QVT_QVTINFO does not name a built qvtinfo")
    r = run([program, str(base)], cap=not os.environ.get("QVT_SANITIZED"))
    if r.returncode == 0 and not r.stderr:
        return "accept", r.stdout
    if r.returncode == 1 and r.stderr.startswith("qvtinfo: "):
        return "refuse", r.stderr
    return "crash", f"status {r.returncode}\n{r.stderr}"


def reader_verdict(base):
    r = run([sys.executable, "-c", READER, str(MODULE), str(base)])
    last = r.stdout.strip().rsplit("\n", 1)[-1] if r.stdout.strip() else ""
    if r.returncode == 0 and last.split(" ", 1)[0] in ("accept", "refuse"):
        return last.split(" ", 1)[0], last
    return "crash", f"status {r.returncode}\n{r.stdout}\n{r.stderr[-2000:]}"


def test_the_corpus_is_listed_whole():
    listed = {p.values[0] for p in cases()}
    on_disk = {p.name for p in CORPUS.iterdir() if p.is_dir()}
    assert on_disk <= listed, f"folders without a verdict: {sorted(on_disk - listed)}"


@pytest.mark.parametrize("name,verdict,make", cases())
def test_both_readers_give_the_listed_verdict(tmp_path, name, verdict, make):
    base = prepare(tmp_path, name, make)
    got_c, said_c = qvtinfo_verdict(base)
    got_py, said_py = reader_verdict(base)
    assert (got_c, got_py) == (verdict, verdict), (
        f"listed {verdict}; qvtinfo: {got_c}: {said_c.strip()[-500:]}\n"
        f"python: {got_py}: {said_py.strip()[-500:]}")


# The response of each channel as the reader gives it, in qvtinfo's words.
RESPONSE_READER = r"""
import sys
sys.path.insert(0, sys.argv[1])
import qvt
for c in qvt.open(sys.argv[2]).channels:
    r = c.response
    print("response: unreadable" if r is None else
          "response: %d %s, %.3g-%.3g Hz" % (len(r.frequency),
          "point" if len(r.frequency) == 1 else "points", r.frequency[0], r.frequency[-1]))
"""


def response_cases():
    for line in (CORPUS / "RESPONSES").read_text().splitlines():
        if line.strip() and not line.startswith("#"):
            name, said = line.split(None, 1)
            make = next(p.values[2] for p in cases() if p.values[0] == name)
            yield pytest.param(name, said, make, id=name)


@pytest.mark.parametrize("name,said,make", response_cases())
def test_both_readers_tell_the_response(tmp_path, name, said, make):
    base = prepare(tmp_path, name, make)
    got_c, out_c = qvtinfo_verdict(base)
    assert got_c == "accept", out_c
    shown = [l.strip() for l in out_c.splitlines() if l.strip().startswith("response: ")]
    # The comment's own line names the file; the line after it tells it.
    assert shown[1:] == [said], out_c
    r = run([sys.executable, "-c", RESPONSE_READER, str(MODULE), str(base)])
    assert r.returncode == 0, r.stderr[-2000:]
    assert r.stdout.splitlines() == [said]
