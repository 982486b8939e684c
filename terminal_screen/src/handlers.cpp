/*
 * Turns parser events into changes to one Screen, which the handler points to but does not own.
 * Text goes to the printing functions; control characters and sequences mostly move the cursor or
 * call Grid operations on the current grid. Sequence parameters count from 1 while the grid counts
 * from 0, so positions are shifted here and then clamped. Unknown sequences are ignored, whereas
 * unknown control characters are counted as errors. The handler keeps no state between events
 * apart from its Screen pointer.
 */
#include "handlers.hpp"

#include <algorithm>

#include <utf8proc.h>

#include "printing.hpp"
#include "sgr.hpp"

namespace corvane::term {
namespace {

// The sum is formed in unsigned, so 65530 + 10 stops at 65535 instead of wrapping to 4 and sending
// the cursor back to the top.
std::uint16_t sat_add(std::uint16_t a, unsigned b) {
  return static_cast<std::uint16_t>(std::min(static_cast<unsigned>(a) + b, 65535u));
}
std::uint16_t sat_sub(std::uint16_t a, unsigned b) { return a > b ? static_cast<std::uint16_t>(a - b) : 0; }

// The first value of parameter i, or `fallback` when it is missing or 0.
std::uint16_t arg(const SequenceParams& params, std::size_t i, std::uint16_t fallback) {
  const std::uint16_t v = params.first(i);
  return v == 0 ? fallback : v;
}

// Decodes character by character until the bytes run out. An error or a character cut short at the
// end rejects the whole string; an empty string passes.
bool valid_utf8(std::string_view s) {
  auto p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
  utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
  while (left > 0) {
    utf8proc_int32_t cp;
    const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
    if (n <= 0 || cp < 0) return false;
    p += n;
    left -= n;
  }
  return true;
}

}  // namespace

// Replacement characters and C1 code points are counted as errors but still handed on to be
// written.
void ScreenHandler::print(char32_t cp) {
  if (cp == 0xfffd || (cp >= 0x80 && cp <= 0x9f)) screen_->count_error();
  write_char(*screen_, cp);
}

void ScreenHandler::print_ascii(std::string_view run) { write_ascii(*screen_, run); }

void ScreenHandler::execute(std::uint8_t control) {
  Screen& s = *screen_;
  Grid& g = s.grid();
  switch (control) {
    case 0x07:
      ++s.audible_bells;
      break;
    case 0x08:
      g.cursor.col = sat_sub(g.cursor.col, 1);
      break;
    case 0x09: {
      // Tab stops lie at every eighth column: from column 8 the next is 16, and in an 80-column
      // grid column 75 goes to 79, not 80.
      const unsigned next = (g.cursor.col / 8u + 1u) * 8u;
      g.cursor.col = static_cast<std::uint16_t>(std::min(next, g.size.cols - 1u));
      break;
    }
    // All three move down only; the column stays until a carriage return arrives.
    case 0x0a:
    case 0x0b:
    case 0x0c:
      g.line_feed();
      break;
    case 0x0d:
      g.cursor.col = 0;
      break;
    // Accepted without effect, so they do not raise the error count as the default case would.
    case 0x0e:
    case 0x0f:
      break;
    default:
      s.count_error();
      break;
  }
}

// The backslash that closes a string sequence after ESC also arrives here as a final byte and
// falls through to the default.
void ScreenHandler::esc_dispatch(const SequenceInfo& seq) {
  if (!seq.intermediates.empty()) return;  // character-set designations and the like
  Screen& s = *screen_;
  switch (seq.final) {
    case '7': s.save_cursor(); break;
    case '8': s.restore_cursor(); break;
    case '=': s.set_mode(mode::kAppKeypad, true); break;
    case '>': s.set_mode(mode::kAppKeypad, false); break;
    case 'M': s.grid().reverse_index(); break;
    case 'c': s.reset(); break;
    case 'g': ++s.visual_bells; break;
    default: break;
  }
}

void ScreenHandler::csi_dispatch(const SequenceParams& params, const SequenceInfo& seq) {
  Screen& s = *screen_;
  Grid& g = s.grid();
  // The parser stores a private marker such as '?' as the first intermediate, so this test
  // separates private sequences from plain ones.
  if (!seq.intermediates.empty()) {
    if (seq.intermediates[0] != '?') return;
    switch (seq.final) {
      case 'J': g.erase_in_display(params.first(0), s.attrs); break;
      case 'K': g.erase_in_line(params.first(0), s.attrs); break;
      case 'h': dec_private_mode(params, true); break;
      case 'l': dec_private_mode(params, false); break;
      default: break;
    }
    return;
  }
  // Grid keeps both dimensions at least 1, so these subtractions cannot wrap.
  const std::uint16_t last_row = g.size.rows - 1u, last_col = g.size.cols - 1u;
  switch (seq.final) {
    case '@': g.insert_cells(arg(params, 0, 1)); break;
    // A cursor inside the scroll region stops at its edge; one outside may go to the edge of the
    // screen. With region 5..10 and the cursor on row 7, moving up 9 gives row 5.
    case 'A': {
      const std::uint16_t row = sat_sub(g.cursor.row, arg(params, 0, 1));
      g.cursor.row = g.cursor_in_region() ? std::max(row, g.scroll_top) : row;
      break;
    }
    case 'B': {
      const std::uint16_t row = sat_add(g.cursor.row, arg(params, 0, 1));
      g.cursor.row = std::min(row, g.cursor_in_region() ? g.scroll_bottom : last_row);
      break;
    }
    case 'C': g.cursor.col = std::min(sat_add(g.cursor.col, arg(params, 0, 1)), last_col); break;
    case 'D': g.cursor.col = sat_sub(g.cursor.col, arg(params, 0, 1)); break;
    // arg() never returns 0 with a fallback of 1, so subtracting 1 cannot wrap.
    case 'G': g.cursor.col = std::min<std::uint16_t>(arg(params, 0, 1) - 1u, last_col); break;
    case 'H': g.move_to(arg(params, 0, 1) - 1u, arg(params, 1, 1) - 1u); break;
    // Erase modes use first() directly because 0 is a mode of its own. Erasing passes the current
    // attributes, whereas inserted, deleted and scrolled lines are blanked with default ones.
    case 'J': g.erase_in_display(params.first(0), s.attrs); break;
    case 'K': g.erase_in_line(params.first(0), s.attrs); break;
    case 'L': g.insert_lines(arg(params, 0, 1)); break;
    case 'M': g.delete_lines(arg(params, 0, 1)); break;
    case 'P': g.delete_cells(arg(params, 0, 1)); break;
    case 'S': g.scroll_up(arg(params, 0, 1)); break;
    case 'T': g.scroll_down(arg(params, 0, 1)); break;
    case 'X': g.erase_cells(arg(params, 0, 1), s.attrs); break;
    case 'd': g.cursor.row = std::min<std::uint16_t>(arg(params, 0, 1) - 1u, last_row); break;
    case 'm': apply_sgr(s.attrs, params); break;
    // Without parameters this selects rows 0 to the last, the whole screen. The call also moves
    // the cursor to the region's top left.
    case 'r': g.set_scroll_region(arg(params, 0, 1) - 1u, arg(params, 1, g.size.rows) - 1u); break;
    default: break;
  }
}

void ScreenHandler::dec_private_mode(const SequenceParams& params, bool set) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    const auto p = params[i];
    if (p.size() != 1) continue;  // a mode with joined values is not a mode
    set_dec_mode(p[0], set);
  }
}

