// Helpers shared by the screen model tests: feed a model and check its rules.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "inspect.hpp"
#include "terminal_screen.hpp"

namespace corvane::term::testing {

// Fails the current test with every broken rule of the model.
inline void expect_sound(const TerminalScreen& model, std::string_view context = {}) {
  const auto broken = check_invariants(model.screen());
  for (const auto& line : broken) ADD_FAILURE() << context << ": " << line;
}

// A model fed with `input`, checked after feeding.
struct Fed {
  TerminalScreen model;
  Fed(std::uint16_t rows, std::uint16_t cols, std::string_view input, std::size_t scrollback = 1000)
      : model(rows, cols, scrollback) {
    model.process(input);
    expect_sound(model, input);
  }
  const Screen& screen() const { return model.screen(); }
  const Grid& grid() const { return model.screen().grid(); }
  std::vector<std::string> text() const { return grid_text(grid()); }
  std::string row(std::size_t r) const { return row_text(grid().rows.at(r)); }
  const Cell& cell(std::size_t r, std::size_t c) const { return grid().rows.at(r).cells.at(c); }
  CursorPos cursor() const { return grid().cursor; }
};

inline std::string cursor_str(CursorPos c) { return std::to_string(c.row) + "," + std::to_string(c.col); }

}  // namespace corvane::term::testing
