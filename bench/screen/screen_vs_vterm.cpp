// Throughput of our screen model against libvterm's screen layer on the same
// three inputs, in the same run, fed the same way (pieces of 256 bytes, as the
// terminal sessions do).
//
//   screen_vs_vterm [--mib N] [--repeat N] [--piece N]
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <unistd.h>

#include <vterm.h>

#include "feed_timer.hpp"
#include "inputs.hpp"
#include "terminal_screen.hpp"

namespace {

// The one-minute load average: the machine may be shared with other work.
double load_average() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

constexpr int kRows = 24, kCols = 80;

struct VTermDeleter {
  void operator()(VTerm* vt) const { vterm_free(vt); }
};
using VTermPtr = std::unique_ptr<VTerm, VTermDeleter>;

VTermPtr make_vterm() {
  VTermPtr vt(vterm_new(kRows, kCols));
  vterm_set_utf8(vt.get(), 1);
  VTermScreen* screen = vterm_obtain_screen(vt.get());
  vterm_screen_enable_altscreen(screen, 1);
  vterm_screen_reset(screen, 1);
  return vt;
}

}  // namespace

int main(int argc, char** argv) {
  long mib = 32, repeat = 5, piece = 256;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string arg = argv[i];
    const long v = std::strtol(argv[i + 1], nullptr, 10);
    if (v <= 0) continue;
    if (arg == "--mib") mib = v;
    else if (arg == "--repeat") repeat = v;
    else if (arg == "--piece") piece = v;
  }
  const auto inputs = corvane::bench::all_inputs(static_cast<std::size_t>(mib) << 20, kRows, kCols);
  std::printf("%dx%d, %ld MiB each, pieces of %ld, best of %ld; MB/s by CPU time of the feeding thread\n"
              "(by wall clock in brackets)\n",
              kRows, kCols, mib, piece, repeat);
  std::printf("load average %.1f on %ld cores\n", load_average(), sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("%-14s %20s %20s %8s\n", "input", "ours", "libvterm", "ratio");
  for (const auto& input : inputs) {
    const auto ours = corvane::bench::best_mb_per_s(
        input.bytes, static_cast<std::size_t>(piece), static_cast<int>(repeat),
        [] { return std::make_unique<corvane::term::TerminalScreen>(kRows, kCols, 1000); },
        [](auto& model, std::string_view part) { model->process(part); });
    const auto theirs = corvane::bench::best_mb_per_s(
        input.bytes, static_cast<std::size_t>(piece), static_cast<int>(repeat), make_vterm,
        [](VTermPtr& vt, std::string_view part) { vterm_input_write(vt.get(), part.data(), part.size()); });
    std::printf("%-14s %9.1f (%8.1f) %9.1f (%8.1f) %7.2fx\n", input.name.c_str(), ours.cpu, ours.wall, theirs.cpu,
                theirs.wall, ours.cpu / theirs.cpu);
  }
  std::printf("load average %.1f\n", load_average());
  return 0;
}
