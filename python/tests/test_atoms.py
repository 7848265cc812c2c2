"""atoms() and atoms_array() against the console program's sequence file."""

import pytest

import vandric
from conftest import console_lines, line_of

# Each case: moduli, the console program's options, the same restrictions.
# Z_30 has tens of thousands of atoms, enough for the threads to work ahead
# of the output's turn, so that the order is the writer's doing.
CASES = [
    ([30], [], {}),
    ([2, 10], ["/BL4", "/BU9", "/FE[1,5]", "/RE[0,2]"],
     dict(min_length=4, max_length=9, forbid=[(1, 5)], require=[(0, 2)])),
    ([3, 6], ["/FO2", "/OB[3,2]"], dict(forbid_orders=[2], order_bounds={3: 2})),
]


@pytest.mark.parametrize("threads", [1, 2, 7])
@pytest.mark.parametrize("moduli,options,arguments", CASES,
                         ids=[" ".join(map(str, c[0])) + " " + " ".join(c[1]) for c in CASES])
def test_atoms_are_the_lines_of_the_sequence_file_in_order(tmp_path, moduli, options, arguments,
                                                           threads):
    expected = console_lines(tmp_path, moduli, options)
    assert len(expected) > 10
    seen = [line_of(a) for a in vandric.atoms(vandric.Group(moduli), threads=threads, **arguments)]
    assert seen == expected


def test_an_atom_is_a_tuple_of_element_tuples_or_of_indices():
    group = vandric.Group([2, 4])
    first = next(iter(vandric.atoms(group)))
    assert first == ((0, 1), (0, 3))
    elements = group.elements()
    for atom, indices in zip(vandric.atoms(group), vandric.atoms(group, as_indices=True)):
        assert tuple(elements[i] for i in indices) == atom
    assert next(vandric.atoms([12])) == ((1,), (11,))


def test_atoms_array_is_the_multiplicity_matrix_in_file_order():
    numpy = pytest.importorskip("numpy")
    group = vandric.Group([3, 6])
    rows = vandric.atoms_array(group)
    atoms = list(vandric.atoms(group, as_indices=True))
    assert rows.shape == (len(atoms), group.order)
    assert rows.dtype == numpy.uint16
    for row, atom in zip(rows, atoms):
        expected = numpy.zeros(group.order, dtype=numpy.uint16)
        for i in atom:
            expected[i] += 1
        assert (row == expected).all()
    assert (vandric.atoms_array(group, max_atoms=5) == rows[:5]).all()
    assert vandric.atoms_array(group, max_atoms=0).shape == (0, group.order)
    assert vandric.atoms_array(group, min_length=4).sum(axis=1).min() == 4
