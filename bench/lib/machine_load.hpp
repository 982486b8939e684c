// The machine's load, printed beside every benchmark's figures: the machine may be
// shared with other work, and a figure means little without it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace corvane::bench {

// "load average 1.2 0.9 0.7 on 8 cores" (the 1, 5 and 15 minute averages).
inline std::string machine_load() {
  double load[3] = {-1, -1, -1};
  if (::getloadavg(load, 3) < 3) return "load average unknown";
  char text[96];
  std::snprintf(text, sizeof text, "load average %.1f %.1f %.1f on %ld cores", load[0], load[1], load[2],
                ::sysconf(_SC_NPROCESSORS_ONLN));
  return text;
}

}  // namespace corvane::bench
