#pragma once

#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <utility>
#include <vector>

namespace vandric {

// How many terms of a sequence have each element order: one entry per divisor
// of the group's exponent, by increasing divisor, zero counts included.
struct OrderClass {
  std::vector<std::pair<std::int32_t, std::int32_t>> entries;  // (divisor, count)
};

// The multiplicities of a sequence, ascending, duplicates kept.
struct MultiplicityClass {
  std::vector<std::int32_t> multiplicities;
};

bool orderClassLess(const OrderClass& a, const OrderClass& b);
bool multiplicityClassLess(const MultiplicityClass& a, const MultiplicityClass& b);

std::ostream& writeOrderClass(std::ostream& out, const OrderClass& c);
std::ostream& writeMultiplicityClass(std::ostream& out, const MultiplicityClass& c);
// The same texts written from `at`, which must have room for textBound(c)
// characters; each returns the end of what it wrote. Reports of hundreds of
// thousands of classes write them so, where a stream's formatting would
// cost more than the counting.
std::size_t textBound(const OrderClass& c);
std::size_t textBound(const MultiplicityClass& c);
char* writeText(char* at, const OrderClass& c);
char* writeText(char* at, const MultiplicityClass& c);
// An integer as a stream writes it, in at most 20 characters.
char* writeInteger(char* at, std::int64_t value);
constexpr std::size_t integerBound = 20;

// A multiplicity class and an order class, both interned.
struct CombinedClass {
  const MultiplicityClass* multiplicity;
  const OrderClass* order;
};

struct InternedOrderClassLess {
  bool operator()(const OrderClass* a, const OrderClass* b) const { return orderClassLess(*a, *b); }
};
struct InternedMultiplicityClassLess {
  bool operator()(const MultiplicityClass* a, const MultiplicityClass* b) const {
    return multiplicityClassLess(*a, *b);
  }
};
// Multiplicity class first, then order class.
struct CombinedClassLess {
  bool operator()(const CombinedClass& a, const CombinedClass& b) const;
};

// The intern tables of one group. Equal classes are one object; interning a
// class that is already known allocates nothing.
class ClassInterner {
 public:
  const OrderClass& intern(const OrderClass& c);
  const MultiplicityClass& intern(const MultiplicityClass& c);
  std::size_t orderClassCount() const { return orderClasses_.size(); }
  std::size_t multiplicityClassCount() const { return multiplicityClasses_.size(); }

  // Scratch values the group's class operations fill, so that looking up a
  // known class needs no allocation.
  OrderClass scratchOrderClass;
  MultiplicityClass scratchMultiplicityClass;

 private:
  struct OrderLess {
    using is_transparent = void;
    bool operator()(const OrderClass& a, const OrderClass& b) const { return orderClassLess(a, b); }
  };
  struct MultiplicityLess {
    using is_transparent = void;
    bool operator()(const MultiplicityClass& a, const MultiplicityClass& b) const {
      return multiplicityClassLess(a, b);
    }
  };
  std::set<OrderClass, OrderLess> orderClasses_;
  std::set<MultiplicityClass, MultiplicityLess> multiplicityClasses_;
};

}  // namespace vandric
