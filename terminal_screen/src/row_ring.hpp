// The visible rows of a grid, top first. They are kept in a ring, so that scrolling
// the whole grid by a row moves no row at all: only the index of the top row changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <utility>
#include <vector>

#include "row.hpp"

namespace corvane::term {

class RowRing {
 public:
  template <class Ring, class Value>
  class Iter {
   public:
    Iter(Ring* ring, std::size_t i) : ring_(ring), i_(i) {}
    Value& operator*() const { return (*ring_)[i_]; }
    Value* operator->() const { return &(*ring_)[i_]; }
    Iter& operator++() {
      ++i_;
      return *this;
    }
    bool operator==(const Iter& other) const { return i_ == other.i_; }

   private:
    Ring* ring_;
    std::size_t i_;
  };
  using iterator = Iter<RowRing, Row>;
  using const_iterator = Iter<const RowRing, const Row>;

  std::size_t size() const { return ring_.size(); }
  bool empty() const { return ring_.empty(); }

  Row& operator[](std::size_t i) { return ring_[physical(i)]; }
  const Row& operator[](std::size_t i) const { return ring_[physical(i)]; }
  const Row& at(std::size_t i) const {
    if (i >= size()) throw std::out_of_range("row index");
    return (*this)[i];
  }

  iterator begin() { return {this, 0}; }
  iterator end() { return {this, size()}; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size()}; }

  // `count` blank rows of `cols` cells.
  void create(std::size_t count, std::uint16_t cols) {
    ring_.clear();
    ring_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) ring_.emplace_back(cols);
    head_ = 0;
  }

  // Like std::rotate over rows [first, last): the row at `middle` becomes the row at
  // `first`. Rotating all rows only turns the ring.
  void rotate(std::size_t first, std::size_t middle, std::size_t last) {
    if (middle == first || middle == last) return;
    if (first == 0 && last == size()) {
      head_ = physical(middle);
      return;
    }
    reverse(first, middle);
    reverse(middle, last);
    reverse(first, last);
  }

 private:
  std::size_t physical(std::size_t i) const {
    i += head_;
    return i >= ring_.size() ? i - ring_.size() : i;
  }
  void reverse(std::size_t first, std::size_t last) {
    while (first + 1 < last) std::swap((*this)[first++], (*this)[--last]);
  }

  std::vector<Row> ring_;
  std::size_t head_ = 0;  // physical index of the top row
};

}  // namespace corvane::term
