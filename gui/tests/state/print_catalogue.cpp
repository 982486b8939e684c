// Prints the command and event catalogue as JSON:
// {"commands":[{"name":..,"args":[wire keys in order]}],"events":[names in order]}
#include <iostream>

#include "catalogue.hpp"

int main() {
  std::cout << corvane::gui::catalogue_json().dump() << "\n";
  return 0;
}
