// The SFTP wire format: framing across arbitrary cuts, and the bounds every decoder
// keeps on hostile input.
#include "sftp/sftp_packet.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane::sftp {
namespace {

// Feeds bytes to the packet framer and the body decoders and checks what they accept and what they
// refuse. Well-formed packets come from `Writer`; most malformed input is spelled out as literals
// with explicit lengths, so that embedded zero bytes count. Bytes enter through `feed`, `next` is
// called to take packets out, and a packet's `body`, which starts after the type and id, goes to
// the decoder for its type. An empty result from `next` can mean a broken stream, which `error`
// then describes.
std::string status_packet(std::uint32_t id, std::uint32_t code, std::string_view message) {
  Writer w(FXP_STATUS);
  w.u32(id).u32(code).string(message).string("en");
  return std::move(w).finish();
}

TEST(SftpPacketTest, PacketsComeWholeHoweverTheStreamIsCut) {
  std::string stream = status_packet(1, FX_OK, "") + status_packet(2, FX_NO_SUCH_FILE, "gone");
  // The two packets take 23 and 27 bytes. Step 1 cuts inside every field, step 7 puts the end of
  // the first and the start of the second in one piece, and step 1000 delivers all 50 bytes at
  // once.
  for (std::size_t step : {1u, 3u, 7u, 1000u}) {
    SCOPED_TRACE(step);
    PacketFramer framer(1024);
    std::vector<Packet> got;
    for (std::size_t i = 0; i < stream.size(); i += step) {
      framer.feed(std::string_view(stream).substr(i, step));
      while (auto p = framer.next()) got.push_back(std::move(*p));
    }
    ASSERT_EQ(got.size(), 2u);
    // No byte may be left over once both packets are out.
    EXPECT_EQ(framer.pending(), 0u);
    EXPECT_EQ(got[1].type, FXP_STATUS);
    EXPECT_EQ(got[1].id, 2u);
    auto st = decode_status(got[1].body);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->code, FX_NO_SUCH_FILE);
    EXPECT_EQ(st->message, "gone");
    EXPECT_EQ(st->language, "en");
  }
}

TEST(SftpPacketTest, LengthsBeyondTheMaximumOrTooShortStopTheStream) {
  struct Case {
    std::string bytes;
    std::string error;
  };
  // The first two are refused on the length alone, before any body arrives: 0x0401 is 1025, one
  // over the maximum. The last two are too short because a type (1 byte) and an id (4 bytes) need
  // at least 5.
  const std::vector<Case> cases = {
      {std::string("\xff\xff\xff\xff", 4), "Bad packet length 4294967295 (the most accepted is 1024)"},
      {std::string("\0\0\x04\x01", 4), "Bad packet length 1025 (the most accepted is 1024)"},
      {std::string("\0\0\0\0", 4), "Truncated packet: a packet of 0 bytes has no room for its type and id"},
      {std::string("\0\0\0\x04\x65\0\0\0", 8), "Truncated packet: a packet of 4 bytes has no room for its type and id"},
  };
  for (const auto& c : cases) {
    PacketFramer framer(1024);
    framer.feed(c.bytes);
    EXPECT_FALSE(framer.next());
    ASSERT_TRUE(framer.error());
    EXPECT_EQ(*framer.error(), c.error);
    // Nothing more is taken once the stream is broken.
    framer.feed(status_packet(1, FX_OK, ""));
    EXPECT_FALSE(framer.next());
  }
}

TEST(SftpPacketTest, MalformedBodiesAreRefusedWithoutReadingPastThem) {
  // A NAME that claims a billion entries in a few bytes.
  Writer many(FXP_NAME);
  // The packet's own length is correct, so the framer passes it on; only the entry count is false.
  // The decoder has to check that count against the bytes present.
  many.u32(1).u32(1000000000).string("a").string("b").u32(0);
  PacketFramer framer(1 << 20);
  framer.feed(std::move(many).finish());
  auto p = framer.next();
  ASSERT_TRUE(p);
  EXPECT_FALSE(decode_name(p->body));

  // An entry whose file name length runs past the body.
  std::string bad_entry("\0\0\0\x01\0\0\x03\xe8x", 9);
  // The body claims one entry with a name of 0x03E8 = 1000 bytes, and a single byte follows.
  EXPECT_FALSE(decode_name(bad_entry));
  // Attributes cut inside their size field, extension pairs that cannot fit.
  EXPECT_FALSE(decode_attrs(std::string("\0\0\0\x01\0\0\0", 7)));
  // The count claims 4294967295 pairs, and the body ends right after it.
  EXPECT_FALSE(decode_attrs(std::string("\x80\0\0\0\xff\xff\xff\xff", 8)));
  EXPECT_FALSE(decode_status(std::string("\0\0", 2)));
  EXPECT_FALSE(decode_status(std::string("\0\0\0\x02\0\0\0\x09short", 13)));
  // The length says 5 but 3 bytes follow. The literal is split because "\x05abc" would read a, b
  // and c as further hex digits.
  EXPECT_FALSE(decode_handle(std::string("\0\0\0\x05" "abc", 7)));
  EXPECT_FALSE(decode_data(std::string("\x7f\0\0\0", 4)));
  // One byte short of the four 64-bit values, 32 bytes, that a limits reply carries.
  EXPECT_FALSE(decode_limits(std::string(31, '\0')));

  // A well-formed entry list decodes whole.
  Writer good(FXP_NAME);
  good.u32(9).u32(2);
  // The size is written before the permissions, as the wire format orders them, whatever the order
  // of the flags in the mask. The type is in the octal mode: 040755 is a directory, 0120777 below
  // a symbolic link.
  good.string("dir").string("drwx").u32(ATTR_PERMISSIONS | ATTR_SIZE).u64(4096).u32(040755);
  good.string("link").string("lrwx").u32(ATTR_PERMISSIONS).u32(0120777);
  PacketFramer f2(1 << 20);
  f2.feed(std::move(good).finish());
  auto gp = f2.next();
  ASSERT_TRUE(gp);
  auto names = decode_name(gp->body);
  ASSERT_TRUE(names);
  ASSERT_EQ(names->size(), 2u);
  EXPECT_TRUE((*names)[0].attrs.is_dir());
  EXPECT_EQ((*names)[0].attrs.size, 4096u);
  EXPECT_FALSE((*names)[1].attrs.is_dir());
  // An attribute whose flag was not set is absent, which differs from a size of zero.
  EXPECT_FALSE((*names)[1].attrs.size);
}

TEST(SftpPacketTest, StatusNamesByCode) {
  const std::vector<std::string> names = {"Ok",      "Eof",           "No such file",    "Permission denied",
                                          "Failure", "Bad message",   "No connection",   "Connection lost",
                                          "Operation unsupported"};
  // The position in the list is the status code, so inserting a name would shift all the later
  // ones.
  for (std::uint32_t code = 0; code < names.size(); ++code) EXPECT_EQ(status_name(code), names[code]);
}

}  // namespace
}  // namespace corvane::sftp
