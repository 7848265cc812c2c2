// The Python module `vandric`: the library's face (include/vandric/vandric.h)
// as Python values. The searches run on the library's threads with the GIL
// released; the calling thread waits in short slices, in which it looks for
// signals (Ctrl-C) and hands progress figures to a Python callable, so that
// everything Python sees happens on the thread that called.
#include <malloc.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <vandric/vandric.h>

namespace py = pybind11;

namespace {

// How long the calling thread waits for the search before it looks at
// signals and progress again.
constexpr std::chrono::milliseconds slice{50};

vandric::AbelianGroup groupOf(const py::handle& value) {
  if (py::isinstance<vandric::AbelianGroup>(value)) return value.cast<vandric::AbelianGroup>();
  if (py::isinstance<py::str>(value))
    return vandric::AbelianGroup::parse(value.cast<std::string>());
  return vandric::AbelianGroup(value.cast<std::vector<std::int32_t>>());
}

// An element as a tuple of residues; an integer stands for the element of a
// cyclic group.
vandric::Residues elementOf(const vandric::AbelianGroup& group, const py::handle& value) {
  vandric::Residues residues;
  if (py::isinstance<py::int_>(value))
    residues.push_back(value.cast<std::int32_t>());
  else
    residues = value.cast<std::vector<std::int32_t>>();
  if (residues.size() != group.moduli().size())
    throw vandric::InvalidArgument("Mismatch in required element and group size!");
  return residues;
}

std::vector<vandric::Residues> elementsOf(const vandric::AbelianGroup& group,
                                          const py::iterable& values) {
  std::vector<vandric::Residues> elements;
  for (const py::handle& v : values) elements.push_back(elementOf(group, v));
  return elements;
}

// The figures the search's thread last told, for the calling thread.
struct ProgressSlot {
  std::mutex lock;
  std::optional<vandric::Progress> latest;

  void put(const vandric::Progress& p) {
    const std::lock_guard<std::mutex> hold(lock);
    latest = p;
  }
  std::optional<vandric::Progress> take() {
    const std::lock_guard<std::mutex> hold(lock);
    std::optional<vandric::Progress> p = latest;
    latest.reset();
    return p;
  }
};

struct Options {
  vandric::Request request;
  py::object progress;  // None or a callable(done, atoms)
  std::shared_ptr<ProgressSlot> slot = std::make_shared<ProgressSlot>();

