/*
 * Joins an Error's messages, so "save" caused by "disk full" reads "save: disk full".
 */
#include "error.hpp"

namespace corvane {

std::string Error::full() const {
  std::string out = chain_.front();
  for (size_t i = 1; i < chain_.size(); ++i) {
    out += ": ";
    out += chain_[i];
  }
  return out;
}

}  // namespace corvane
