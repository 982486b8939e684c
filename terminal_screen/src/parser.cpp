/*
 * Splits a byte stream into text, control characters and escape sequences and reports each to a
 * ParserHandler. feed() takes runs of plain text and CSI parameters on fast paths and gives other
 * bytes to advance(), the state machine. Parameters, intermediates and string data gather in
 * fixed-size buffers until a final byte or terminator hands them over. Everything unfinished stays
 * in the members, so input may be split between calls at any byte. State changes that have an
 * entry or exit action must go through enter(); the others assign state_ directly.
 */
#include "parser.hpp"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace corvane::term {
namespace {

constexpr char32_t kReplacement = 0xfffd;
constexpr std::uint8_t kEsc = 0x1b, kCan = 0x18, kSub = 0x1a, kBel = 0x07;

// One comparison covers both ends: bytes below 0x20 wrap to large values, 0x7e gives 0x5e and
// passes, and 0x7f gives 0x5f and fails.
bool is_printable_ascii(std::uint8_t b) { return static_cast<std::uint8_t>(b - 0x20) < 0x5f; }

// The end of the run of printable ASCII bytes that starts at `p`.
const std::uint8_t* printable_run_end(const std::uint8_t* p, const std::uint8_t* end) {
#ifdef __SSE2__
  // 16 bytes at a time: a byte is printable when, read as signed, it lies in 0x20..0x7E.
  const __m128i below = _mm_set1_epi8(0x1f), above = _mm_set1_epi8(0x7f);
  // Full blocks only, so the load never reads past `end`; the byte loop below handles the rest.
  while (end - p >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i ok = _mm_and_si128(_mm_cmpgt_epi8(v, below), _mm_cmplt_epi8(v, above));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(ok));
    // Each printable byte sets its bit, so the lowest clear bit marks the end of the run. If the
    // third byte is a newline, bit 2 is clear and the result is p + 2.
    if (mask != 0xffff) return p + __builtin_ctz(~mask);
    p += 16;
  }
#endif
  while (p < end && is_printable_ascii(*p)) ++p;
  return p;
}

}  // namespace

void Parser::feed(std::span<const std::uint8_t> bytes, ParserHandler& handler) {
  const std::uint8_t* p = bytes.data();
  const std::uint8_t* const end = p + bytes.size();
  while (p < end) {
    // A pending UTF-8 sequence rules out this path, since advance() must first report it as
    // broken. The run passed on points into the caller's bytes.
    if (state_ == State::Ground && utf8_needed_ == 0 && is_printable_ascii(*p)) {
      const std::uint8_t* q = printable_run_end(p + 1, end);
      handler.print_ascii({reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p)});
      p = q;
      continue;
    }
    if ((state_ == State::CsiParam || state_ == State::CsiEntry) && *p >= '0' && *p <= ';') {
      // Parameter bytes, the bulk of colour and cursor sequences, without the full dispatch.
      do {
        param(*p++);
      } while (p < end && *p >= '0' && *p <= ';');
      state_ = State::CsiParam;
      continue;
    }
    advance(*p++, handler);
  }
}

// Old values may stay in the arrays because the counts hide them and each new value is zeroed when
// it starts.
void Parser::clear_sequence() {
  params_.count_ = 0;
  params_.starts_[0] = 0;
  value_count_ = 0;
  dropping_values_ = false;
  intermediate_count_ = 0;
  truncated_ = false;
}

// Bytes beyond the capacity are dropped and marked in truncated_; the sequence is still
// dispatched.
void Parser::collect(std::uint8_t byte) {
  if (intermediate_count_ < intermediates_.size()) {
    intermediates_[intermediate_count_++] = static_cast<char>(byte);
  } else {
    truncated_ = true;
  }
}

// Values lie in one flat array, and starts_[i] to starts_[i + 1] bounds parameter i, so starts_
// holds one entry more than there are parameters. "38:5;1" gives values 38, 5, 1 and starts 0, 2,
// 3: a colon extends the current parameter, a semicolon opens the next.
inline void Parser::param(std::uint8_t byte) {
  auto start_value = [&] {
    if (value_count_ >= SequenceParams::kMaxValues) {
      dropping_values_ = true;
      truncated_ = true;
      return false;
    }
    params_.values_[value_count_++] = 0;
    return true;
  };
  // A leading separator also gets here, so ";5" yields 0 and 5.
  if (params_.count_ == 0 && !dropping_values_) {
    // The first parameter byte opens the first parameter.
    start_value();
    params_.count_ = 1;
    params_.starts_[1] = value_count_;
  }
  // Once the value limit is hit, later digits are ignored too; otherwise they would be appended to
  // the last value kept.
  if (dropping_values_) return;
  if (byte >= '0' && byte <= '9') {
    std::uint16_t& v = params_.values_[value_count_ - 1];
    // Clamping at each digit keeps the product small enough for unsigned: "70000" goes 7, 70, 700,
    // 7000, 65535.
    v = static_cast<std::uint16_t>(std::min(v * 10u + (byte - '0'), 65535u));
  } else if (byte == ';') {
    if (start_value()) {
      params_.starts_[params_.count_] = static_cast<std::uint8_t>(value_count_ - 1);
      ++params_.count_;
      params_.starts_[params_.count_] = value_count_;
    }
  } else if (byte == ':') {
    if (start_value()) params_.starts_[params_.count_] = value_count_;
  }
}