  // Calls the Python callable with the latest figures, if there are any.
  void report() {
    if (progress.is_none()) return;
    if (const auto p = slot->take()) progress(p->done, p->atoms);
  }
};

Options optionsOf(const vandric::AbelianGroup& group, std::optional<std::int32_t> minLength,
                  std::optional<std::int32_t> maxLength, const py::iterable& forbid,
                  const py::iterable& require, const py::iterable& forbidOrders,
                  const std::optional<std::map<std::int32_t, std::int32_t>>& orderBounds,
                  std::int32_t threads, const py::object& progress) {
  Options o;
  vandric::Request& r = o.request;
  if (minLength) r.minLength = *minLength;
  if (maxLength) {
    if (*maxLength < 1) throw vandric::InvalidArgument("max_length must be 1 or more.");
    r.maxLength = *maxLength;
  }
  r.forbid = elementsOf(group, forbid);
  r.require = elementsOf(group, require);
  for (const py::handle& v : forbidOrders) r.forbidOrders.push_back(v.cast<std::int32_t>());
  if (orderBounds) r.orderBounds = *orderBounds;
  r.threads = threads;
  r.stop = vandric::StopSource();
  if (!progress.is_none()) {
    if (!PyCallable_Check(progress.ptr())) throw py::type_error("progress must be callable");
    o.progress = progress;
    r.progress = [slot = o.slot](const vandric::Progress& p) { slot->put(p); };
  } else {
    o.progress = py::none();
  }
  return o;
}

py::object fraction(const vandric::Rational& r) {
  static py::object Fraction = py::module_::import("fractions").attr("Fraction");
  return Fraction(r.numerator, r.denominator);
}

py::object optionalFraction(const std::optional<vandric::Rational>& r) {
  return r ? fraction(*r) : py::none();
}

py::dict countsDict(const vandric::Counts& c) {
  py::dict d;
  d["atoms"] = c.atoms;
  d["by_length"] = c.atomsByLength;
  d["longest_atom"] = c.longestAtomFound;
  d["davenport_lower_bound"] = c.davenportLowerBound;
  d["davenport_star"] = c.davenportStar;
  d["exhaustive"] = c.exhaustive;
  d["davenport_constant"] = c.davenportConstant;
  d["available_elements"] = c.availableElements;
  if (c.orderClasses) {
    py::list classes;
    for (const auto& e : *c.orderClasses) {
      py::dict entry;
      entry["class"] = e.name;
      entry["terms_by_order"] = e.termsByOrder;
      entry["atoms"] = e.atoms;
      classes.append(entry);
    }
    d["order_classes"] = classes;
  } else {
    d["order_classes"] = py::none();
  }
  if (c.multiplicityClasses) {
    py::list classes;
    for (const auto& e : *c.multiplicityClasses) {
      py::dict entry;
      entry["class"] = e.name;
      entry["multiplicities"] = py::tuple(py::cast(e.multiplicities));
      entry["atoms"] = e.atoms;
      classes.append(entry);
    }
    d["multiplicity_classes"] = classes;
  } else {
    d["multiplicity_classes"] = py::none();
  }
  if (c.combinedClasses) {
    py::list classes;
    for (const auto& e : *c.combinedClasses) {
      py::dict entry;
      entry["multiplicity_class"] = e.multiplicityClass;
      entry["order_class"] = e.orderClass;
      entry["atoms"] = e.atoms;
      classes.append(entry);
    }
    d["combined_classes"] = classes;
  } else {
    d["combined_classes"] = py::none();
  }
  if (c.crossNumbers) {
    py::dict cross, distribution;
    for (const auto& e : c.crossNumbers->distribution)
      distribution[fraction(e.crossNumber)] = e.atoms;
    cross["distribution"] = distribution;
    cross["largest"] = optionalFraction(c.crossNumbers->largest);
    cross["smallest"] = optionalFraction(c.crossNumbers->smallest);
    cross["conjectured_largest"] = fraction(c.crossNumbers->conjecturedLargest);
    cross["little"] = optionalFraction(c.crossNumbers->little);
    cross["group_cross_number"] = optionalFraction(c.crossNumbers->groupCrossNumber);
    d["cross_numbers"] = cross;
  } else {
    d["cross_numbers"] = py::none();
  }
  d["sequences_ignored"] = c.sequencesIgnored;
  d["branches_pruned"] = c.branchesPruned;
  d["threads"] = c.threads;
  d["seconds"] = c.seconds;
  return d;
}

// A count's fields as attributes, and to_dict() for all of them at once.
struct CountResult {
  py::dict fields;
};

CountResult countAtoms(const py::object& groupValue, std::optional<std::int32_t> minLength,
                       std::optional<std::int32_t> maxLength, const py::iterable& forbid,
                       const py::iterable& require, const py::iterable& forbidOrders,
                       const std::optional<std::map<std::int32_t, std::int32_t>>& orderBounds,
                       bool orders, bool multiplicities, bool crossNumbers, std::int32_t threads,
                       const py::object& progress) {
  const vandric::AbelianGroup group = groupOf(groupValue);
  Options o = optionsOf(group, minLength, maxLength, forbid, require, forbidOrders, orderBounds,
                        threads, progress);
  o.request.orderClasses = orders;
  o.request.multiplicityClasses = multiplicities;
  o.request.crossNumbers = crossNumbers;

  std::mutex lock;
  std::condition_variable ended;
  bool done = false;
  std::optional<vandric::Counts> counts;
  std::exception_ptr failure;
  std::thread search([&] {
    try {
      vandric::Counts c = vandric::count(group, o.request);
      const std::lock_guard<std::mutex> hold(lock);
      counts = std::move(c);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(lock);
      failure = std::current_exception();
    }
    const std::lock_guard<std::mutex> hold(lock);
    done = true;
    ended.notify_all();
  });
  // Whatever leaves this function stops the search and joins its thread
  // first, with the GIL released, so that no thread outlives the call.
  auto finish = [&] {
    o.request.stop->stop();
    py::gil_scoped_release free;
    search.join();
  };
  try {
    while (true) {
      bool over;
      {
        py::gil_scoped_release free;
        std::unique_lock<std::mutex> hold(lock);
        over = ended.wait_for(hold, slice, [&] { return done; });
      }
      if (PyErr_CheckSignals() != 0) throw py::error_already_set();
      if (over) break;
      o.report();
    }
  } catch (...) {
    finish();
    throw;
  }
  {
    py::gil_scoped_release free;
    search.join();
  }
  if (failure) std::rethrow_exception(failure);
  return CountResult{countsDict(*counts)};
}

// The iterator of atoms(): whole lines from the library's stream, turned
// into tuples one at a time.
class AtomIterator {
 public:
  AtomIterator(const vandric::AbelianGroup& group, Options options, bool asIndices)
      : group_(group), options_(std::move(options)), asIndices_(asIndices) {
    strides_.assign(group.moduli().size(), 1);
    for (std::size_t f = strides_.size(); f-- > 1;)
      strides_[f - 1] = strides_[f] * group.moduli()[f];
    stream_ = std::make_unique<vandric::AtomStream>(group_, options_.request);
  }
  ~AtomIterator() { close(); }

