// The SFTP version 3 wire format: packet framing, the encoding of requests and the
// decoding of the server's replies. Pure byte work with no I/O, so that it can be
// fed anything (the fuzz target does): every decode checks each length against the
// bytes that are really there and never allocates more than the packet holds.
//
//   PacketFramer framer(max_packet);
//   framer.feed(bytes);                       // channel data as it arrives
//   while (auto p = framer.next()) { ... }    // whole packets: type, id, body
//   if (framer.error()) ...                   // a length beyond the maximum
//
//   Reader r(packet.body);                    // typed fields, failing once short
//   auto status = decode_status(packet.body); // optional: none when malformed
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::sftp {

// Packet types.
enum : std::uint8_t {
  FXP_INIT = 1,
  FXP_VERSION = 2,
  FXP_OPEN = 3,
  FXP_CLOSE = 4,
  FXP_READ = 5,
  FXP_WRITE = 6,
  FXP_LSTAT = 7,
  FXP_FSTAT = 8,
  FXP_SETSTAT = 9,
  FXP_FSETSTAT = 10,
  FXP_OPENDIR = 11,
  FXP_READDIR = 12,
  FXP_REMOVE = 13,
  FXP_MKDIR = 14,
  FXP_RMDIR = 15,
  FXP_REALPATH = 16,
  FXP_STAT = 17,
  FXP_RENAME = 18,
  FXP_STATUS = 101,
  FXP_HANDLE = 102,
  FXP_DATA = 103,
  FXP_NAME = 104,
  FXP_ATTRS = 105,
  FXP_EXTENDED = 200,
  FXP_EXTENDED_REPLY = 201,
};

// Status codes.
enum : std::uint32_t {
  FX_OK = 0,
  FX_EOF = 1,
  FX_NO_SUCH_FILE = 2,
  FX_PERMISSION_DENIED = 3,
  FX_FAILURE = 4,
  FX_BAD_MESSAGE = 5,
  FX_NO_CONNECTION = 6,
  FX_CONNECTION_LOST = 7,
  FX_OP_UNSUPPORTED = 8,
};

// Open flags.
enum : std::uint32_t {
  FXF_READ = 0x01,
  FXF_WRITE = 0x02,
  FXF_APPEND = 0x04,
  FXF_CREAT = 0x08,
  FXF_TRUNC = 0x10,
  FXF_EXCL = 0x20,
};

// Attribute flags.
enum : std::uint32_t {
  ATTR_SIZE = 0x01,
  ATTR_UIDGID = 0x02,
  ATTR_PERMISSIONS = 0x04,
  ATTR_ACMODTIME = 0x08,
  ATTR_EXTENDED = 0x80000000u,
};

inline constexpr std::uint32_t kProtocolVersion = 3;

// The name of a status code ("No such file"), or "Unknown status {code}".
std::string status_name(std::uint32_t code);

struct Attrs {
  std::optional<std::uint64_t> size;
  std::optional<std::uint32_t> uid, gid;
  std::optional<std::uint32_t> permissions;
  std::optional<std::uint32_t> atime, mtime;

  bool is_dir() const { return permissions && (*permissions & 0xF000u) == 0x4000u; }
};

struct NameEntry {
  std::string filename;
  std::string longname;
  Attrs attrs;
};

struct StatusReply {
  std::uint32_t code = FX_OK;
  std::string message;
  std::string language;
};

// One whole packet of the server: its type, its request id (none for VERSION, whose
// first field is the version instead) and the bytes after them.
struct Packet {
  std::uint8_t type = 0;
  std::uint32_t id = 0;
  std::string body;
};

// Big-endian field reader over a byte range; once a field does not fit, every later
// read fails too and `ok()` stays false.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  std::optional<std::uint8_t> u8();
  std::optional<std::uint32_t> u32();
  std::optional<std::uint64_t> u64();
  // A length-prefixed string; fails when the length runs past the end.
  std::optional<std::string_view> string();
  std::optional<Attrs> attrs();
  bool ok() const { return ok_; }
  std::size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }

 private:
  // An unsigned big-endian number of sizeof(T) bytes.
  template <class T>
  std::optional<T> number();

  std::string_view bytes_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

// Builds one packet: length prefix, type, then fields; `finish` fills the length in.
class Writer {
 public:
  explicit Writer(std::uint8_t type);
  Writer& u8(std::uint8_t v);
  Writer& u32(std::uint32_t v);
  Writer& u64(std::uint64_t v);
  Writer& string(std::string_view v);
  // An attribute set carrying nothing (flags 0).
  Writer& empty_attrs() { return u32(0); }
  std::string finish() &&;
  std::size_t size() const { return out_.size(); }

 private:
  template <class T>
  Writer& number(T v);  // big-endian, sizeof(T) bytes

  std::string out_;
};

// Cuts a byte stream into packets. A declared length below 5 (type and id), or above
// `max_packet`, is an error of the stream: `next` then yields nothing more and `error` says why.
class PacketFramer {
 public:
  explicit PacketFramer(std::uint32_t max_packet) : max_packet_(max_packet) {}
  void set_max_packet(std::uint32_t max_packet) { max_packet_ = max_packet; }
  void feed(std::string_view bytes);
  std::optional<Packet> next();
  const std::optional<std::string>& error() const { return error_; }
  // Bytes of an unfinished packet held back (a stream that ends here was cut short).
  std::size_t pending() const { return buffer_.size() - start_; }

 private:
  std::uint32_t max_packet_;
  std::string buffer_;
  std::size_t start_ = 0;
  std::optional<std::string> error_;
};

// Body decoders; each returns none when the body is malformed (short, a length
// running past its end).
std::optional<StatusReply> decode_status(std::string_view body);
std::optional<std::string> decode_handle(std::string_view body);
std::optional<std::string> decode_data(std::string_view body);
std::optional<Attrs> decode_attrs(std::string_view body);
// A NAME reply: count, then count entries; a count that cannot fit the body, or an
// entry whose lengths run past it, is malformed.
std::optional<std::vector<NameEntry>> decode_name(std::string_view body);

struct Version {
  std::uint32_t version = 0;
  std::vector<std::pair<std::string, std::string>> extensions;  // name, data
};
// The VERSION packet (whose version stands where other packets carry their id).
std::optional<Version> decode_version(const Packet& packet);

struct Limits {
  std::uint64_t max_packet = 0, max_read = 0, max_write = 0, max_open_handles = 0;
};
// The reply body of the limits@openssh.com request.
std::optional<Limits> decode_limits(std::string_view body);

}  // namespace corvane::sftp
