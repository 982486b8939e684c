// What each parser event does to the Screen: printing, control characters, ESC
// and CSI sequences, DEC private modes and the OSC title strings.
#pragma once

#include "parser.hpp"
#include "screen.hpp"

namespace corvane::term {

class ScreenHandler final : public ParserHandler {
 public:
  explicit ScreenHandler(Screen& screen) : screen_(&screen) {}

  void print(char32_t cp) override;
  void print_ascii(std::string_view run) override;
  void execute(std::uint8_t control) override;
  void esc_dispatch(const SequenceInfo& seq) override;
  void csi_dispatch(const SequenceParams& params, const SequenceInfo& seq) override;
  void osc_dispatch(const OscParams& params, bool truncated) override;

 private:
  void dec_private_mode(const SequenceParams& params, bool set);
  void set_dec_mode(std::uint16_t mode, bool set);

  Screen* screen_;
};

}  // namespace corvane::term
