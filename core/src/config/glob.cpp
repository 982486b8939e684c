#include "config/glob.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <system_error>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Code points of a name; a byte that is not part of valid UTF-8 stands for itself
// in the range U+DC80..U+DCFF, so it can only match a wildcard.
std::u32string decode(std::string_view s) {
  std::u32string out;
  for (std::size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    std::size_t len = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : b0 >= 0xC0 ? 2 : 0;
    bool valid = len > 0 && i + len <= s.size();
    char32_t cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; valid && k < len; ++k) {
      const auto b = static_cast<unsigned char>(s[i + k]);
      valid = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    if (!valid) {
      out.push_back(0xDC00 | b0);
      ++i;
    } else {
      out.push_back(cp);
      i += len;
    }
  }
  return out;
}

struct Token {
  enum Kind { literal, any_char, any_run, set };
  Kind kind;
  char32_t ch = 0;
  bool negated = false;
  std::vector<std::pair<char32_t, char32_t>> ranges = {};

  static Token of(Kind kind, char32_t ch = 0) { return Token{kind, ch}; }

  bool matches(char32_t c) const {
    if (kind == any_char) return true;
    if (kind == literal) return c == ch;
    bool in = std::any_of(ranges.begin(), ranges.end(), [&](auto r) { return c >= r.first && c <= r.second; });
    return in != negated;
  }
};

struct Component {
  bool recursive = false;      // "**"
  std::vector<Token> tokens;
  std::optional<std::string> literal;  // set when the component has no wildcard
};

std::optional<Component> compile(std::string_view text) {
  Component out;
  if (text == "**") {
    out.recursive = true;
    return out;
  }
  const std::u32string cps = decode(text);
  bool plain = true;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    const char32_t c = cps[i];
    if (c == '*') {
      if (i + 1 < cps.size() && cps[i + 1] == '*') return std::nullopt;  // "**" inside a component
      out.tokens.push_back(Token::of(Token::any_run));
      plain = false;
    } else if (c == '?') {
      out.tokens.push_back(Token::of(Token::any_char));
      plain = false;
    } else if (c == '[') {
      Token token = Token::of(Token::set);
      std::size_t j = i + 1;
      if (j < cps.size() && cps[j] == '!') {
        token.negated = true;
        ++j;
      }
      bool first = true;
      for (; j < cps.size() && (first || cps[j] != ']'); ++j, first = false) {
        if (j + 2 < cps.size() && cps[j + 1] == '-' && cps[j + 2] != ']') {
          token.ranges.emplace_back(cps[j], cps[j + 2]);
          j += 2;
        } else {
          token.ranges.emplace_back(cps[j], cps[j]);
        }
      }
      if (j >= cps.size()) return std::nullopt;  // unclosed "["
      // A one-character set such as "[*]" is a quoted literal.
      if (!token.negated && token.ranges.size() == 1 && token.ranges[0].first == token.ranges[0].second) {
        out.tokens.push_back(Token::of(Token::literal, token.ranges[0].first));
      } else {
        out.tokens.push_back(std::move(token));
        plain = false;
      }
      i = j;
    } else {
      out.tokens.push_back(Token::of(Token::literal, c));
    }
  }
  if (plain) {
    std::u32string cps_literal;
    for (const auto& t : out.tokens) cps_literal.push_back(t.ch);
    std::string utf8;
    for (char32_t c : cps_literal) {
      if (c >= 0xDC80 && c <= 0xDCFF) {
        utf8 += static_cast<char>(c & 0xFF);
      } else if (c < 0x80) {
        utf8 += static_cast<char>(c);
      } else if (c < 0x800) {
        utf8 += static_cast<char>(0xC0 | (c >> 6));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else if (c < 0x10000) {
        utf8 += static_cast<char>(0xE0 | (c >> 12));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      } else {
        utf8 += static_cast<char>(0xF0 | (c >> 18));
        utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        utf8 += static_cast<char>(0x80 | (c & 0x3F));
      }
    }
    out.literal = std::move(utf8);
  }
  return out;
}

