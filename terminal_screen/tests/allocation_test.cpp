// Writing characters allocates nothing: cells have a fixed size and hold their code
// points inline, so text, colours, cursor motion and erasing only touch existing
// cells. This executable counts every allocation of the process, so it runs apart
// from the other screen tests.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "inspect.hpp"
#include "terminal_screen.hpp"

namespace {
std::atomic<long> allocations{0};
std::atomic<std::size_t> allocated_bytes{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocated_bytes.fetch_add(size, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace corvane::term {
namespace {

long allocations_while(TerminalScreen& model, const std::string& input) {
  const long before = allocations.load();
  model.process(input);
  return allocations.load() - before;
}

TEST(Allocation, WritingCharactersAllocatesNothing) {
  TerminalScreen model(24, 80, 1000);
  // Fill the screen once without scrolling; everything after that rewrites cells in place.
  std::string input;
  for (int row = 1; row <= 24; ++row) {
    input += "\x1b[" + std::to_string(row) + ";1H";
    input += "plain text \x1b[1;31mred\x1b[0m \x1b[38;5;200mindexed\x1b[38:2:1:2:3m rgb\x1b[m ";
    input += "\xe4\xb8\xad\xe6\x96\x87 e\xcc\x81\xcc\x82 \xf0\x9f\x98\x80 bad\xff \xc2\x85 tab\there";
    // Up to the last column: the cursor waits after it, nothing wraps.
    input += "\x1b[" + std::to_string(row) + ";71H" + std::string(10, 'x');
  }
  input += "\x1b[5;5H\x1b[K\x1b[1K\x1b[2K\x1b[3X\x1b[2@\x1b[2P\x1b[J\x1b[1J\x1b[A\x1b[B\x1b[C\x1b[D\x1b" "7\x1b" "8";
  input += "\x1b[?25l\x1b[?1h\x1b[?1000h\x1b[?1006h\x1b[?2004h\x07\x1bg\x01\x1b(0\x1b[?6h\x1b[?6l";
  input += "\x1bP1$qm\x1b\\\x1b_x\x1b\\";
  EXPECT_EQ(allocations_while(model, input), 0);
  EXPECT_EQ(model.screen().primary.scrollback.size(), 0u);
  EXPECT_TRUE(check_invariants(model.screen()).empty());
  // The same again over the written cells.
  EXPECT_EQ(allocations_while(model, input), 0);
}

// A terminal asked for a huge size is modelled at the largest model size, so the
// model and its filled scrollback stay within a fixed budget of memory.
TEST(Allocation, AHugeSizeIsModelledAtTheLargestModelSize) {
  struct Case {
    std::uint16_t rows, cols;
  } cases[] = {{65535, 65535}, {1, 65535}, {65535, 1}, {600, 2000}};
  for (const auto& c : cases) {
    const std::size_t before = allocated_bytes.load();
    {
      TerminalScreen model(c.rows, c.cols, 1000);
      EXPECT_EQ(model.screen().primary.size.rows, std::min(c.rows, TerminalScreen::kMaxRows)) << c.rows;
      EXPECT_EQ(model.screen().primary.size.cols, std::min(c.cols, TerminalScreen::kMaxCols)) << c.cols;
      std::string lines;
      for (int i = 0; i < 1200; ++i) lines += "line\r\n";
      model.process(lines);
      model.process("\x1b[?1049h");  // the alternate screen is made on first use
    }
    const std::size_t budget = std::size_t{TerminalScreen::kMaxRows * 2 + 1000} * TerminalScreen::kMaxCols * sizeof(Cell);
    EXPECT_LT(allocated_bytes.load() - before, budget + (8u << 20)) << c.rows << "x" << c.cols;
  }
}

}  // namespace
}  // namespace corvane::term
