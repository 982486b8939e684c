// Reads one element past the end of a heap block: AddressSanitizer stops the program with
// a report. The test around it checks that the report names this file and line, which
// takes the symbolizer of the compiler's LLVM (scripts/deps.sh installs it); without it a
// report gives bare addresses.
#include <cstddef>
#include <vector>

namespace {
int read_past_the_end(const std::vector<int>& values, std::size_t extra) {
  return values.data()[values.size() + extra];
}
}  // namespace

int main(int argc, char**) {
  std::vector<int> values(3);
  return read_past_the_end(values, static_cast<std::size_t>(argc - 1));
}
