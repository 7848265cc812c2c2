"""count() against the console program's JSON document, and the groups."""

from fractions import Fraction

import pytest

import vandric
from conftest import console_json

# Each case: moduli, the console program's options, count()'s arguments.
CASES = [
    ([12], [], {}),
    ([2, 4], ["/O", "/M", "/C"], dict(orders=True, multiplicities=True, cross_numbers=True)),
    ([3, 3], ["/C"], dict(cross_numbers=True)),
    ([2, 6], ["/O", "/M", "/C", "/T3"],
     dict(orders=True, multiplicities=True, cross_numbers=True, threads=3)),
    ([20], ["/BL3", "/BU6"], dict(min_length=3, max_length=6)),
    ([2, 2, 2], ["/FE[1,0,0]", "/RE[0,1,1]", "/O"],
     dict(forbid=[(1, 0, 0)], require=[(0, 1, 1)], orders=True)),
    ([12], ["/FO2", "/OB[3,1]", "/M", "/C"],
     dict(forbid_orders=[2], order_bounds={3: 1}, multiplicities=True, cross_numbers=True)),
]


def fraction_or_none(text):
    return None if text is None else Fraction(text)


@pytest.mark.parametrize("moduli,options,arguments", CASES,
                         ids=[" ".join(map(str, c[0])) + " " + " ".join(c[1]) for c in CASES])
def test_counts_equal_the_console_programs_json(tmp_path, moduli, options, arguments):
    doc = console_json(tmp_path, moduli, options)
    counts = vandric.count(vandric.Group(moduli), **arguments)
    assert counts.atoms == doc["atoms"]
    assert counts.by_length == {int(k): v for k, v in doc["atomsByLength"].items()}
    assert counts.longest_atom == doc["longestAtomFound"]
    assert counts.davenport_lower_bound == doc["davenportLowerBound"]
    assert counts.davenport_star == doc["davenportStar"]
    assert counts.exhaustive == doc["exhaustive"]
    assert counts.davenport_constant == doc["davenportConstant"]
    assert counts.available_elements == doc["group"]["availableElements"]
    assert counts.sequences_ignored == doc["sequencesIgnored"]
    assert counts.branches_pruned == doc["branchesPruned"]
    assert counts.threads >= 1
    assert counts.seconds >= 0
    if "orderClasses" in doc:
        assert [(c["class"], c["terms_by_order"], c["atoms"]) for c in counts.order_classes] == [
            (c["class"], {int(k): v for k, v in c["termsByOrder"].items()}, c["atoms"])
            for c in doc["orderClasses"]]
    else:
        assert counts.order_classes is None
    if "multiplicityClasses" in doc:
        assert [(c["class"], list(c["multiplicities"]), c["atoms"])
                for c in counts.multiplicity_classes] == [
            (c["class"], c["multiplicities"], c["atoms"]) for c in doc["multiplicityClasses"]]
    else:
        assert counts.multiplicity_classes is None
    if "combinedClasses" in doc:
        assert [(c["multiplicity_class"], c["order_class"], c["atoms"])
                for c in counts.combined_classes] == [
            (c["multiplicityClass"], c["orderClass"], c["atoms"]) for c in doc["combinedClasses"]]
    else:
        assert counts.combined_classes is None
    if "crossNumbers" in doc:
        cross, theirs = counts.cross_numbers, doc["crossNumbers"]
        assert cross["distribution"] == {
            Fraction(e["crossNumber"]): e["atoms"] for e in theirs["distribution"]}
        assert list(cross["distribution"]) == sorted(cross["distribution"])
        assert cross["largest"] == fraction_or_none(theirs["largest"])
        assert cross["smallest"] == fraction_or_none(theirs["smallest"])
        assert cross["conjectured_largest"] == Fraction(theirs["conjecturedLargest"])
        assert cross["little"] == fraction_or_none(theirs["littleCrossNumber"])
        assert cross["group_cross_number"] == fraction_or_none(theirs["groupCrossNumber"])
    else:
        assert counts.cross_numbers is None
    assert counts.to_dict()["atoms"] == counts.atoms
    assert set(counts.to_dict()) >= {"atoms", "by_length", "davenport_constant", "threads"}


def test_davenport_constant_is_told_only_of_a_whole_search():
    assert vandric.count(vandric.Group([2, 2, 2, 2, 6])).davenport_constant == 11
    group = vandric.Group("2 2 4")
    assert vandric.count(group).davenport_constant == 6
    assert vandric.count(group, max_length=7).davenport_constant == 6
    # Z_2+Z_2+Z_4 is a 2-group: D(G) = D*(G) = 6 is a theorem, so a bound at
    # 6 cuts nothing off; one at 5 does.
    assert vandric.count(group, max_length=6).davenport_constant == 6
    assert vandric.count(group, max_length=5).davenport_constant is None
    assert not vandric.count(group, max_length=5).exhaustive
    assert vandric.count(group, forbid=[(0, 0, 1)]).davenport_constant is None


def test_a_group_knows_its_moduli_order_exponent_and_elements():
    group = vandric.Group("2 2 2 2 6")
    assert group == vandric.Group([2, 2, 2, 2, 6])
    assert group.moduli == (2, 2, 2, 2, 6)
    assert (group.order, group.exponent) == (96, 6)
    assert vandric.Group([2, 4]).elements() == [
        (0, 0), (0, 1), (0, 2), (0, 3), (1, 0), (1, 1), (1, 2), (1, 3)]
    assert (1, 1, 1, 1, 5) in group
    assert (1, 1, 1, 1, 6) not in group
    assert (1, 1) not in group
    assert repr(group) == "Group([2, 2, 2, 2, 6])"


@pytest.mark.parametrize("call,message", [
    (lambda: vandric.Group([2, 3]), "Program requires m{n} | m{n+1}."),
    (lambda: vandric.Group([0]), "Error with group specification [0]."),
    (lambda: vandric.Group("2 x"), "Error with group specification [2 x]."),
    (lambda: vandric.count([2, 4], forbid=[(1, 4)]), "is not of the group 2 4"),
    (lambda: vandric.count([2, 4], require=[(-1, 0)]), "is not of the group 2 4"),
    (lambda: vandric.count([2, 4], forbid=[(1, 0, 0)]),
     "Mismatch in required element and group size!"),
    (lambda: vandric.atoms([4], forbid=[7]), "is not of the group 4"),
    (lambda: vandric.count([4], threads=-1), "is negative"),
])
def test_errors_are_value_errors_with_the_console_programs_words(call, message):
    with pytest.raises(ValueError) as raised:
        call()
    assert message in str(raised.value)


def test_every_function_has_a_docstring():
    for name in ["count", "atoms", "atoms_array", "Group", "Counts", "AtomIterator"]:
        assert getattr(vandric, name).__doc__, name
    for cls in [vandric.Group, vandric.Counts, vandric.AtomIterator]:
        for name, member in vars(cls).items():
            if callable(member) and not name.startswith("_pybind11"):
                assert member.__doc__ and member.__doc__.strip().splitlines()[-1], (cls, name)
    assert vandric.__doc__
