/*
 * Turns the raw text of the metric commands into percentages, short strings and process records.
 * The processor parsers work from the idle share and the memory parsers from what is still
 * available, each subtracting it from the whole. An empty optional means that no value could be
 * read, which lets the sampling cycle try a fallback command or leave the field absent. The
 * parsers share no state, so they can be called in any order.
 */
#include "monitor/metrics_parsers.hpp"

#include <charconv>
#include <cstdint>

#include "ssh/remote_text.hpp"

namespace corvane {

using namespace remote_text;

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

// An unsigned 64-bit decimal integer, an optional leading "+" allowed.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  // `from_chars` does not accept a leading plus sign, so one is removed first.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The number must fill the whole text: "12kB" is refused, and so is a value beyond 64 bits.
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// A BusyBox "CPU:" line: the value before the first "idle" token that parses.
std::optional<double> busybox_cpu_line(std::string_view t) {
  auto toks = tokens(t);
  // Starts at 1 so that a token before "idle" always exists. With "97% idle" the result is 3.
  for (std::size_t i = 1; i < toks.size(); ++i) {
    if (toks[i] != "idle") continue;
    if (auto v = parse_percent(toks[i - 1])) return clamp_percent(100 - *v);
  }
  return std::nullopt;
}

// A procps "%Cpu(s):" or "Cpu(s):" line: 100 minus the idle figure.
std::optional<double> procps_cpu_line(std::string_view t) {
  // Decimal commas must go before the split at commas: "0,3 us, 97,5 id" becomes "0.3 us, 97.5
  // id", which gives 2.5.
  const std::string n = normalize_decimal_commas(t);
  const std::size_t colon = n.find(':');
  if (colon == std::string::npos) return std::nullopt;
  for (std::string_view piece : split(std::string_view(n).substr(colon + 1), ",")) {
    const std::string_view p = trim(piece);
    // Cutting at a blank or a percent sign handles both "97.5 id" and "97.5%id".
    const std::size_t cut = p.find_first_of(" %");
    if (cut == std::string_view::npos) continue;
    const std::string label = lower(trim(p.substr(cut + 1)));
    if (label == "id" || label == "idle" || label.starts_with("id,")) {
      if (auto v = parse_percent(p.substr(0, cut))) return clamp_percent(100 - *v);
    }
  }
  return std::nullopt;
}

}  // namespace

std::string normalize_decimal_commas(std::string_view text) {
  std::string out(text);
  // Only a comma directly between two digits changes, so a separator followed by a blank stays.
  // The bounds keep both neighbours inside the text, also when it is empty.
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    if (text[i] == ',' && is_digit(text[i - 1]) && is_digit(text[i + 1])) out[i] = '.';
  }
  return out;
}

// The first recognised processor line decides, even if no idle figure can be read from it. A "CPU
// usage:" line matches neither form and is left to parse_cpu_usage_line.
std::optional<double> parse_cpu_top(std::string_view output) {
  for (std::string_view line : lines(output)) {
    const std::string_view t = trim(line);
    if (t.starts_with("CPU:")) return busybox_cpu_line(t);
    const std::string low = lower(t);
    if (low.starts_with("%cpu") || low.starts_with("cpu(s)")) return procps_cpu_line(t);
  }
  return std::nullopt;
}

// For "CPU usage: 5.0% user, 10.0% sys, 85.0% idle" the last piece gives 15.
std::optional<double> parse_cpu_usage_line(std::string_view output) {
  for (std::string_view line : lines(output)) {
    if (!lower(trim(line)).starts_with("cpu usage:")) continue;
    const std::string n = normalize_decimal_commas(line);
    for (std::string_view piece : split(n, ",")) {
      const std::string_view p = trim(piece);
      if (!ends_with(lower(p), "idle")) continue;
      auto toks = tokens(p);
      if (toks.empty()) return std::nullopt;
      auto v = parse_percent(toks.front());
      if (!v) return std::nullopt;
      return clamp_percent(100 - *v);
    }
  }
  return std::nullopt;
}

// The counters run since boot, so one reading gives the average load since then.
std::optional<double> parse_proc_stat(std::string_view output) {
  auto line = first_line(output);
  if (!line) return std::nullopt;
  auto toks = tokens(*line);
  if (toks.empty() || !toks.front().starts_with("cpu")) return std::nullopt;
  std::vector<std::uint64_t> values;
  for (std::size_t i = 1; i < toks.size(); ++i) {
    if (auto v = parse_u64(toks[i])) values.push_back(*v);
  }
  // Idle is the fourth counter and must be present; iowait, the fifth, counts as zero when absent.
  if (values.size() < 4) return std::nullopt;
  // Summed as doubles: counters near the 64-bit limit must not wrap around.
  double total = 0;
  for (std::uint64_t v : values) total += static_cast<double>(v);
  if (total == 0) return std::nullopt;
  const double idle = static_cast<double>(values[3]);
  const double iowait = values.size() > 4 ? static_cast<double>(values[4]) : 0.0;
  // Waiting for I/O counts as idle time: "cpu 100 0 100 700 100" has a total of 1000 and gives 20.
  const double busy = (total - idle - iowait) / total * 100;
  return busy > 100 ? 100 : busy;
}