  // Stops the search and joins its threads; the iterator is then at its end.
  void close() {
    chunk_.clear();
    at_ = 0;
    if (!stream_) return;
    stream_->stop();
    if (Py_IsInitialized() && PyGILState_Check()) {
      py::gil_scoped_release free;
      stream_.reset();
    } else {
      stream_.reset();
    }
  }

  // The next atom's line, without its line break; false at the end.
  bool nextLine(std::string_view& line) {
    while (at_ >= chunk_.size()) {
      if (!stream_) return false;
      vandric::AtomStream::Read read;
      try {
        py::gil_scoped_release free;
        read = stream_->read(chunk_, slice);
      } catch (...) {
        stream_.reset();
        throw;
      }
      at_ = 0;
      if (PyErr_CheckSignals() != 0) {
        close();
        throw py::error_already_set();
      }
      try {
        options_.report();
      } catch (...) {
        close();
        throw;
      }
      if (read == vandric::AtomStream::Read::End) {
        stream_.reset();
        return false;
      }
      if (read == vandric::AtomStream::Read::Waiting) chunk_.clear();
    }
    const std::size_t end = chunk_.find('\n', at_);
    line = std::string_view(chunk_).substr(at_, end - at_);
    at_ = end + 1;
    return true;
  }

  // The terms' residues of the next atom, one after another.
  bool nextResidues(std::vector<std::int32_t>& residues) {
    std::string_view line;
    if (!nextLine(line)) return false;
    vandric::readAtomLine(line, group_.moduli().size(), residues);
    return true;
  }

  py::tuple next() {
    if (!nextResidues(residues_)) throw py::stop_iteration();
    const std::size_t factors = group_.moduli().size();
    const std::size_t terms = residues_.size() / factors;
    py::tuple atom(terms);
    for (std::size_t t = 0; t < terms; ++t) {
      if (asIndices_) {
        std::int64_t index = 0;
        for (std::size_t f = 0; f < factors; ++f) index += residues_[t * factors + f] * strides_[f];
        atom[t] = py::int_(index);
      } else {
        py::tuple element(factors);
        for (std::size_t f = 0; f < factors; ++f) element[f] = py::int_(residues_[t * factors + f]);
        atom[t] = std::move(element);
      }
    }
    return atom;
  }

  const std::vector<std::int64_t>& strides() const { return strides_; }

