"""Ctrl-C, an early break, a dropped iterator and progress: the search stops
and leaves no thread behind."""

import os
import signal
import subprocess
import sys
import threading

import pytest

import vandric
from conftest import native_threads

# Z_2+Z_2+Z_24 on two threads searches for well over half a minute, counted
# or streamed: every stop below comes while it runs, and only the stop can
# end it early.
LONG = [2, 2, 24]


def interrupt_soon():
    """SIGINT to this process, from a thread of its own, a moment from now."""
    timer = threading.Timer(0.2, os.kill, (os.getpid(), signal.SIGINT))
    timer.start()
    return timer


def test_keyboard_interrupt_stops_a_count():
    before = native_threads()
    timer = None

    def progress(done, atoms):
        # The first report shows the search running; the signal comes while
        # count() waits for it.
        nonlocal timer
        if timer is None:
            timer = interrupt_soon()

    with pytest.raises(KeyboardInterrupt):
        vandric.count(LONG, threads=2, progress=progress)
    timer.join()
    assert native_threads() == before


def test_keyboard_interrupt_stops_an_iteration():
    before = native_threads()
    atoms = vandric.atoms(LONG, threads=2)
    next(atoms)
    timer = interrupt_soon()
    with pytest.raises(KeyboardInterrupt):
        for _ in atoms:
            pass
    timer.join()
    del atoms
    assert native_threads() == before


def test_an_early_break_stops_the_search():
    before = native_threads()
    for i, _ in enumerate(vandric.atoms(LONG, threads=2)):
        if i == 1000:
            assert native_threads() > before
            break
    assert native_threads() == before


def test_a_dropped_iterator_releases_its_threads():
    before = native_threads()
    atoms = vandric.atoms(LONG, threads=2)
    next(atoms)
    assert native_threads() > before
    del atoms
    assert native_threads() == before
    with vandric.atoms(LONG, threads=2) as atoms:
        next(atoms)
    assert native_threads() == before
    assert list(atoms) == []


def test_the_interpreter_exits_with_an_iterator_still_open():
    script = ("import vandric\n"
              f"atoms = vandric.atoms({LONG}, threads=2)\n"
              "next(atoms)\n"
              "print('started', flush=True)\n")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True,
                          timeout=120, env=os.environ)
    assert done.returncode == 0, done.stderr
    assert done.stdout == "started\n"


class Enough(Exception):
    pass


@pytest.mark.parametrize("kind", ["count", "atoms"])
def test_progress_tells_the_part_done_and_the_atoms_so_far(kind):
    before = native_threads()
    calls = []

    def progress(done, atoms):
        calls.append((done, atoms))
        if len(calls) == 3:
            raise Enough()

    with pytest.raises(Enough):
        if kind == "count":
            vandric.count(LONG, threads=2, progress=progress)
        else:
            for _ in vandric.atoms(LONG, threads=2, progress=progress):
                pass
    assert native_threads() == before
    assert len(calls) == 3
    for (done, atoms), (later_done, later_atoms) in zip(calls, calls[1:]):
        assert 0 <= done <= later_done <= 1
        assert 0 <= atoms <= later_atoms
    assert all(isinstance(atoms, int) for _, atoms in calls)
