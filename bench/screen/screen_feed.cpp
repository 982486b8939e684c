// Feeds a byte file to a screen model of a given size, prints the throughput and,
// on request, the final screen as text. For measuring and for debugging sequences.
//
//   screen_feed [--rows N] [--cols N] [--scrollback N] [--piece N] [--repeat N] [--print] FILE
//   screen_feed --generate DIR     writes the benchmark inputs to DIR
#include "lib/machine_load.hpp"
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>

#include "feed_timer.hpp"
#include "inputs.hpp"
#include "inspect.hpp"
#include "terminal_screen.hpp"

namespace {

int usage() {
  std::cerr << "usage: screen_feed [--rows N] [--cols N] [--scrollback N] [--piece N] [--repeat N] [--print] FILE\n"
               "       screen_feed --generate DIR [--mib N]\n";
  return 2;
}

// Accepts a whole decimal number from `min` to `max` and writes `out` only then. "12x" fails
// because parsing stops at the x, "" because no digit was read, and an overflowing number because
// strtol returns the limit of long, which lies beyond the ranges used here.
bool number(const char* text, long min, long max, long& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < min || v > max) return false;
  out = v;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  long rows = 24, cols = 80, scrollback = 1000, piece = 256, repeat = 5, mib = 32;
  bool print = false;
  std::string file, generate;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // Takes the next argument as the option's value and moves `i` past it; with none left the test
    // stops before reading beyond argv, and the caller prints the usage.
    auto value = [&](long min, long max, long& out) { return i + 1 < argc && number(argv[++i], min, max, out); };
    if (arg == "--rows") {
      if (!value(1, 65535, rows)) return usage();
    } else if (arg == "--cols") {
      if (!value(1, 65535, cols)) return usage();
    } else if (arg == "--scrollback") {
      if (!value(0, 100000000, scrollback)) return usage();
    } else if (arg == "--piece") {
      if (!value(1, 1L << 30, piece)) return usage();
    } else if (arg == "--repeat") {
      if (!value(1, 1000, repeat)) return usage();
    } else if (arg == "--mib") {
      if (!value(1, 4096, mib)) return usage();
    } else if (arg == "--print") {
      print = true;
    } else if (arg == "--generate" && i + 1 < argc) {
      generate = argv[++i];
    } else if (!arg.empty() && arg[0] != '-' && file.empty()) {
      // Only the first plain argument lands here; a second one, or a name that starts with a dash,
      // ends in the usage text.
      file = arg;
    } else {
      return usage();
    }
  }

  if (!generate.empty()) {
    // The redraw stream is laid out for --rows and --cols, so replay it with the same size. --mib
    // counts in units of 2^20 bytes: the default 32 gives 33554432 bytes per file.
    for (const auto& input : corvane::bench::all_inputs(static_cast<std::size_t>(mib) << 20, static_cast<int>(rows),
                                                          static_cast<int>(cols))) {
      std::string name = input.name;
      for (char& c : name) c = c == ' ' ? '_' : c;
      const std::string path = generate + "/" + name + ".bin";
      std::ofstream out(path, std::ios::binary);
      out.write(input.bytes.data(), static_cast<std::streamsize>(input.bytes.size()));
      if (!out) {
        std::cerr << "screen_feed: cannot write " << path << "\n";
        return 1;
      }
      std::cout << path << "\n";
    }
    return 0;
  }
  if (file.empty()) return usage();

  std::ifstream in(file, std::ios::binary);
  if (!in) {
    std::cerr << "screen_feed: cannot read " << file << "\n";
    return 1;
  }
  // The whole file is in memory before any clock starts, so disk reads stay out of the figures.
  std::string bytes;
  in.seekg(0, std::ios::end);
  bytes.resize(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!in) {
    std::cerr << "screen_feed: cannot read " << file << "\n";
    return 1;
  }

  using corvane::term::TerminalScreen;
  // Called once per run, before the clocks are read, so no run inherits the screen state of
  // another and construction costs no measured time. The casts lose nothing, as the options cap
  // rows and cols at 65535.
  auto make = [&] {
    return std::make_unique<TerminalScreen>(static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(cols),
                                            static_cast<std::size_t>(scrollback));
  };
  // A piece ends at a fixed byte count, so one escape sequence can arrive split over two calls.
  auto feed = [](std::unique_ptr<TerminalScreen>& model, std::string_view part) { model->process(part); };
  const auto mbps = corvane::bench::best_mb_per_s(bytes, static_cast<std::size_t>(piece), static_cast<int>(repeat),
                                                    make, feed);
  std::printf("%s: %zu bytes, %ldx%ld, pieces of %ld: %.1f MB/s by CPU time, %.1f MB/s by wall clock\n",
              file.c_str(), bytes.size(), rows, cols, piece, mbps.cpu, mbps.wall);

  if (print) {
    // The timed models are gone by now, so a new one gets the bytes in a single call, outside the
    // timing. `s` and `g` refer into it and must not outlive it.
    auto model = make();
    model->process(bytes);
    const auto& s = model->screen();
    const auto& g = s.grid();
    std::printf("--- %s grid, cursor %u,%u, scrollback %zu, title \"%s\", errors %llu\n",
                s.has_mode(corvane::term::mode::kAlternateScreen) ? "alternate" : "primary", g.cursor.row,
                g.cursor.col, g.scrollback.size(), s.title.c_str(), static_cast<unsigned long long>(s.errors));
    std::fputs(corvane::term::screen_text(s).c_str(), stdout);
  }
  std::printf("%s\n", corvane::bench::machine_load().c_str());
  return 0;
}