// Wildcard matching in linear time per backtrack point: on a mismatch only the
// latest "*" takes one more character.
bool match_tokens(const std::vector<Token>& tokens, const std::u32string& name) {
  std::size_t t = 0, n = 0;
  std::size_t star = std::u32string::npos, star_n = 0;
  while (n < name.size()) {
    if (t < tokens.size() && tokens[t].kind == Token::any_run) {
      star = t++;
      star_n = n;
    } else if (t < tokens.size() && tokens[t].matches(name[n])) {
      ++t;
      ++n;
    } else if (star != std::u32string::npos) {
      t = star + 1;
      n = ++star_n;
    } else {
      return false;
    }
  }
  while (t < tokens.size() && tokens[t].kind == Token::any_run) ++t;
  return t == tokens.size();
}

bool is_dir(const fs::path& p) {
  std::error_code ec;
  return fs::is_directory(p, ec);
}

bool present(const fs::path& p) {
  std::error_code ec;
  return fs::exists(p, ec) || fs::is_symlink(p, ec);
}

class Walker {
 public:
  Walker(const std::vector<Component>& parts, GlobBudget& budget) : parts_(parts), budget_(budget) {}

  // `ancestors` holds the canonical folders that "**" has descended through, so a
  // link back to one of them cannot make the walk endless. The recursion is bounded
  // by the budget's depth.
  void walk(const fs::path& at, std::size_t i, std::size_t level) {
    if (i == parts_.size()) {
      out_.push_back(at);
      return;
    }
    if (budget_.exhausted) return;
    if (level >= budget_.max_depth) {
      budget_.exhausted = true;
      return;
    }
    const Component& part = parts_[i];
    const bool last = i + 1 == parts_.size();
    if (part.recursive) {
      walk(at, i + 1, level);  // zero folders
      std::error_code ec;
      ancestors_.push_back(fs::canonical(at.empty() ? fs::path(".") : at, ec));
      for (const auto& name : sorted_names(at)) {
        const fs::path child = at / name;
        if (!is_dir(child)) continue;
        const fs::path real = fs::canonical(child, ec);
        if (ec || std::find(ancestors_.begin(), ancestors_.end(), real) != ancestors_.end()) continue;
        walk(child, i, level + 1);
      }
      ancestors_.pop_back();
      return;
    }
    if (part.literal) {
      if (!spend()) return;
      const fs::path child = at / *part.literal;
      if (last ? present(child) : is_dir(child)) walk(child, i + 1, level + 1);
      return;
    }
    for (const auto& name : sorted_names(at)) {
      if (!match_tokens(part.tokens, decode(name))) continue;
      const fs::path child = at / name;
      if (last || is_dir(child)) walk(child, i + 1, level + 1);
    }
  }

  std::vector<fs::path> take() { return std::move(out_); }

 private:
  bool spend() {
    if (budget_.entries == 0) {
      budget_.exhausted = true;
      return false;
    }
    --budget_.entries;
    return true;
  }

  // The names in `dir`, in ascending code-point (UTF-8 byte) order; empty when
  // unreadable. A folder whose listing the budget cuts short gives nothing: the
  // system lists names in no set order, so a part of them would not be the first
  // ones, and the walk's matches stay the first ones of the unbounded walk.
  std::vector<std::string> sorted_names(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : dir, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (!spend()) return {};
      names.push_back(it->path().filename().native());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  const std::vector<Component>& parts_;
  GlobBudget& budget_;
  std::vector<fs::path> ancestors_;
  std::vector<fs::path> out_;
};

}  // namespace

std::vector<fs::path> glob_paths(std::string_view pattern, GlobBudget& budget) {
  // A NUL cannot stand in a path: the system would cut the name there.
  if (pattern.empty() || pattern.find('\0') != std::string_view::npos) return {};
  std::vector<Component> parts;
  std::size_t start = 0;
  while (start <= pattern.size()) {
    std::size_t slash = pattern.find('/', start);
    if (slash == std::string_view::npos) slash = pattern.size();
    const std::string_view text = pattern.substr(start, slash - start);
    if (!text.empty()) {
      auto part = compile(text);
      if (!part) return {};
      parts.push_back(std::move(*part));
    }
    start = slash + 1;
  }
  Walker walker(parts, budget);
  walker.walk(pattern.front() == '/' ? fs::path("/") : fs::path(), 0, 0);
  return walker.take();
}

std::vector<fs::path> glob_paths(std::string_view pattern) {
  GlobBudget budget;
  return glob_paths(pattern, budget);
}

}  // namespace corvane