 private:
  vandric::AbelianGroup group_;
  Options options_;
  bool asIndices_;
  std::vector<std::int64_t> strides_;
  std::unique_ptr<vandric::AtomStream> stream_;
  std::string chunk_;
  std::size_t at_ = 0;
  std::vector<std::int32_t> residues_;
};

std::unique_ptr<AtomIterator> atomIterator(
    const py::object& groupValue, std::optional<std::int32_t> minLength,
    std::optional<std::int32_t> maxLength, const py::iterable& forbid, const py::iterable& require,
    const py::iterable& forbidOrders,
    const std::optional<std::map<std::int32_t, std::int32_t>>& orderBounds, std::int32_t threads,
    const py::object& progress, bool asIndices) {
  const vandric::AbelianGroup group = groupOf(groupValue);
  return std::make_unique<AtomIterator>(group,
                                        optionsOf(group, minLength, maxLength, forbid, require,
                                                  forbidOrders, orderBounds, threads, progress),
                                        asIndices);
}

// One row per atom: how often each element (by index) is a term of it.
template <class Count>
py::array multiplicityRows(AtomIterator& atoms, std::int64_t order,
                           std::optional<std::int64_t> maxAtoms) {
  std::vector<Count> rows;
  std::vector<std::int32_t> residues;
  std::int64_t count = 0;
  const std::vector<std::int64_t>& strides = atoms.strides();
  const std::size_t factors = strides.size();
  while ((!maxAtoms || count < *maxAtoms) && atoms.nextResidues(residues)) {
    rows.resize(rows.size() + static_cast<std::size_t>(order), 0);
    Count* row = rows.data() + static_cast<std::size_t>(count * order);
    for (std::size_t t = 0; t < residues.size(); t += factors) {
      std::int64_t index = 0;
      for (std::size_t f = 0; f < factors; ++f) index += residues[t + f] * strides[f];
      ++row[index];
    }
    ++count;
  }
  atoms.close();
  py::array_t<Count> array({static_cast<py::ssize_t>(count), static_cast<py::ssize_t>(order)});
  std::copy(rows.begin(), rows.end(), array.mutable_data());
  return array;
}

constexpr const char* moduleDoc = R"(Minimal zero-sum sequences (atoms) over finite abelian groups.

The engine of the Vandric console program: count the atoms of a group
Z_m1+...+Z_mk (m1 | m2 | ... | mk) with their lengths, classes and cross
numbers, or walk through them one by one in the order of the program's
sequence file.

>>> import vandric
>>> g = vandric.Group([2, 2, 2, 2, 6])
>>> vandric.count(g).davenport_constant
11
)";

constexpr const char* restrictionsDoc = R"(
min_length, max_length: the shortest and the longest atoms admitted (/BL, /BU).
forbid: elements no atom holds (/FE); require: elements every atom holds (/RE).
forbid_orders: orders no term has (/FO); order_bounds: {order: most terms of it} (/OB).
threads: threads of the search, 0 for every core (/T).
progress: None, or a callable(done, atoms) called about twice a second,
  once the search has run a second, with the estimated part done (0 to 1)
  and the atoms found so far.
Elements are tuples of residues, one per modulus (an integer in a cyclic
group). Ctrl-C stops the search and raises KeyboardInterrupt.)";

}  // namespace