void ScreenHandler::set_dec_mode(std::uint16_t number, bool set) {
  Screen& s = *screen_;
  // Switching off a mode that is not the active one changes nothing: after 1000 on, 1003 on and
  // 1000 off, AnyEvent remains.
  auto tracking = [&](MouseTracking which) {
    if (set) s.mouse_tracking = which;
    else if (s.mouse_tracking == which) s.mouse_tracking = MouseTracking::Off;
  };
  auto encoding = [&](MouseEncoding which) {
    if (set) s.mouse_encoding = which;
    else if (s.mouse_encoding == which) s.mouse_encoding = MouseEncoding::Default;
  };
  switch (number) {
    case 1: s.set_mode(mode::kAppCursorKeys, set); break;
    case 6: s.grid().set_origin_mode(set); break;
    case 9: tracking(MouseTracking::X10); break;
    // The flag records a hidden cursor, hence the inversion.
    case 25: s.set_mode(mode::kHideCursor, !set); break;
    case 47:
      if (set) s.enter_alternate();
      else s.exit_alternate();
      break;
    case 1000: tracking(MouseTracking::Normal); break;
    case 1002: tracking(MouseTracking::ButtonEvent); break;
    case 1003: tracking(MouseTracking::AnyEvent); break;
    case 1005: encoding(MouseEncoding::Utf8); break;
    case 1006: encoding(MouseEncoding::Sgr); break;
    case 1049:
      // The cursor is saved before the switch, and the way back runs in reverse. wipe() resets the
      // alternate grid's cursor, scroll region and origin mode as well as blanking its rows, so a
      // new visit starts fresh.
      if (set) {
        s.save_cursor();
        s.alternate.wipe();
        s.enter_alternate();
      } else {
        s.exit_alternate();
        s.restore_cursor();
      }
      break;
    case 2004: s.set_mode(mode::kBracketedPaste, set); break;
    default: break;
  }
}

void ScreenHandler::osc_dispatch(const OscParams& params, bool truncated) {
  if (params.size() < 2 || params[0].size() != 1) return;
  const char which = params[0][0];
  if (which != '0' && which != '1' && which != '2') return;
  const std::string_view value = params[1];
  // Invalid UTF-8 leaves both names as they were, while an empty value is valid and clears the
  // selected ones.
  if (!valid_utf8(value)) return;
  Screen& s = *screen_;
  if (which == '0' || which == '1') s.icon_name.assign(value);
  if (which == '0' || which == '2') s.title.assign(value);
}

}  // namespace corvane::term
