// The three byte streams the screen benchmarks feed: plain text, heavily coloured
// text and a full-screen program redrawing itself. Deterministic for a given size.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace corvane::bench {

struct Input {
  std::string name;
  std::string bytes;
};

// Plain ASCII lines of words, CR LF line ends, some lines longer than 80 columns.
std::string plain_text(std::size_t bytes);
// Directory listings and compiler-log lines with a colour change every few characters
// (basic, 256-colour and direct RGB colours).
std::string coloured_text(std::size_t bytes);
// Full-screen redraws of a rows x cols terminal: cursor addressing, line erases,
// a status line, scroll regions with scrolling, inserted and deleted lines and
// characters, and an alternate screen.
std::string tui_redraw(std::size_t bytes, int rows, int cols);

std::vector<Input> all_inputs(std::size_t bytes, int rows, int cols);

}  // namespace corvane::bench