PYBIND11_MODULE(vandric, m) {
#ifdef __GLIBC__
  // As in the console program's main: the search's output chunks (1 MiB
  // each, made and freed by the hundred on many threads) go back to the
  // system when freed instead of piling up in the threads' heaps, which
  // keeps a stream's peak near its output cap. It is the whole process's
  // setting, made once as the module is loaded.
  mallopt(M_MMAP_THRESHOLD, 512 * 1024);
#endif
  m.doc() = moduleDoc;
  m.attr("__version__") = vandric::version();

  static py::exception<vandric::Error> error(m, "Error", PyExc_RuntimeError);
  error.doc() = "An error of the search (memory that ran out, a stopped run).";
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const vandric::InvalidArgument& e) {
      PyErr_SetString(PyExc_ValueError, e.what());
    } catch (const vandric::OutOfMemory& e) {
      PyErr_SetString(PyExc_MemoryError, e.what());
    } catch (const vandric::Error& e) {
      error(e.what());
    }
  });

  py::class_<vandric::AbelianGroup>(m, "Group", R"(A finite abelian group Z_m1+...+Z_mk.

Group([2, 2, 2, 2, 6]) or Group("2 2 2 2 6"): the moduli must be at least 1
and each must divide the next, as for the console program's /G; other moduli
raise ValueError with the program's message.)")
      .def(py::init([](const py::object& value) { return groupOf(value); }), py::arg("moduli"),
           "Builds the group of the moduli (a list of integers or a string of them).")
      .def_property_readonly(
          "moduli", [](const vandric::AbelianGroup& g) { return py::tuple(py::cast(g.moduli())); },
          "The invariant factors, as given.")
      .def_property_readonly("order", &vandric::AbelianGroup::order, "The number of elements.")
      .def_property_readonly("exponent", &vandric::AbelianGroup::exponent,
                             "The largest order of an element, the last modulus.")
      .def(
          "elements",
          [](const vandric::AbelianGroup& g) {
            py::list all;
            for (const vandric::Residues& e : g.elements()) all.append(py::tuple(py::cast(e)));
            return all;
          },
          "Every element as a tuple of residues, zero first, the last residue counting fastest; "
          "an element's place in this list is its index (see atoms(as_indices=True)).")
      .def(
          "__contains__",
          [](const vandric::AbelianGroup& g, const py::object& e) {
            try {
              return g.contains(elementOf(g, e));
            } catch (const vandric::InvalidArgument&) {
              return false;
            }
          },
          "Whether the value is an element of the group: a tuple of residues, one per modulus.")
      .def(
          "__eq__",
          [](const vandric::AbelianGroup& a, const vandric::AbelianGroup& b) {
            return a.moduli() == b.moduli();
          },
          "Whether the two groups have the same moduli.")
      .def(
          "__hash__",
          [](const vandric::AbelianGroup& g) { return py::hash(py::tuple(py::cast(g.moduli()))); },
          "The hash of the moduli.")
      .def(
          "__repr__",
          [](const vandric::AbelianGroup& g) {
            return "Group(" + py::repr(py::cast(g.moduli())).cast<std::string>() + ")";
          },
          "Group([m1, ..., mk]).");

  py::class_<CountResult>(m, "Counts",
                          R"(The numbers of a count: those of the console program's report and JSON.

atoms, by_length ({length: atoms}), longest_atom, davenport_lower_bound and
davenport_star (D*(G)), exhaustive (whether the search covered every atom),
davenport_constant (D(G) where it did, else None), available_elements, order_classes, multiplicity_classes,
combined_classes and cross_numbers (None unless asked for; cross numbers as
fractions.Fraction), sequences_ignored, branches_pruned, threads, seconds.)")
      .def(
          "to_dict", [](const CountResult& r) { return py::dict(r.fields); },
          "Every field in a dict.")
      .def(
          "__getattr__",
          [](const CountResult& r, const std::string& name) -> py::object {
            if (!r.fields.contains(name)) throw py::attribute_error(name);
            return r.fields[py::str(name)];
          },
          "A field of the count (see the class's help).")
      .def(
          "__dir__",
          [](const CountResult& r) {
            py::list names;
            for (const auto& item : r.fields) names.append(item.first);
            names.append("to_dict");
            return names;
          },
          "The fields of the count and to_dict.")
      .def(
          "__repr__",
          [](const CountResult& r) {
            return "Counts(atoms=" + py::repr(r.fields["atoms"]).cast<std::string>() + ")";
          },
          "Counts(atoms=N).");

  py::class_<AtomIterator>(m, "AtomIterator",
                           "The atoms of a run, in the order of the sequence file (see atoms()).")
      .def(
          "__iter__", [](AtomIterator& it) -> AtomIterator& { return it; }, "The iterator itself.")
      .def("__next__", &AtomIterator::next,
           "The next atom; waits for the search, which runs with the GIL released.")
      .def("close", &AtomIterator::close,
           "Stops the search and ends its threads; the iterator is then exhausted.")
      .def(
          "__enter__", [](AtomIterator& it) -> AtomIterator& { return it; },
          "The iterator itself, closed when the with block is left.")
      .def(
          "__exit__", [](AtomIterator& it, const py::args&) { it.close(); },
          "Closes the iterator (see close()).");

  m.def("count", &countAtoms, py::arg("group"), py::kw_only(), py::arg("min_length") = py::none(),
        py::arg("max_length") = py::none(), py::arg("forbid") = py::tuple(),
        py::arg("require") = py::tuple(), py::arg("forbid_orders") = py::tuple(),
        py::arg("order_bounds") = py::none(), py::arg("orders") = false,
        py::arg("multiplicities") = false, py::arg("cross_numbers") = false, py::arg("threads") = 0,
        py::arg("progress") = py::none(),
        (std::string(R"(Counts the atoms of the group and returns a Counts.

orders, multiplicities, cross_numbers: the order classes, the multiplicity
classes (and both together) and the cross numbers, as /O, /M and /C.)") +
         restrictionsDoc)
            .c_str());

  m.def("atoms", &atomIterator, py::arg("group"), py::kw_only(), py::arg("min_length") = py::none(),
        py::arg("max_length") = py::none(), py::arg("forbid") = py::tuple(),
        py::arg("require") = py::tuple(), py::arg("forbid_orders") = py::tuple(),
        py::arg("order_bounds") = py::none(), py::arg("threads") = 0,
        py::arg("progress") = py::none(), py::arg("as_indices") = false,
        (std::string(R"(An iterator over the atoms, in the order of the sequence file.

Each atom is a tuple of its terms, each a tuple of residues, or with
as_indices=True each the element's index in group.elements(). The search
runs on every thread while the iterator is read, and waits when it is ahead
by the output cap: memory stays bounded however many atoms there are.
Leaving the loop early (break), close() or dropping the iterator stops the
search and ends its threads.)") +
         restrictionsDoc)
            .c_str());

  m.def(
      "atoms_array",
      [](const py::object& groupValue, std::optional<std::int32_t> minLength,
         std::optional<std::int32_t> maxLength, const py::iterable& forbid,
         const py::iterable& require, const py::iterable& forbidOrders,
         const std::optional<std::map<std::int32_t, std::int32_t>>& orderBounds,
         std::int32_t threads, const py::object& progress, std::optional<std::int64_t> maxAtoms) {
        if (maxAtoms && *maxAtoms < 0)
          throw vandric::InvalidArgument("max_atoms must be 0 or more.");
        py::module_::import("numpy");
        const vandric::AbelianGroup group = groupOf(groupValue);
        AtomIterator atoms(group,
                           optionsOf(group, minLength, maxLength, forbid, require, forbidOrders,
                                     orderBounds, threads, progress),
                           true);
        if (group.exponent() <= 0xffff)
          return multiplicityRows<std::uint16_t>(atoms, group.order(), maxAtoms);
        return multiplicityRows<std::uint32_t>(atoms, group.order(), maxAtoms);
      },
      py::arg("group"), py::kw_only(), py::arg("min_length") = py::none(),
      py::arg("max_length") = py::none(), py::arg("forbid") = py::tuple(),
      py::arg("require") = py::tuple(), py::arg("forbid_orders") = py::tuple(),
      py::arg("order_bounds") = py::none(), py::arg("threads") = 0,
      py::arg("progress") = py::none(), py::arg("max_atoms") = py::none(),
      (std::string(R"(The atoms as one numpy array: a row per atom, in the order of the
sequence file, a column per element (by index, as in group.elements()), each
entry how often that element is a term of the atom (uint16, or uint32 for an
exponent above 65535). With max_atoms, the first max_atoms atoms only.)") +
       restrictionsDoc)
          .c_str());
}
