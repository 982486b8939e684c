/*
 * Turns SFTP packets into bytes and back, purely in memory. Received bytes enter PacketFramer,
 * which cuts them into packets of type, id and body; the decode functions then parse a body with
 * Reader, whose strings are views that they copy before returning. Outgoing packets are built with
 * Writer, which leaves the length blank until finish. Malformed input gives nullopt from the
 * decoders, while the framer records an error and then takes and yields nothing more.
 */
#include "sftp/sftp_packet.hpp"

#include <utility>

namespace corvane::sftp {

// A code outside the list keeps its number in the text, so 99 gives "Unknown status 99".
std::string status_name(std::uint32_t code) {
  switch (code) {
    case FX_OK: return "Ok";
    case FX_EOF: return "Eof";
    case FX_NO_SUCH_FILE: return "No such file";
    case FX_PERMISSION_DENIED: return "Permission denied";
    case FX_FAILURE: return "Failure";
    case FX_BAD_MESSAGE: return "Bad message";
    case FX_NO_CONNECTION: return "No connection";
    case FX_CONNECTION_LOST: return "Connection lost";
    case FX_OP_UNSUPPORTED: return "Operation unsupported";
    default: return "Unknown status " + std::to_string(code);
  }
}

// --- Reader ---

template <class T>
std::optional<T> Reader::number() {
  // Failure is sticky: once ok_ is false every later read fails too, so callers can read several
  // fields and test only the last.
  if (!ok_ || remaining() < sizeof(T)) {
    ok_ = false;
    return std::nullopt;
  }
  T v = 0;
  // Most significant byte first: 00 00 01 02 gives 258. The cast to uint8_t stops a byte above
  // 0x7F from being sign-extended where char is signed.
  for (std::size_t i = 0; i < sizeof(T); ++i) v = static_cast<T>(v << 8) | static_cast<std::uint8_t>(bytes_[pos_++]);
  return v;
}

std::optional<std::uint8_t> Reader::u8() { return number<std::uint8_t>(); }
std::optional<std::uint32_t> Reader::u32() { return number<std::uint32_t>(); }
std::optional<std::uint64_t> Reader::u64() { return number<std::uint64_t>(); }

std::optional<std::string_view> Reader::string() {
  auto len = u32();
  if (!len) return std::nullopt;
  // Comparing with what is left, not adding the length to pos_, means a huge claimed length cannot
  // wrap around.
  if (*len > remaining()) {
    ok_ = false;
    return std::nullopt;
  }
  auto s = bytes_.substr(pos_, *len);
  pos_ += *len;
  return s;
}

std::optional<Attrs> Reader::attrs() {
  auto flags = u32();
  if (!flags) return std::nullopt;
  Attrs a;
  if (*flags & ATTR_SIZE) {
    a.size = u64();
    if (!a.size) return std::nullopt;
  }
  if (*flags & ATTR_UIDGID) {
    a.uid = u32();
    a.gid = u32();
    // Testing gid covers uid as well, because a failed uid read makes this one fail.
    if (!a.gid) return std::nullopt;
  }
  if (*flags & ATTR_PERMISSIONS) {
    a.permissions = u32();
    if (!a.permissions) return std::nullopt;
  }
  if (*flags & ATTR_ACMODTIME) {
    a.atime = u32();
    a.mtime = u32();
    if (!a.mtime) return std::nullopt;
  }
  if (*flags & ATTR_EXTENDED) {
    auto count = u32();
    if (!count) return std::nullopt;
    // Each pair takes at least 8 bytes: a count beyond that cannot be real, and the
    // loop below stops at the first pair that does not fit anyway.
    if (*count > remaining() / 8) {
      ok_ = false;
      return std::nullopt;
    }
    for (std::uint32_t i = 0; i < *count; ++i) {
      // The pairs are discarded but must still be read, or the next entry of a name list would
      // start at the wrong position.
      if (!string() || !string()) return std::nullopt;
    }
  }
  return a;
}

// --- Writer ---

Writer::Writer(std::uint8_t type) {
  out_.reserve(64);
  // Room for the length field, which finish fills in once the size is known.
  out_.append(4, '\0');
  out_.push_back(static_cast<char>(type));
}

template <class T>
Writer& Writer::number(T v) {
  for (std::size_t i = sizeof(T); i-- > 0;) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return *this;
}

Writer& Writer::u8(std::uint8_t v) { return number(v); }
Writer& Writer::u32(std::uint32_t v) { return number(v); }
Writer& Writer::u64(std::uint64_t v) { return number(v); }

Writer& Writer::string(std::string_view v) {
  u32(static_cast<std::uint32_t>(v.size()));
  out_.append(v);
  return *this;
}

// Needs an rvalue because it moves the buffer out. The length leaves out its own four bytes: a
// type and one u32 make 9 bytes in the buffer and a length of 5.
std::string Writer::finish() && {
  auto len = static_cast<std::uint32_t>(out_.size() - 4);
  for (int i = 0; i < 4; ++i) out_[i] = static_cast<char>((len >> (24 - 8 * i)) & 0xFF);
  return std::move(out_);
}

// --- PacketFramer ---

void PacketFramer::feed(std::string_view bytes) {
  if (error_) return;
  // Drop what has been consumed before growing the buffer, so that it holds at most
  // one unfinished packet plus the bytes of this feed.
  if (start_ > 0 && (start_ == buffer_.size() || start_ > buffer_.size() / 2)) {
    buffer_.erase(0, start_);
    start_ = 0;
  }
  buffer_.append(bytes);
}

// Gives one packet per call, so call it until it returns nullopt, which means that more bytes are
// needed or that error_ is set.
std::optional<Packet> PacketFramer::next() {
  if (error_) return std::nullopt;
  std::string_view avail(buffer_.data() + start_, buffer_.size() - start_);
  if (avail.size() < 4) return std::nullopt;
  Reader header(avail);
  std::uint32_t len = *header.u32();
  // Five bytes are the type (1) and the id (4); this minimum is what lets both be dereferenced
  // unchecked below.
  if (len < 5) {
    error_ = "Truncated packet: a packet of " + std::to_string(len) + " bytes has no room for its type and id";
    return std::nullopt;
  }
  // Tested before waiting for the rest, so an oversized claim fails on its header alone.
  if (len > max_packet_) {
    error_ = "Bad packet length " + std::to_string(len) + " (the most accepted is " + std::to_string(max_packet_) + ")";
    return std::nullopt;
  }
  if (avail.size() - 4 < len) return std::nullopt;
  Reader r(avail.substr(4, len));
  Packet p;
  p.type = *r.u8();
  p.id = *r.u32();
  // The body starts after length, type and id (4 + 1 + 4 = 9); a length of 20 leaves 15 bytes for
  // it.
  p.body.assign(avail.substr(9, len - 5));
  start_ += 4 + static_cast<std::size_t>(len);
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return p;
}

// --- Decoders ---

std::optional<StatusReply> decode_status(std::string_view body) {
  Reader r(body);
  StatusReply s;
  auto code = r.u32();
  if (!code) return std::nullopt;
  s.code = *code;
  // Version 3 servers send message and language; a few old ones send the code alone.
  if (r.at_end()) return s;
  auto message = r.string();
  if (!message) return std::nullopt;
  s.message = std::string(*message);
  if (r.at_end()) return s;
  auto language = r.string();
  if (!language) return std::nullopt;
  s.language = std::string(*language);
  return s;
}

std::optional<std::string> decode_handle(std::string_view body) {
  Reader r(body);
  auto h = r.string();
  if (!h || h->size() > 256) return std::nullopt;
  return std::string(*h);
}

std::optional<std::string> decode_data(std::string_view body) {
  Reader r(body);
  auto d = r.string();
  if (!d) return std::nullopt;
  return std::string(*d);
}

std::optional<Attrs> decode_attrs(std::string_view body) {
  Reader r(body);
  return r.attrs();
}

std::optional<std::vector<NameEntry>> decode_name(std::string_view body) {
  Reader r(body);
  auto count = r.u32();
  if (!count) return std::nullopt;
  // An entry takes at least 12 bytes (two empty strings and the attribute flags).
  if (*count > r.remaining() / 12) return std::nullopt;
  std::vector<NameEntry> out;
  // The count is already bounded by the bytes present, so 120 remaining bytes reserve at most 10
  // entries.
  out.reserve(*count);
  for (std::uint32_t i = 0; i < *count; ++i) {
    auto filename = r.string();
    auto longname = r.string();
    auto attrs = r.attrs();
    if (!filename || !longname || !attrs) return std::nullopt;
    out.push_back(NameEntry{std::string(*filename), std::string(*longname), std::move(*attrs)});
  }
  return out;
}

std::optional<Version> decode_version(const Packet& packet) {
  if (packet.type != FXP_VERSION) return std::nullopt;
  Version v;
  // VERSION carries no request id; its version number sits where the framer reads the id.
  v.version = packet.id;
  Reader r(packet.body);
  while (!r.at_end()) {
    auto name = r.string();
    auto data = r.string();
    if (!name || !data) return std::nullopt;
    v.extensions.emplace_back(std::string(*name), std::string(*data));
  }
  return v;
}

std::optional<Limits> decode_limits(std::string_view body) {
  Reader r(body);
  Limits l;
  // Declarators are evaluated left to right, so the fields are read in wire order, and d being
  // present proves the other three.
  auto a = r.u64(), b = r.u64(), c = r.u64(), d = r.u64();
  if (!d) return std::nullopt;
  l.max_packet = *a;
  l.max_read = *b;
  l.max_write = *c;
  l.max_open_handles = *d;
  return l;
}

}  // namespace corvane::sftp
