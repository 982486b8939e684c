#include "config/ssh_config.hpp"

#include "config/glob.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/utf8.hpp"

#include <sys/stat.h>

#include <algorithm>

namespace corvane {
namespace {

constexpr unsigned kMaxIncludeDepth = 4;

// What the Include lines of one import may cost, counted in folder entries looked at
// by the walks of their patterns; reading an included file counts one entry per KiB
// begun. One pattern may spend a part, the import as a whole the rest: a pattern such
// as "/**/x" stops with what it found, and once the import has spent its bound the
// remaining Include lines match nothing. Either way the other lines are read as usual.
constexpr std::size_t kPatternEntries = 5000;
constexpr std::size_t kImportEntries = 20000;
constexpr std::size_t kBytesPerEntry = 1024;

// Shared by the files of one import like the visited set.
struct ImportBudget {
  std::size_t entries = kImportEntries;
  void spend(std::size_t n) { entries -= std::min(n, entries); }
};

// One code point of valid UTF-8 text and its length in bytes.
struct CodePoint {
  char32_t value;
  std::size_t length;
};

CodePoint decode_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
  if (i + len > s.size()) return {0xFFFD, 1};
  char32_t cp = len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
  for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return {cp, len};
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const auto cp = decode_at(s, begin);
    if (!is_white_space(cp.value)) break;
    begin += cp.length;
  }
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    const auto cp = decode_at(s, i);
    i += cp.length;
    if (!is_white_space(cp.value)) end = i;
  }
  return s.substr(begin, end - begin);
}

