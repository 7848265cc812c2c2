"""What the module's tests share: the console program, run for real."""

import json
import os
import subprocess

import pytest


def console_binary():
    binary = os.environ.get("VANDRIC_BINARY")
    if not binary:
        pytest.fail("VANDRIC_BINARY names the console program (ctest sets it)")
    return binary


def group_argument(moduli):
    return "/G[" + " ".join(str(m) for m in moduli) + "]"


def run_console(tmp_path, moduli, options):
    """Runs the console program in tmp_path; returns its finished process."""
    done = subprocess.run(
        [console_binary(), group_argument(moduli), *options, "--no-progress"],
        cwd=tmp_path, capture_output=True, text=True, timeout=600)
    assert done.returncode == 0, done.stderr
    return done


def console_json(tmp_path, moduli, options):
    run_console(tmp_path, moduli, [*options, "/OFX", "--json=run.json"])
    with open(tmp_path / "run.json") as f:
        return json.load(f)


def console_lines(tmp_path, moduli, options):
    run_console(tmp_path, moduli, [*options, "/OF[atoms.txt]"])
    with open(tmp_path / "atoms.txt") as f:
        return f.read().splitlines()


def line_of(atom):
    """The sequence file's line of an atom given as tuples of residues."""
    return " + ".join(",".join(str(r) for r in element) for element in atom)


def native_threads():
    """The threads of this process, the interpreter's and any others."""
    return len(os.listdir("/proc/self/task"))
