/*
 * Builds a shell pipeline whose awk stage drops the listing's own processes.
 */
#include "monitor/metrics_commands.hpp"

#include <fmt/format.h>

namespace corvane {

// `ps_args` must put pid and ppid first, because awk filters on those two columns and then blanks
// them.
std::string ps_command(std::string_view ps_args) {
  constexpr std::string_view env = "env LC_ALL= LC_NUMERIC=C LC_MESSAGES=C";
  return fmt::format(
      "g=$({0} ps -o ppid= -p $PPID 2>/dev/null | tr -d ' '); {0} ps {1} 2>/dev/null | awk -v s=$$ -v p=$PPID "
      "-v g=\"$g\" '$1!=s && $1!=p && $1!=g && $2!=s && $2!=p {{$1=\"\";$2=\"\";sub(/^[ \\t]+/,\"\");print}}' "
      "| head -n 3",
      env, ps_args);
}

}  // namespace corvane