// Keywords are ASCII, and no non-ASCII character lower-cases to a lone ASCII letter
// of them, so ASCII lower-casing compares exactly like full Unicode lower-casing.
std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The words of an Include value: '"' toggles quoting and is dropped; White_Space
// outside quotes separates words; empty words are dropped.
std::vector<std::string> include_words(std::string_view value) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  for (std::size_t i = 0; i < value.size();) {
    const auto cp = decode_at(value, i);
    if (cp.value == '"') {
      quoted = !quoted;
    } else if (!quoted && is_white_space(cp.value)) {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word.append(value.substr(i, cp.length));
    }
    i += cp.length;
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// A folder path written so that the matcher takes every character literally.
std::string escape_for_glob(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '*' || c == '?' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

bool is_regular_file_followed(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::vector<Host> parse_file(std::string_view text, const std::optional<std::filesystem::path>& base_dir,
                             unsigned depth, IncludeVisitedSet& visited, ImportBudget& budget);

class ConfigParser {
 public:
  ConfigParser(const std::optional<std::filesystem::path>& base_dir, unsigned depth, IncludeVisitedSet& visited,
               ImportBudget& budget)
      : base_dir_(base_dir), depth_(depth), visited_(visited), budget_(budget) {}

  std::vector<Host> run(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t lf = text.find('\n', start);
      const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
      std::string_view line = text.substr(start, end - start);
      if (lf != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
      handle_line(line);
      start = end + 1;
    }
    emit();
    for (Host& host : result_) {
      if (host.hostname.empty()) host.hostname = host.name;
    }
    return std::move(result_);
  }

 private:
  void handle_line(std::string_view line) {
    line = line.substr(0, line.find('#'));
    line = trim(line);
    if (line.empty()) return;

    std::size_t sep = std::string_view::npos, sep_len = 0;
    for (std::size_t i = 0; i < line.size();) {
      const auto cp = decode_at(line, i);
      if (cp.value == '=' || is_white_space(cp.value)) {
        sep = i;
        sep_len = cp.length;
        break;
      }
      i += cp.length;
    }
    if (sep == std::string_view::npos) return;
    const std::string_view key = line.substr(0, sep);
    std::string_view value = line.substr(sep + sep_len);
    value.remove_prefix(std::min(value.find_first_not_of('='), value.size()));
    value = trim(value);
    if (key.empty() || value.empty()) return;

    const std::string keyword = lower_ascii(key);
    if (keyword == "host") {
      emit();
      open_block(value);
    } else if (keyword == "include") {
      auto hosts = expand_include(value);
      auto& destination = open_ ? pending_ : result_;
      destination.insert(destination.end(), std::make_move_iterator(hosts.begin()),
                         std::make_move_iterator(hosts.end()));
    } else if (!open_) {
      return;
    } else if (keyword == "hostname") {
      open_->hostname = std::string(value);
    } else if (keyword == "user") {
      open_->user = std::string(value);
    } else if (keyword == "port") {
      if (auto port = parse_port(value)) open_->port = *port;
    } else if (keyword == "identityfile") {
      open_->identity_file = expand_config_path(value);
    } else if (keyword == "proxyjump") {
      open_->proxy_jump = std::string(value);
    }
  }

  // A Host value with "*" or "?" is a pattern: its block is skipped.
  void open_block(std::string_view value) {
    if (value.find_first_of("*?") != std::string_view::npos) return;
    Host host;
    host.name = std::string(value);
    host.user = default_user();
    host.source = HostSource::ssh_config;
    open_ = std::move(host);
  }

  void emit() {
    if (!open_) return;
    result_.push_back(std::move(*open_));
    open_.reset();
    result_.insert(result_.end(), std::make_move_iterator(pending_.begin()), std::make_move_iterator(pending_.end()));
    pending_.clear();
  }

  std::vector<Host> expand_include(std::string_view value) {
    std::vector<Host> hosts;
    // A NUL cannot stand in a file name; the line is refused as a whole.
    if (value.find('\0') != std::string_view::npos) return hosts;
    for (const std::string& word : include_words(value)) {
      const std::string expanded = expand_config_path(word);
      std::string pattern;
      if (!expanded.empty() && expanded.front() == '/') {
        pattern = expanded;
      } else {
        if (!base_dir_ || !platform::is_valid_utf8(base_dir_->native())) continue;
        std::string base = escape_for_glob(base_dir_->native());
        while (!base.empty() && base.back() == '/') base.pop_back();
        pattern = base + "/" + expanded;
      }
      GlobBudget glob_budget;
      glob_budget.entries = std::min(kPatternEntries, budget_.entries);
      const std::size_t granted = glob_budget.entries;
      auto matches = glob_paths(pattern, glob_budget);
      budget_.spend(granted - glob_budget.entries);
      std::vector<std::filesystem::path> files;
      for (auto& match : matches) {
        if (is_regular_file_followed(match)) files.push_back(std::move(match));
      }
      for (const auto& file : files) {
        if (budget_.entries == 0) break;
        std::error_code ec;
        std::filesystem::path key = std::filesystem::canonical(file, ec);
        if (ec) key = file;
        if (!visited_.insert(key).second) continue;
        auto text = platform::read_utf8_file(file);
        budget_.spend(1 + (text ? text->size() / kBytesPerEntry : 0));
        if (!text) continue;
        auto nested = parse_file(*text, base_dir_, depth_ + 1, visited_, budget_);
        hosts.insert(hosts.end(), std::make_move_iterator(nested.begin()), std::make_move_iterator(nested.end()));
      }
    }
    return hosts;
  }

  const std::optional<std::filesystem::path>& base_dir_;
  unsigned depth_;
  IncludeVisitedSet& visited_;
  ImportBudget& budget_;
  std::optional<Host> open_;
  std::vector<Host> result_;
  std::vector<Host> pending_;
};

std::vector<Host> parse_file(std::string_view text, const std::optional<std::filesystem::path>& base_dir,
                             unsigned depth, IncludeVisitedSet& visited, ImportBudget& budget) {
  if (depth >= kMaxIncludeDepth) return {};
  return ConfigParser(base_dir, depth, visited, budget).run(text);
}

}  // namespace

std::vector<Host> parse_ssh_config(std::string_view text, const std::optional<std::filesystem::path>& base_dir,
                                   unsigned depth, IncludeVisitedSet& visited) {
  ImportBudget budget;
  return parse_file(text, base_dir, depth, visited, budget);
}

std::string expand_config_path(std::string_view value) {
  if (value != "~" && !value.starts_with("~/")) return std::string(value);
  const auto home = platform::home_dir();
  if (!home) return std::string(value);
  std::string folder = platform::utf8_lossy(home->native());
  if (value == "~") return folder;
  if (folder.empty() || folder.back() != '/') folder += '/';
  return folder + std::string(value.substr(2));
}

std::optional<std::uint16_t> parse_port(std::string_view value) {
  if (value.starts_with('+')) value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint32_t port = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    port = port * 10 + static_cast<std::uint32_t>(c - '0');
    if (port > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(port);
}

}  // namespace corvane
