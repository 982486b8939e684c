/*
 * Builds terminal output in memory: each generator appends whole units, such as a log line or a
 * screen update, until the string holds at least the requested bytes, then cuts it to exactly that
 * size. The cut can fall inside a word or an escape sequence. Each choice comes from a generator
 * seeded with a constant per stream, so adding, removing or moving one draw changes the choices
 * after it.
 */
#include "inputs.hpp"

#include <cstdint>
#include <string_view>

namespace corvane::bench {
namespace {

// A small fixed-seed generator, so every run feeds the same bytes.
class Rng {
 public:
  // The seed must not be 0: shifts and exclusive ors of 0 stay 0, so the sequence would never
  // leave it.
  explicit Rng(std::uint64_t seed) : s_(seed) {}
  std::uint32_t next() {
    s_ ^= s_ << 13;
    s_ ^= s_ >> 7;
    s_ ^= s_ << 17;
    // Keeps bits 11 to 42 of the state. From seed 1 the state becomes 1082269761 and the first
    // result is 528452, so below(10) gives 2 and the first plain line is a short one.
    return static_cast<std::uint32_t>(s_ >> 11);
  }
  // `n` must be positive, as 0 would divide by zero; the result lies in 0 to n - 1.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint32_t>(n)); }

 private:
  std::uint64_t s_;
};

constexpr std::string_view kWords[] = {
    "the",    "server", "connection", "accepted", "from",   "port",   "session", "opened", "for",
    "user",   "root",   "by",         "uid",      "closed", "kernel", "eth0",    "link",   "is",
    "up",     "1000",   "Mbps",       "full",     "duplex", "GET",    "/index.html",       "HTTP/1.1",
    "200",    "4312",   "Mozilla/5.0", "warning", "unused", "variable", "in",    "function", "main",
    "error:", "expected", "';'",      "before",   "'}'",    "token",  "note:", "declared", "here"};

// Appends whole words until this call has added at least `length` bytes, spaces included, so it
// can overshoot: 4 may give "the server", 10 bytes. 0 adds nothing; a negative length would turn
// into a huge unsigned one.
void words(Rng& rng, std::string& out, int length) {
  const auto start = out.size();
  while (out.size() - start < static_cast<std::size_t>(length)) {
    if (out.size() != start) out += ' ';
    out += kWords[rng.below(std::size(kWords))];
  }
}

void sgr(std::string& out, std::string_view params) {
  out += "\x1b[";
  out += params;
  out += 'm';
}

}  // namespace

std::string plain_text(std::size_t bytes) {
  Rng rng(1);
  std::string out;
  out.reserve(bytes + 256);
  while (out.size() < bytes) {
    // Mostly short log lines, now and then one that wraps.
    const int length = rng.below(10) == 0 ? 80 + rng.below(120) : rng.below(78);
    words(rng, out, length);
    out += "\r\n";
  }
  out.resize(bytes);
  return out;
}

std::string coloured_text(std::size_t bytes) {
  Rng rng(2);
  std::string out;
  out.reserve(bytes + 256);
  static constexpr std::string_view kListing[] = {"01;34", "01;32", "01;36", "00", "40;33;01", "01;35", "31"};
  while (out.size() < bytes) {
    if (rng.below(2) == 0) {
      // A row of a coloured directory listing: names of 4 to 12 characters.
      for (int i = 0; i < 6; ++i) {
        sgr(out, "0");
        sgr(out, kListing[rng.below(std::size(kListing))]);
        const int length = 4 + rng.below(9);
        for (int k = 0; k < length; ++k) out += static_cast<char>('a' + rng.below(26));
        sgr(out, "0");
        out += "  ";
      }
    } else {
      // A compiler diagnostic: bold location, coloured severity, a highlighted span,
      // 256-colour and direct-colour fragments.
      sgr(out, "1");
      out += "src/module.cpp:" + std::to_string(1 + rng.below(900)) + ":" + std::to_string(1 + rng.below(80)) + ":";
      sgr(out, "0");
      out += ' ';
      sgr(out, rng.below(2) ? "1;31" : "1;35");
      out += rng.below(2) ? "error:" : "warning:";
      sgr(out, "0");
      out += ' ';
      words(rng, out, 6 + rng.below(10));
      out += ' ';
      sgr(out, "38;5;" + std::to_string(rng.below(256)));
      words(rng, out, 3 + rng.below(6));
      sgr(out, "38;2;" + std::to_string(rng.below(256)) + ";" + std::to_string(rng.below(256)) + ";" +
                   std::to_string(rng.below(256)));
      out += " [-W";
      words(rng, out, 4);
      out += ']';
      sgr(out, "0");
    }
    out += "\r\n";
  }
  out.resize(bytes);
  return out;
}

// Needs at least 5 rows and 29 columns: a draw below uses rows - 4 as its bound, and a text length
// can be as low as cols - 29.
std::string tui_redraw(std::size_t bytes, int rows, int cols) {
  Rng rng(3);
  std::string out;
  out.reserve(bytes + 4096);
  // Sent once and never undone, so the whole stream plays on the alternate screen with the cursor
  // hidden.
  out += "\x1b[?1049h\x1b[?25l";
  auto cup = [&](int row, int col) { out += "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; };
  while (out.size() < bytes) {
    switch (rng.below(4)) {
      case 0: {
        // Whole-screen redraw, line by line, as a process viewer does.
        out += "\x1b[H\x1b[2J";
        for (int r = 1; r <= rows; ++r) {
          cup(r, 1);
          sgr(out, r == 1 ? "30;42" : (r % 5 == 0 ? "1;36" : "0"));
          std::string line;
          line.reserve(static_cast<std::size_t>(cols));
          words(rng, line, cols - 10 - rng.below(20));
          out += line;
          out += "\x1b[K";
        }
        sgr(out, "0");
        break;
      }
      case 1: {
        // Scrolling inside a region that spares the status lines, as an editor does.
        cup(rows, 1);
        sgr(out, "7");
        out += " NORMAL  file.txt  ";
        sgr(out, "27");
        out += "\x1b[K";
        // Margins at row 2 and rows - 1 keep row 1 and the status line still. A line feed on the
        // bottom margin scrolls the region up; further down, ESC M on the top margin scrolls it
        // down.
        out += "\x1b[2;" + std::to_string(rows - 1) + "r";
        for (int i = 0; i < 8; ++i) {
          cup(rows - 1, 1);
          out += "\n";
          words(rng, out, cols / 2 + rng.below(cols / 2 - 2));
        }
        cup(2, 1);
        for (int i = 0; i < 3; ++i) out += "\x1bM";
        // Back to full-screen margins, or the scrolling and line edits of later updates would stay
        // inside the region.
        out += "\x1b[r";
        break;
      }
      case 2: {
        // Editing a line: inserted and deleted characters and lines, erased cells.
        for (int i = 0; i < 6; ++i) {
          cup(2 + rng.below(rows - 2), 1 + rng.below(cols / 2));
          out += "\x1b[" + std::to_string(1 + rng.below(4)) + "@";
          words(rng, out, 5 + rng.below(10));
          out += "\x1b[" + std::to_string(1 + rng.below(4)) + "P";
          out += "\x1b[" + std::to_string(1 + rng.below(8)) + "X";
        }
        cup(3 + rng.below(rows - 4), 1);
        out += rng.below(2) ? "\x1b[2L" : "\x1b[2M";
        break;
      }
      default: {
        // Updating scattered fields, as a dashboard does.
        for (int i = 0; i < 20; ++i) {
          // The longest text, "99999.99%", is 9 characters and starts at column cols - 12 at the
          // latest, so a field never wraps.
          cup(1 + rng.below(rows), 1 + rng.below(cols - 12));
          sgr(out, "38;5;" + std::to_string(16 + rng.below(200)));
          out += std::to_string(rng.next() % 100000) + "." + std::to_string(rng.below(100)) + "%";
          sgr(out, "39");
        }
        break;
      }
    }
  }
  out.resize(bytes);
  return out;
}

std::vector<Input> all_inputs(std::size_t bytes, int rows, int cols) {
  return {{"plain ASCII", plain_text(bytes)},
          {"coloured text", coloured_text(bytes)},
          {"TUI redraw", tui_redraw(bytes, rows, cols)}};
}

}  // namespace corvane::bench
