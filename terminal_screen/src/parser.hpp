// Escape-sequence parser: the DEC VT500-series parser state machine (ground,
// escape, CSI, DCS, OSC and SOS/PM/APC string states) with UTF-8 decoding in the
// ground state. It reports each complete event to a ParserHandler at once; a
// sequence split across calls of `feed` is completed by a later call.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane::term {

// Parameters of a CSI or DCS sequence: a list of parameters, each a list of one or
// more values (values joined by ':' belong to one parameter). A missing value is 0;
// a value too large for 16 bits stays at 65535.
class SequenceParams {
 public:
  static constexpr std::size_t kMaxValues = 32;

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::span<const std::uint16_t> operator[](std::size_t i) const {
    return {values_.data() + starts_[i], static_cast<std::size_t>(starts_[i + 1] - starts_[i])};
  }
  // The first value of parameter i, or 0 when there is no such parameter.
  std::uint16_t first(std::size_t i) const { return i < count_ ? values_[starts_[i]] : 0; }

 private:
  friend class Parser;
  std::array<std::uint16_t, kMaxValues> values_{};
  std::array<std::uint8_t, kMaxValues + 1> starts_{};  // starts_[count_] is the end
  std::uint8_t count_ = 0;
};

// The parts of an OSC string between ';' separators.
class OscParams {
 public:
  static constexpr std::size_t kMaxBytes = 1024;
  static constexpr std::size_t kMaxParams = 16;

  std::size_t size() const { return count_; }
  std::string_view operator[](std::size_t i) const {
    return {data_.data() + starts_[i], static_cast<std::size_t>(ends_[i] - starts_[i])};
  }

 private:
  friend class Parser;
  std::array<char, kMaxBytes> data_{};
  std::array<std::uint16_t, kMaxParams> starts_{};
  std::array<std::uint16_t, kMaxParams> ends_{};
  std::uint8_t count_ = 0;
};

// The shared part of ESC, CSI and DCS events.
struct SequenceInfo {
  std::string_view intermediates;  // at most 2 bytes; a CSI private marker such as '?' comes first
  std::uint8_t final = 0;
  bool truncated = false;  // the sequence had more values or intermediates than kept
};

class ParserHandler {
 public:
  virtual ~ParserHandler() = default;
  // One decoded code point; a malformed UTF-8 sequence arrives as U+FFFD.
  virtual void print(char32_t cp) = 0;
  // A run of printable ASCII bytes (0x20..0x7E) in the ground state: the same as
  // `print` for each byte in turn.
  virtual void print_ascii(std::string_view run) {
    for (char c : run) print(static_cast<unsigned char>(c));
  }
  virtual void execute(std::uint8_t control) = 0;
  virtual void esc_dispatch(const SequenceInfo& seq) = 0;
  virtual void csi_dispatch(const SequenceParams& params, const SequenceInfo& seq) = 0;
  virtual void osc_dispatch(const OscParams& params, bool truncated) = 0;
  virtual void hook(const SequenceParams& params, const SequenceInfo& seq) {}
  virtual void put(std::uint8_t byte) {}
  virtual void unhook() {}
};

class Parser {
 public:
  enum class State : std::uint8_t {
    Ground,
    Escape,
    EscapeIntermediate,
    CsiEntry,
    CsiParam,
    CsiIntermediate,
    CsiIgnore,
    DcsEntry,
    DcsParam,
    DcsIntermediate,
    DcsPassthrough,
    DcsIgnore,
    OscString,
    SosPmApcString,
  };

  void feed(std::span<const std::uint8_t> bytes, ParserHandler& handler);
  void feed(std::string_view bytes, ParserHandler& handler) {
    feed(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), handler);
  }
  State state() const { return state_; }

 private:
  void advance(std::uint8_t byte, ParserHandler& handler);
  void ground_utf8(std::uint8_t byte, ParserHandler& handler);
  void flush_utf8(ParserHandler& handler);
  void enter(State next, ParserHandler& handler);
  void clear_sequence();
  void collect(std::uint8_t byte);
  void param(std::uint8_t byte);
  void osc_put(std::uint8_t byte);
  SequenceInfo info(std::uint8_t final) const;

  State state_ = State::Ground;

  // UTF-8 decoding in the ground state.
  char32_t utf8_cp_ = 0;
  std::uint8_t utf8_needed_ = 0;  // continuation bytes still expected
  std::uint8_t utf8_lower_ = 0x80, utf8_upper_ = 0xbf;  // range of the next continuation byte

  // The sequence being collected.
  SequenceParams params_;
  std::array<char, 2> intermediates_{};
  std::uint8_t intermediate_count_ = 0;
  bool truncated_ = false;
  std::uint8_t value_count_ = 0;  // values kept so far
  bool dropping_values_ = false;  // past the value limit: the rest is dropped
  std::uint8_t dcs_final_ = 0;

  OscParams osc_;
  std::uint16_t osc_length_ = 0;
  bool osc_truncated_ = false;
  bool osc_dropping_ = false;  // past the parameter limit: the rest is dropped
};

}  // namespace corvane::term