// Separators are stored with the text and count towards the byte limit. "0;ab" gives starts 0 and
// 2 and ends 1 and 4, so the separator belongs to neither parameter.
void Parser::osc_put(std::uint8_t byte) {
  if (osc_dropping_ || osc_length_ >= OscParams::kMaxBytes) {
    osc_truncated_ = true;
    return;
  }
  if (byte == ';') {
    if (osc_.count_ >= OscParams::kMaxParams) {
      // From here on the rest of the string is dropped, so text after the surplus separator does
      // not run into the last parameter.
      osc_dropping_ = true;
      osc_truncated_ = true;
      return;
    }
    osc_.data_[osc_length_++] = ';';
    osc_.starts_[osc_.count_] = osc_length_;
    osc_.ends_[osc_.count_] = osc_length_;
    ++osc_.count_;
    return;
  }
  osc_.data_[osc_length_++] = static_cast<char>(byte);
  osc_.ends_[osc_.count_ - 1] = osc_length_;
}

// The view points into the parser's own buffer, which the next sequence overwrites.
SequenceInfo Parser::info(std::uint8_t final) const {
  return {std::string_view(intermediates_.data(), intermediate_count_), final, truncated_};
}

// The exit action runs first, while state_ still names the old state. An OSC string is therefore
// dispatched however it ends, whether by BEL, ESC, CAN or SUB.
void Parser::enter(State next, ParserHandler& handler) {
  // Exit action of the state left.
  if (state_ == State::OscString) {
    handler.osc_dispatch(osc_, osc_truncated_);
  } else if (state_ == State::DcsPassthrough) {
    handler.unhook();
  }
  state_ = next;
  // Entry action of the state entered.
  switch (next) {
    case State::Escape:
    case State::CsiEntry:
    case State::DcsEntry:
      clear_sequence();
      break;
    case State::OscString:
      osc_length_ = 0;
      osc_.count_ = 1;
      osc_.starts_[0] = 0;
      osc_.ends_[0] = 0;
      osc_truncated_ = false;
      osc_dropping_ = false;
      break;
    case State::DcsPassthrough:
      // The parameters collected so far are needed here, so this state does not clear them, and
      // dcs_final_ must be set before entering.
      handler.hook(params_, info(dcs_final_));
      break;
    default:
      break;
  }
}

// Reports an unfinished character as one replacement. feed() does not call it at the end of its
// input, because the remaining bytes may come with the next call.
void Parser::flush_utf8(ParserHandler& handler) {
  if (utf8_needed_ == 0) return;
  utf8_needed_ = 0;
  handler.print(kReplacement);
}

// Collects six bits per continuation byte: E2 82 AC goes 0x2, 0x82, 0x20AC and is then printed.
// Raw bytes 0x80 to 0x9f are not taken as C1 controls.
void Parser::ground_utf8(std::uint8_t byte, ParserHandler& handler) {
  if (utf8_needed_ > 0) {
    if (byte >= utf8_lower_ && byte <= utf8_upper_) {
      utf8_cp_ = (utf8_cp_ << 6) | (byte & 0x3f);
      // The tighter bounds set by some lead bytes apply to the first continuation byte only.
      utf8_lower_ = 0x80;
      utf8_upper_ = 0xbf;
      if (--utf8_needed_ == 0) handler.print(utf8_cp_);
      return;
    }
    // The sequence broke off: it stands for one replacement character, and this
    // byte starts afresh.
    flush_utf8(handler);
  }
  utf8_lower_ = 0x80;
  utf8_upper_ = 0xbf;
  if (byte >= 0xc2 && byte <= 0xdf) {
    utf8_cp_ = byte & 0x1f;
    utf8_needed_ = 1;
  } else if (byte >= 0xe0 && byte <= 0xef) {
    utf8_cp_ = byte & 0x0f;
    utf8_needed_ = 2;
    // After E0, a byte 80 falls outside the bounds, so the pair gives two replacements: one for
    // the broken sequence, one for the stray byte.
    if (byte == 0xe0) utf8_lower_ = 0xa0;  // no overlong forms
    if (byte == 0xed) utf8_upper_ = 0x9f;  // no surrogates
  } else if (byte >= 0xf0 && byte <= 0xf4) {
    utf8_cp_ = byte & 0x07;
    utf8_needed_ = 3;
    if (byte == 0xf0) utf8_lower_ = 0x90;  // no overlong forms
    if (byte == 0xf4) utf8_upper_ = 0x8f;  // nothing above U+10FFFF
  } else {
    handler.print(kReplacement);  // a stray continuation byte or an invalid lead byte
  }
}

