// Writes the program's command and event catalogue, as JSON, to the file named first:
// {"commands":[{"name":..,"args":[wire keys in order]}],"events":[names in order]}
// The page's lists of commands and events are built from it.
#include <cstdio>
#include <fstream>
#include <iostream>

#include "catalogue.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " <output file>\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  out << corvane::gui::catalogue_json().dump() << "\n";
  out.close();
  if (!out) {
    std::cerr << argv[0] << ": cannot write " << argv[1] << "\n";
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
