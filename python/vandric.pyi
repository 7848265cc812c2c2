"""Minimal zero-sum sequences (atoms) over finite abelian groups."""

from fractions import Fraction
from typing import Any, Callable, Iterable, Iterator, Mapping, Optional, Sequence, Tuple, Union

import numpy

__version__: str

Element = Union[int, Tuple[int, ...], Sequence[int]]
Atom = Tuple[Any, ...]  # tuples of residues, or of indices with as_indices=True
GroupLike = Union["Group", Sequence[int], str]
Progress = Callable[[float, int], Any]

class Error(RuntimeError):
    """An error of the search (memory that ran out, a stopped run)."""

class Group:
    """A finite abelian group Z_m1+...+Z_mk, each modulus dividing the next."""
    def __init__(self, moduli: Union[Sequence[int], str]) -> None: ...
    @property
    def moduli(self) -> Tuple[int, ...]: ...
    @property
    def order(self) -> int: ...
    @property
    def exponent(self) -> int: ...
    def elements(self) -> list[Tuple[int, ...]]: ...
    def __contains__(self, element: object) -> bool: ...
    def __eq__(self, other: object) -> bool: ...
    def __hash__(self) -> int: ...

class Counts:
    """The numbers of the console program's report and JSON document."""
    atoms: int
    by_length: dict[int, int]
    longest_atom: Optional[int]
    davenport_lower_bound: int
    davenport_star: int
    exhaustive: bool
    davenport_constant: Optional[int]
    available_elements: int
    order_classes: Optional[list[dict[str, Any]]]
    multiplicity_classes: Optional[list[dict[str, Any]]]
    combined_classes: Optional[list[dict[str, Any]]]
    cross_numbers: Optional[dict[str, Any]]
    sequences_ignored: int
    branches_pruned: int
    threads: int
    seconds: float
    def to_dict(self) -> dict[str, Any]: ...

class AtomIterator(Iterator[Atom]):
    def __iter__(self) -> "AtomIterator": ...
    def __next__(self) -> Atom: ...
    def close(self) -> None: ...
    def __enter__(self) -> "AtomIterator": ...
    def __exit__(self, *args: Any) -> None: ...

def count(
    group: GroupLike,
    *,
    min_length: Optional[int] = None,
    max_length: Optional[int] = None,
    forbid: Iterable[Element] = (),
    require: Iterable[Element] = (),
    forbid_orders: Iterable[int] = (),
    order_bounds: Optional[Mapping[int, int]] = None,
    orders: bool = False,
    multiplicities: bool = False,
    cross_numbers: bool = False,
    threads: int = 0,
    progress: Optional[Progress] = None,
) -> Counts: ...
def atoms(
    group: GroupLike,
    *,
    min_length: Optional[int] = None,
    max_length: Optional[int] = None,
    forbid: Iterable[Element] = (),
    require: Iterable[Element] = (),
    forbid_orders: Iterable[int] = (),
    order_bounds: Optional[Mapping[int, int]] = None,
    threads: int = 0,
    progress: Optional[Progress] = None,
    as_indices: bool = False,
) -> AtomIterator: ...
def atoms_array(
    group: GroupLike,
    *,
    min_length: Optional[int] = None,
    max_length: Optional[int] = None,
    forbid: Iterable[Element] = (),
    require: Iterable[Element] = (),
    forbid_orders: Iterable[int] = (),
    order_bounds: Optional[Mapping[int, int]] = None,
    threads: int = 0,
    progress: Optional[Progress] = None,
    max_atoms: Optional[int] = None,
) -> numpy.ndarray: ...