void Parser::advance(std::uint8_t byte, ParserHandler& handler) {
  // Transitions from anywhere.
  if (byte == kEsc) {
    if (state_ == State::Ground) flush_utf8(handler);
    enter(State::Escape, handler);
    return;
  }
  if (byte == kCan || byte == kSub) {
    if (state_ == State::Ground) flush_utf8(handler);
    // Entering Ground first lets a string or DCS report its end before the control character is
    // executed.
    enter(State::Ground, handler);
    handler.execute(byte);
    return;
  }

  // Controls inside ESC and CSI sequences run at once without ending them: a line feed within "ESC
  // [ 2 J" moves the cursor, then the erase follows.
  const bool c0 = byte < 0x20;
  switch (state_) {
    case State::Ground:
      if (byte >= 0x80) {
        ground_utf8(byte, handler);
        return;
      }
      // Flushing first puts the replacement before this character. Printable ASCII comes here only
      // after a broken UTF-8 sequence, while 0x7f in Ground takes this way each time.
      flush_utf8(handler);
      if (c0) {
        handler.execute(byte);
      } else {
        handler.print(byte);
      }
      return;

    case State::Escape:
      if (c0) {
        handler.execute(byte);
      } else if (byte <= 0x2f) {
        collect(byte);
        state_ = State::EscapeIntermediate;
      } else if (byte == '[') {
        enter(State::CsiEntry, handler);
      } else if (byte == ']') {
        enter(State::OscString, handler);
      } else if (byte == 'P') {
        enter(State::DcsEntry, handler);
      } else if (byte == 'X' || byte == '^' || byte == '_') {
        enter(State::SosPmApcString, handler);
      } else if (byte <= 0x7e) {
        state_ = State::Ground;
        handler.esc_dispatch(info(byte));
      }
      return;

    case State::EscapeIntermediate:
      if (c0) {
        handler.execute(byte);
      } else if (byte <= 0x2f) {
        collect(byte);
      } else if (byte <= 0x7e) {
        state_ = State::Ground;
        handler.esc_dispatch(info(byte));
      }
      return;

    case State::CsiEntry:
    case State::CsiParam:
      if (c0) {
        handler.execute(byte);
      } else if (byte <= 0x2f) {
        collect(byte);
        state_ = State::CsiIntermediate;
      } else if (byte <= 0x3b) {
        param(byte);
        state_ = State::CsiParam;
      } else if (byte <= 0x3f) {
        // A private marker counts only directly after the introducer: "?25h" is dispatched with
        // '?' as an intermediate, while "2?h" is ignored up to its final byte.
        if (state_ == State::CsiEntry) {
          collect(byte);  // private marker
          state_ = State::CsiParam;
        } else {
          state_ = State::CsiIgnore;
        }
      } else if (byte <= 0x7e) {
        state_ = State::Ground;
        handler.csi_dispatch(params_, info(byte));
      }
      return;

    case State::CsiIntermediate:
      if (c0) {
        handler.execute(byte);
      } else if (byte <= 0x2f) {
        collect(byte);
      } else if (byte <= 0x3f) {
        // A parameter after an intermediate spoils the sequence; it is read to its final byte but
        // not dispatched.
        state_ = State::CsiIgnore;
      } else if (byte <= 0x7e) {
        state_ = State::Ground;
        handler.csi_dispatch(params_, info(byte));
      }
      return;

    case State::CsiIgnore:
      if (c0) {
        handler.execute(byte);
      } else if (byte >= 0x40 && byte <= 0x7e) {
        state_ = State::Ground;
      }
      return;

    case State::DcsEntry:
    case State::DcsParam:
      // Unlike in CSI sequences, controls in a DCS header are dropped, not executed.
      if (c0 || byte == 0x7f || byte >= 0x80) return;
      if (byte <= 0x2f) {
        collect(byte);
        state_ = State::DcsIntermediate;
      } else if (byte <= 0x3b) {
        param(byte);
        state_ = State::DcsParam;
      } else if (byte <= 0x3f) {
        if (state_ == State::DcsEntry) {
          collect(byte);
          state_ = State::DcsParam;
        } else {
          state_ = State::DcsIgnore;
        }
      } else {
        dcs_final_ = byte;
        enter(State::DcsPassthrough, handler);
      }
      return;

    case State::DcsIntermediate:
      if (c0 || byte == 0x7f || byte >= 0x80) return;
      if (byte <= 0x2f) {
        collect(byte);
      } else if (byte <= 0x3f) {
        state_ = State::DcsIgnore;
      } else {
        dcs_final_ = byte;
        enter(State::DcsPassthrough, handler);
      }
      return;

    case State::DcsPassthrough:
      // Controls and high bytes are passed through as data; only ESC, CAN and SUB, handled above,
      // end this state.
      if (byte != 0x7f) handler.put(byte);
      return;

    case State::DcsIgnore:
    // BEL does not end these strings, unlike an OSC string.
    case State::SosPmApcString:
      return;

    case State::OscString:
      if (byte == kBel) {
        enter(State::Ground, handler);
      } else if (!c0) {
        // High bytes are kept as they come, so UTF-8 text survives, but nothing checks it here;
        // ScreenHandler validates it before use.
        osc_put(byte);
      }
      return;
  }
}

}  // namespace corvane::term