std::optional<double> parse_mem_free(std::string_view output) {
  for (std::string_view line : lines(output)) {
    if (!trim_start(line).starts_with("Mem:")) continue;
    auto toks = tokens(line);
    if (toks.size() < 2) return std::nullopt;
    auto total = parse_float(toks[1]);
    if (!total || *total == 0) return std::nullopt;
    std::optional<double> available;
    // With seven or more tokens the last column read is "available"; shorter layouts have only
    // "free", at index 3. "Mem: 1000 600 100 0 300 400" gives 60.
    if (toks.size() >= 7) {
      available = parse_float(toks[6]);
    } else if (toks.size() >= 4) {
      available = parse_float(toks[3]);
    }
    if (!available) return std::nullopt;
    return clamp_percent((*total - *available) / *total * 100);
  }
  return std::nullopt;
}

std::optional<double> vm_stat_value(std::string_view line, std::string_view key) {
  if (!trim_start(line).starts_with(key)) return std::nullopt;
  auto pieces = split(line, ":");
  if (pieces.size() < 2) return std::nullopt;
  // vm_stat ends its counts with a period, which has to go before the number is parsed.
  std::string_view v = trim(pieces[1]);
  while (!v.empty() && v.back() == '.') v.remove_suffix(1);
  return parse_float(v);
}

std::optional<double> parse_mem_vm_stat(std::string_view vm_stat, std::string_view memsize) {
  auto size_pieces = split(memsize, ":");
  // An empty `memsize`, as passed on when its command failed, ends here: without the total there
  // is no percentage.
  if (size_pieces.size() < 2) return std::nullopt;
  auto total = parse_float(trim(size_pieces[1]));
  if (!total || *total == 0) return std::nullopt;

  // This size stays in use when the heading names none or its number does not parse.
  double page_size = 4096;
  if (auto first = first_line(vm_stat)) {
    const std::size_t at = first->find("page size of");
    if (at != std::string_view::npos) {
      auto toks = tokens(first->substr(at + std::string_view("page size of").size()));
      if (!toks.empty()) {
        if (auto v = parse_float(toks.front())) page_size = *v;
      }
    }
  }

  double free_pages = 0, speculative = 0;
  for (std::string_view line : lines(vm_stat)) {
    if (auto v = vm_stat_value(line, "Pages free:")) {
      free_pages = *v;
    } else if (auto s = vm_stat_value(line, "Pages speculative:")) {
      speculative = *s;
    }
  }
  // Everything except free and speculative pages counts as used. With 8192000 bytes in total,
  // 4096-byte pages, 400 free and 100 speculative, 2048000 bytes are available and the result is
  // 75.
  return clamp_percent((*total - page_size * (free_pages + speculative)) / *total * 100);
}

std::optional<double> parse_disk(std::string_view output) {
  auto ls = lines(output);
  if (ls.size() < 2) return std::nullopt;
  auto header = tokens(ls[0]);
  auto data = tokens(ls[1]);
  // The heading locates the percentage column, as its position is not fixed. "Mounted on" makes
  // two tokens but stands after that column, so the indexes still agree.
  for (std::size_t col = 0; col < header.size(); ++col) {
    if (!ends_with(header[col], "Use%") && !ends_with(header[col], "Capacity")) continue;
    // A long device name can push the figures onto the next line, leaving too few tokens here.
    if (col >= data.size()) return std::nullopt;
    auto v = parse_percent(data[col]);
    if (!v) return std::nullopt;
    return clamp_percent(*v);
  }
  return std::nullopt;
}

std::optional<std::string> parse_uptime(std::string_view output) {
  auto line = first_line(output);
  if (!line) return std::nullopt;
  const std::size_t up = lower(*line).find(" up ");
  if (up == std::string::npos) return std::nullopt;
  const std::string_view rest = trim(line->substr(up + 4));

  std::vector<std::string_view> kept;
  // Parts are kept up to the user count or the load averages: "3 days, 4:05, 2 users" keeps "3
  // days" and "4:05".
  for (std::string_view part : split(rest, ", ")) {
    part = trim(part);
    // BusyBox prints no user count: its load averages follow the time directly.
    if (part.find("user") != std::string_view::npos || part.starts_with("load average")) break;
    kept.push_back(part);
  }
  // If the very first part already ends the loop, the whole remainder is used. Otherwise a day
  // count drops the hours: "3 days, 4:05" becomes "3 days", and "1 day, 4:05" becomes "1 day"
  // without its comma.
  std::string text = kept.empty() ? std::string(rest) : join(kept, ", ");
  if (auto days = text.find(" days"); days != std::string::npos) {
    text.resize(days + 5);
  } else if (auto day = text.find(" day,"); day != std::string::npos) {
    text.resize(day + 4);
  }
  return text;
}

std::optional<std::string> parse_loadavg(std::string_view output) {
  auto line = first_line(output);
  if (!line) return std::nullopt;
  auto toks = tokens(*line);
  if (toks.size() < 3) return std::nullopt;
  // The fields after the three averages, such as the process counts, are dropped.
  return join({toks[0], toks[1], toks[2]}, " ");
}

std::optional<std::vector<ProcessInfo>> parse_top_processes(std::string_view output) {
  std::vector<ProcessInfo> out;
  for (std::string_view line : lines(output)) {
    if (out.size() == 3) break;
    auto toks = tokens(line);
    if (toks.size() < 2) continue;
    auto cpu = parse_float(normalize_decimal_commas(toks[0]));
    auto mem = parse_float(normalize_decimal_commas(toks[1]));
    if (!cpu || !mem) continue;
    // A command name may contain blanks, so all tokens after the two figures are joined again. A
    // line with figures only has no name and is skipped.
    std::vector<std::string_view> rest(toks.begin() + 2, toks.end());
    std::string name = join(rest, " ");
    if (name.empty()) continue;
    out.push_back(ProcessInfo{std::move(name), *cpu, *mem});
  }
  // An empty list is reported as absent, which makes collect_metrics_with try the other form of
  // the listing.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace corvane
