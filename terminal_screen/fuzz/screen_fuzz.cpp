// Fuzz target: random bytes fed to models of random sizes. Every rule of the
// model must hold after every piece, feeding the bytes in pieces must give the
// same screen as feeding them at once, and printing runs of ASCII in one go must
// give the same screen as printing their characters one by one.
//
// Input: rows, cols, scrollback limit and a seed for the piece sizes in the first
// four bytes; the rest is terminal output.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "inspect.hpp"
#include "terminal_screen.hpp"

namespace {

using corvane::term::Grid;
using corvane::term::OscParams;
using corvane::term::Parser;
using corvane::term::ParserHandler;
using corvane::term::ScreenHandler;
using corvane::term::SequenceInfo;
using corvane::term::SequenceParams;
using corvane::term::Row;
using corvane::term::Screen;
using corvane::term::TerminalScreen;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "screen_fuzz: %s\n", what.c_str());
  std::abort();
}

void check(const TerminalScreen& model) {
  const auto broken = corvane::term::check_invariants(model.screen());
  if (!broken.empty()) fail(broken.front());
}

bool same_rows(const Row& a, const Row& b) {
  if (a.wrapped != b.wrapped || a.cells.size() != b.cells.size()) return false;
  for (std::size_t i = 0; i < a.cells.size(); ++i) {
    const auto& x = a.cells[i];
    const auto& y = b.cells[i];
    if (x.info != y.info || !(x.attrs == y.attrs) || x.code_points() != y.code_points()) return false;
  }
  return true;
}

bool same_grid(const Grid& a, const Grid& b) {
  if (a.rows.size() != b.rows.size() || a.scrollback.size() != b.scrollback.size()) return false;
  if (!(a.cursor == b.cursor) || !(a.saved_cursor == b.saved_cursor) || a.scroll_top != b.scroll_top ||
      a.scroll_bottom != b.scroll_bottom || a.origin_mode != b.origin_mode ||
      a.saved_origin_mode != b.saved_origin_mode || a.scroll_offset != b.scroll_offset) {
    return false;
  }
  for (std::size_t i = 0; i < a.rows.size(); ++i) {
    if (!same_rows(a.rows[i], b.rows[i])) return false;
  }
  for (std::size_t i = 0; i < a.scrollback.size(); ++i) {
    if (!same_rows(a.scrollback[i], b.scrollback[i])) return false;
  }
  return true;
}

bool same_screen(const Screen& a, const Screen& b) {
  return same_grid(a.primary, b.primary) && same_grid(a.alternate, b.alternate) && a.attrs == b.attrs &&
         a.saved_attrs == b.saved_attrs && a.modes == b.modes && a.mouse_tracking == b.mouse_tracking &&
         a.mouse_encoding == b.mouse_encoding && a.title == b.title && a.icon_name == b.icon_name &&
         a.audible_bells == b.audible_bells && a.visual_bells == b.visual_bells && a.errors == b.errors;
}

// Hands every event to the model's handler, except that a run of printable ASCII
// goes character by character (the parser handler's plain form of print_ascii).
class OneByOne final : public ParserHandler {
 public:
  explicit OneByOne(Screen& screen) : inner_(screen) {}
  void print(char32_t cp) override { inner_.print(cp); }
  void execute(std::uint8_t control) override { inner_.execute(control); }
  void esc_dispatch(const SequenceInfo& seq) override { inner_.esc_dispatch(seq); }
  void csi_dispatch(const SequenceParams& params, const SequenceInfo& seq) override {
    inner_.csi_dispatch(params, seq);
  }
  void osc_dispatch(const OscParams& params, bool truncated) override { inner_.osc_dispatch(params, truncated); }

 private:
  ScreenHandler inner_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const auto rows = static_cast<std::uint16_t>(1 + data[0] % 40);
  const auto cols = static_cast<std::uint16_t>(1 + data[1] % 100);
  const std::size_t scrollback = data[2] % 16;
  std::uint32_t seed = data[3] | 1u;
  data += 4;
  size -= 4;

  TerminalScreen pieces(rows, cols, scrollback);
  std::size_t at = 0;
  while (at < size) {
    seed = seed * 1103515245u + 12345u;
    const std::size_t len = std::min<std::size_t>(size - at, 1 + (seed >> 16) % 300);
    pieces.process(std::span(data + at, len));
    check(pieces);
    at += len;
  }

  TerminalScreen whole(rows, cols, scrollback);
  whole.process(std::span(data, size));
  if (!same_screen(pieces.screen(), whole.screen())) fail("feeding in pieces changed the result");

  Screen one_by_one(corvane::term::GridSize{rows, cols}, scrollback);
  OneByOne handler(one_by_one);
  Parser parser;
  parser.feed(std::span(data, size), handler);
  if (!same_screen(one_by_one, whole.screen())) fail("printing ASCII runs differs from printing each character");
  return 0;
}
