/*
 * Turns the parameters of one sequence into changes to a CellAttrs. apply_sgr walks them from left
 * to right, sending plain codes to apply_simple and the values after a separate 38 or 48 to
 * separate_color, which moves the shared index past what it used. Colours joined by ':' are
 * handled in the loop itself, since they fill a single parameter.
 */
#include "sgr.hpp"

#include <optional>

namespace corvane::term {
namespace {

// A colour given by separate parameters after 38 or 48 (5;index or 2;r;g;b),
// starting at parameter `i`; advances `i` past the parameters taken. Nothing when
// the colour cannot be completed.
std::optional<CellColor> separate_color(const SequenceParams& params, std::size_t& i) {
  // Gives parameter k only if it exists, holds exactly one value and fits a byte, so short, joined
  // or oversized input all count as a failed colour.
  auto single = [&](std::size_t k) -> std::optional<std::uint8_t> {
    if (k >= params.size() || params[k].size() != 1 || params[k][0] > 255) return std::nullopt;
    return static_cast<std::uint8_t>(params[k][0]);
  };
  auto selector = single(i);
  if (!selector) return std::nullopt;
  if (*selector == 5) {
    auto index = single(i + 1);
    if (!index) return std::nullopt;
    // For 38;5;200;1 the index arrives at 1 and leaves at 3, so the final 1 is read as bold.
    i += 2;
    return CellColor::indexed(*index);
  }
  if (*selector == 2) {
    auto r = single(i + 1), g = single(i + 2), b = single(i + 3);
    if (!r || !g || !b) return std::nullopt;
    i += 4;
    return CellColor::rgb(*r, *g, *b);
  }
  return std::nullopt;
}

// Sets bits or a basic colour for a parameter holding one value.
void apply_simple(CellAttrs& attrs, std::uint16_t v) {
  switch (v) {
    case 0: attrs = CellAttrs{}; return;
    case 1: attrs.style |= CellAttrs::kBold; return;
    case 3: attrs.style |= CellAttrs::kItalic; return;
    case 4: attrs.style |= CellAttrs::kUnderline; return;
    case 7: attrs.style |= CellAttrs::kInverse; return;
    case 22: attrs.style &= ~CellAttrs::kBold; return;
    case 23: attrs.style &= ~CellAttrs::kItalic; return;
    case 24: attrs.style &= ~CellAttrs::kUnderline; return;
    case 27: attrs.style &= ~CellAttrs::kInverse; return;
    case 39: attrs.fg = CellColor{}; return;
    case 49: attrs.bg = CellColor{}; return;
    default: break;
  }
  // The bright ranges continue the same palette after the first eight: 31 gives index 1, 91 gives
  // 9 and 107 gives 15.
  if (v >= 30 && v <= 37) attrs.fg = CellColor::indexed(static_cast<std::uint8_t>(v - 30));
  else if (v >= 40 && v <= 47) attrs.bg = CellColor::indexed(static_cast<std::uint8_t>(v - 40));
  else if (v >= 90 && v <= 97) attrs.fg = CellColor::indexed(static_cast<std::uint8_t>(v - 82));
  else if (v >= 100 && v <= 107) attrs.bg = CellColor::indexed(static_cast<std::uint8_t>(v - 92));
}

}  // namespace

void apply_sgr(CellAttrs& attrs, const SequenceParams& params) {
  if (params.empty()) {
    attrs = CellAttrs{};
    return;
  }
  std::size_t i = 0;
  while (i < params.size()) {
    // Stepping past the parameter here means separate_color starts at the selector, not at the 38
    // or 48.
    const auto p = params[i++];
    if (p.size() == 1) {
      const std::uint16_t v = p[0];
      if (v == 38 || v == 48) {
        auto color = separate_color(params, i);
        // Going on would read leftover colour values as codes: in 38;9;7 the 7 would switch on
        // inverse.
        if (!color) return;
        (v == 38 ? attrs.fg : attrs.bg) = *color;
      } else {
        apply_simple(attrs, v);
      }
      continue;
    }
    // Joined form: 38:5:index or 38:2:r:g:b (and the same with 48).
    if ((p.size() != 3 && p.size() != 5) || (p[0] != 38 && p[0] != 48)) continue;
    CellColor& target = p[0] == 38 ? attrs.fg : attrs.bg;
    if (p.size() == 3 && p[1] == 5) {
      // A value out of range ends the whole sequence, unlike an unknown joined form, which is
      // skipped: after 38:5:300 a following 1 is not applied, after 38:3:1 it is.
      if (p[2] > 255) return;
      target = CellColor::indexed(static_cast<std::uint8_t>(p[2]));
    } else if (p.size() == 5 && p[1] == 2) {
      if (p[2] > 255 || p[3] > 255 || p[4] > 255) return;
      target = CellColor::rgb(static_cast<std::uint8_t>(p[2]), static_cast<std::uint8_t>(p[3]),
                              static_cast<std::uint8_t>(p[4]));
    }
    // Any other joined parameter is ignored.
  }
}

}  // namespace corvane::term
