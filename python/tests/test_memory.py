"""Streaming every atom of Z_50 keeps memory bounded by the output cap."""

import resource
import time

import vandric


def test_iterating_every_atom_of_z50_slowly_keeps_memory_bounded():
    # The sequence file of Z_50 is 790 MB of text, and the atoms as Python
    # tuples would take several times that; the reader here pauses now and
    # then, so that the search is ahead of it and has to wait.
    count = 0
    for _ in vandric.atoms([50]):
        count += 1
        if count % 2_000_000 == 0:
            time.sleep(0.5)
    assert count == 15_826_997
    peak_mib = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    assert peak_mib < 300, f"peak resident size {peak_mib:.0f} MiB"
