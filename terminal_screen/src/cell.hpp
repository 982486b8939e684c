// One column of the terminal screen: its text (a base character and up to five
// combining characters, stored inline), the two halves of a wide character, and
// its colours and style. Cells have a fixed size, so writing one never allocates.
#pragma once

#include <cstdint>
#include <string>

namespace corvane::term {

// A foreground or background colour: the terminal's default, a palette index, or
// a direct RGB value.
class CellColor {
 public:
  enum class Kind : std::uint8_t { Default = 0, Indexed = 1, Rgb = 2 };

  constexpr CellColor() = default;
  static constexpr CellColor indexed(std::uint8_t index) { return CellColor(Kind::Indexed, index, 0, 0); }
  static constexpr CellColor rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return CellColor(Kind::Rgb, r, g, b);
  }

  constexpr Kind kind() const { return kind_; }
  // Palette index 0..255 (0-7 standard, 8-15 bright, 16-255 the 256-colour palette).
  constexpr std::uint8_t index() const { return v_[0]; }
  constexpr std::uint8_t red() const { return v_[0]; }
  constexpr std::uint8_t green() const { return v_[1]; }
  constexpr std::uint8_t blue() const { return v_[2]; }

  friend constexpr bool operator==(const CellColor&, const CellColor&) = default;

 private:
  constexpr CellColor(Kind kind, std::uint8_t a, std::uint8_t b, std::uint8_t c) : kind_(kind), v_{a, b, c} {}

  Kind kind_ = Kind::Default;
  std::uint8_t v_[3] = {0, 0, 0};
};

struct CellAttrs {
  static constexpr std::uint8_t kBold = 0x01;
  static constexpr std::uint8_t kItalic = 0x02;
  static constexpr std::uint8_t kUnderline = 0x04;
  static constexpr std::uint8_t kInverse = 0x08;

  CellColor fg;
  CellColor bg;
  std::uint8_t style = 0;  // kBold | kItalic | kUnderline | kInverse

  friend constexpr bool operator==(const CellAttrs&, const CellAttrs&) = default;
};

// The code points of a cell are packed at 21 bits each into 16 bytes, which keeps
// a cell at 28 bytes.
struct Cell {
  static constexpr int kMaxCodePoints = 6;
  static constexpr std::uint8_t kCountMask = 0x0f;
  static constexpr std::uint8_t kWideContinuation = 0x40;
  static constexpr std::uint8_t kWide = 0x80;

  std::uint32_t packed[4] = {};  // code point i at bits 21*i .. 21*i+20; only the first count() are text
  CellAttrs attrs;
  std::uint8_t info = 0;  // low four bits: code-point count; kWide, kWideContinuation

  int count() const { return info & kCountMask; }
  bool wide() const { return (info & kWide) != 0; }
  bool continuation() const { return (info & kWideContinuation) != 0; }
  // Holds no text and is not the second half of a wide character.
  bool empty() const { return count() == 0 && !continuation(); }

  char32_t code_point(int i) const {
    const unsigned bit = 21u * static_cast<unsigned>(i), word = bit / 32, shift = bit % 32;
    std::uint64_t v = packed[word] >> shift;
    if (shift > 11) v |= static_cast<std::uint64_t>(packed[word + 1]) << (32 - shift);
    return static_cast<char32_t>(v & 0x1fffff);
  }
  std::u32string code_points() const {
    std::u32string out;
    for (int i = 0; i < count(); ++i) out.push_back(code_point(i));
    return out;
  }

  // Count and flags to 0; the attributes stay.
  void make_empty() { info = 0; }
  // One code point as the cell's only text.
  void set(char32_t cp, const CellAttrs& a, std::uint8_t flags = 0) {
    packed[0] = cp;
    attrs = a;
    info = static_cast<std::uint8_t>(1 | flags);
  }
  // Appends a combining code point; a cell that is full drops it, an empty cell
  // first takes a space as its base.
  void append(char32_t cp) {
    int n = count();
    if (n >= kMaxCodePoints) return;
    if (n == 0) store(n++, U' ');
    store(n++, cp);
    info = static_cast<std::uint8_t>((info & ~kCountMask) | n);
  }

 private:
  void store(int i, char32_t cp) {
    const unsigned bit = 21u * static_cast<unsigned>(i), word = bit / 32, shift = bit % 32;
    const std::uint64_t mask = std::uint64_t{0x1fffff} << shift;
    std::uint64_t both = packed[word];
    if (word + 1 < 4) both |= static_cast<std::uint64_t>(packed[word + 1]) << 32;
    both = (both & ~mask) | (static_cast<std::uint64_t>(cp & 0x1fffff) << shift);
    packed[word] = static_cast<std::uint32_t>(both);
    if (word + 1 < 4) packed[word + 1] = static_cast<std::uint32_t>(both >> 32);
  }
};

}  // namespace corvane::term
