// libFuzzer target over the SFTP reply decoding: the input is cut into feeds of the
// packet framer, and every packet that comes out goes through each body decoder.
#include "sftp/sftp_packet.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace corvane::sftp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  // The first byte picks the feed size, the second a packet limit.
  const std::size_t step = 1 + data[0] % 64;
  const std::uint32_t limit = 5u + static_cast<std::uint32_t>(data[1]) * 1024u;
  std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
  PacketFramer framer(limit);
  for (std::size_t i = 0; i < input.size(); i += step) {
    framer.feed(input.substr(i, step));
    while (auto p = framer.next()) {
      if (p->body.size() + 5 > limit) __builtin_trap();
      (void)decode_status(p->body);
      (void)decode_handle(p->body);
      (void)decode_data(p->body);
      (void)decode_attrs(p->body);
      if (auto names = decode_name(p->body)) {
        if (names->size() * 12 > p->body.size()) __builtin_trap();
      }
      (void)decode_version(*p);
      (void)decode_limits(p->body);
    }
    if (framer.error()) break;
  }
  return 0;
}
