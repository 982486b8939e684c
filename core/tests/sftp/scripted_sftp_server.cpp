// A scripted SFTP server for what a real sshd cannot show, run by sshd as its "sftp"
// subsystem: it speaks on standard input and output.
//
//   scripted_sftp_server limits    announces small limits (packet 8192, read 1000,
//                                  write 700, one open handle) and serves an
//                                  in-memory file system that refuses larger reads
//                                  and writes; reads of /failing past its first
//                                  1000 bytes fail. A READ or WRITE fails ("two
//                                  requests in flight") when another request comes
//                                  before its answer (it waits 20 ms for one)
//   scripted_sftp_server hostile   answers STAT by the path asked for:
//                                  /silent no reply, /wrong-type a DATA packet,
//                                  /truncated a STATUS without its code, /huge a
//                                  length far beyond any limit, /unknown-id a reply
//                                  to an id never used, /cut half a packet and the
//                                  end of the stream; any other path: ATTRS (size 1).
//                                  OPENDIR works; READDIR answers a NAME entry whose
//                                  length runs past the packet.
//   scripted_sftp_server mute      never answers INIT
//   scripted_sftp_server listing N [marker]
//                                  serves any directory as N files ("f0", "f1", ...),
//                                  100 to a NAME packet, then EOF; N "endless" never
//                                  ends it. Once it has answered 3 READDIRs it creates
//                                  the file `marker` when one is named.
//   scripted_sftp_server drip [marker]
//                                  as "listing endless", one file to a NAME packet, each
//                                  after 20 ms
//   scripted_sftp_server huge-limits
//                                  announces limits of 2^40 bytes for packets, reads and
//                                  writes; STAT of /big answers ATTRS in a packet of
//                                  300000 bytes, any other STAT ATTRS (size 1)
#include "sftp/sftp_packet.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <string>

using namespace corvane::sftp;

namespace {

void send_raw(const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
    if (n <= 0) _exit(1);
    done += static_cast<std::size_t>(n);
  }
}

// Whether the client sent another request before the one in hand is answered: one
// already read (`buffered`) or one arriving within 20 ms.
bool another_request_waiting(bool buffered) {
  if (buffered) return true;
  pollfd p{0, POLLIN, 0};
  return ::poll(&p, 1, 20) > 0 && (p.revents & POLLIN) != 0;
}

void send_status(std::uint32_t id, std::uint32_t code, const std::string& message) {
  Writer w(FXP_STATUS);
  w.u32(id).u32(code).string(message).string("");
  send_raw(std::move(w).finish());
}

struct Server {
  std::string mode;
  std::string arg;     // the listing's size, or the marker of a drip
  std::string marker;  // created after the third READDIR
  std::map<std::string, std::string> files{{"/file", std::string()}};
  std::uint64_t listed = 0;
  int readdirs = 0;

  Server(std::string m, std::string a, std::string mk) : mode(std::move(m)), arg(std::move(a)), marker(std::move(mk)) {
    if (mode == "drip") marker = arg;
    std::string& f = files["/file"];
    for (int i = 0; i < 5000; ++i) f.push_back(static_cast<char>('a' + i % 26));
    files["/failing"] = f;
  }

  void handle(const Packet& p, bool more_buffered) {
    Reader r(p.body);
    if (p.type == FXP_INIT) {
      if (mode == "mute") return;
      Writer w(FXP_VERSION);
      w.u32(3);
      if (mode == "limits" || mode == "huge-limits") w.string("limits@openssh.com").string("1");
      w.string("hardlink@openssh.com").string("1").string("statvfs@openssh.com").string("2");
      send_raw(std::move(w).finish());
      return;
    }
    if (p.type == FXP_EXTENDED) {
      Writer w(FXP_EXTENDED_REPLY);
      if (mode == "huge-limits")
        w.u32(p.id).u64(std::uint64_t{1} << 40).u64(std::uint64_t{1} << 40).u64(std::uint64_t{1} << 40).u64(0);
      else
        w.u32(p.id).u64(8192).u64(1000).u64(700).u64(1);
      send_raw(std::move(w).finish());
      return;
    }
    if (mode == "hostile") return hostile(p, r);
    if (mode == "listing" || mode == "drip") return listing(p);
    if (mode == "huge-limits") return huge_limits(p, r);
    if ((p.type == FXP_READ || p.type == FXP_WRITE) && another_request_waiting(more_buffered))
      return send_status(p.id, FX_FAILURE, "two requests in flight");
    limits(p, r);
  }

  void hostile(const Packet& p, Reader& r) {
    if (p.type == FXP_OPENDIR) {
      Writer w(FXP_HANDLE);
      w.u32(p.id).string("d");
      return send_raw(std::move(w).finish());
    }
    if (p.type == FXP_READDIR) {
      Writer w(FXP_NAME);
      w.u32(p.id).u32(1).u32(1000).u8('x');  // a file name said to take 1000 bytes
      return send_raw(std::move(w).finish());
    }
    std::string path(r.string().value_or(""));
    if (path == "/silent") return;
    if (path == "/wrong-type") {
      Writer w(FXP_DATA);
      w.u32(p.id).string("data");
      return send_raw(std::move(w).finish());
    }
    if (path == "/truncated") {
      Writer w(FXP_STATUS);
      w.u32(p.id);
      return send_raw(std::move(w).finish());
    }
    if (path == "/huge") return send_raw(std::string("\x7f\xff\xff\xf0\x65\0\0\0\x01", 9));
    if (path == "/unknown-id") return send_status(p.id + 1000, FX_OK, "");
    if (path == "/cut") {
      send_raw(std::string("\0\0\0\x64\x65\0\0\0", 8));
      _exit(0);
    }
    Writer w(FXP_ATTRS);
    w.u32(p.id).u32(ATTR_SIZE).u64(1);
    send_raw(std::move(w).finish());
  }

  void listing(const Packet& p) {
    if (p.type == FXP_OPENDIR) {
      listed = 0;
      Writer w(FXP_HANDLE);
      w.u32(p.id).string("d");
      return send_raw(std::move(w).finish());
    }
    if (p.type != FXP_READDIR) return send_status(p.id, FX_OK, "");
    if (++readdirs == 3 && !marker.empty()) ::close(::open(marker.c_str(), O_WRONLY | O_CREAT, 0644));
    const bool endless = mode == "drip" || arg == "endless";
    const std::uint64_t total = endless ? 0 : std::strtoull(arg.c_str(), nullptr, 10);
    if (!endless && listed >= total) return send_status(p.id, FX_EOF, "EOF");
    std::uint32_t batch = mode == "drip" ? 1 : 100;
    if (!endless) batch = static_cast<std::uint32_t>(std::min<std::uint64_t>(batch, total - listed));
    if (mode == "drip") {
      timespec pause{0, 20 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
    Writer w(FXP_NAME);
    w.u32(p.id).u32(batch);
    for (std::uint32_t i = 0; i < batch; ++i) {
      std::string name = "f" + std::to_string(listed++);
      w.string(name).string("-rw-r--r-- 1 u u 1 Jan 1 00:00 " + name).u32(ATTR_SIZE | ATTR_PERMISSIONS).u64(1).u32(0100644);
    }
    send_raw(std::move(w).finish());
  }

  void huge_limits(const Packet& p, Reader& r) {
    if (p.type != FXP_STAT) return send_status(p.id, FX_OK, "");
    std::string path(r.string().value_or(""));
    Writer w(FXP_ATTRS);
    w.u32(p.id).u32(ATTR_SIZE).u64(1);
    std::string bytes = std::move(w).finish();
    if (path == "/big") {
      // The same reply, its packet stretched to 300000 bytes.
      bytes.resize(4 + 300000, '\0');
      const std::uint32_t len = 300000;
      for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((len >> (24 - 8 * i)) & 0xFF);
    }
    send_raw(bytes);
  }

  void limits(const Packet& p, Reader& r) {
    switch (p.type) {
      case FXP_OPEN: {
        std::string path(r.string().value_or(""));
        std::uint32_t flags = r.u32().value_or(0);
        if (flags & FXF_TRUNC) files[path].clear();
        if (!files.count(path)) return send_status(p.id, FX_NO_SUCH_FILE, "No such file");
        Writer w(FXP_HANDLE);
        w.u32(p.id).string(path);
        return send_raw(std::move(w).finish());
      }
      case FXP_STAT: {
        std::string path(r.string().value_or(""));
        auto it = files.find(path);
        if (it == files.end()) return send_status(p.id, FX_NO_SUCH_FILE, "No such file");
        Writer w(FXP_ATTRS);
        w.u32(p.id).u32(ATTR_SIZE).u64(it->second.size());
        return send_raw(std::move(w).finish());
      }
      case FXP_READ: {
        std::string path(r.string().value_or(""));
        std::uint64_t offset = r.u64().value_or(0);
        std::uint32_t len = r.u32().value_or(0);
        if (len > 1000) return send_status(p.id, FX_FAILURE, "read over the limit");
        if (path == "/failing" && offset >= 1000) return send_status(p.id, FX_FAILURE, "disk error");
        const std::string& f = files[path];
        if (offset >= f.size()) return send_status(p.id, FX_EOF, "EOF");
        Writer w(FXP_DATA);
        w.u32(p.id).string(f.substr(offset, len));
        return send_raw(std::move(w).finish());
      }
      case FXP_WRITE: {
        std::string path(r.string().value_or(""));
        std::uint64_t offset = r.u64().value_or(0);
        std::string data(r.string().value_or(""));
        if (data.size() > 700) return send_status(p.id, FX_FAILURE, "write over the limit");
        std::string& f = files[path];
        if (f.size() < offset + data.size()) f.resize(offset + data.size());
        f.replace(offset, data.size(), data);
        return send_status(p.id, FX_OK, "");
      }
      default:
        return send_status(p.id, FX_OK, "");
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  Server server(argc > 1 ? argv[1] : "limits", argc > 2 ? argv[2] : "", argc > 3 ? argv[3] : "");
  PacketFramer framer(1 << 20);
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(0, buf, sizeof buf);
    if (n <= 0) return 0;
    framer.feed(std::string_view(buf, static_cast<std::size_t>(n)));
    while (auto p = framer.next()) server.handle(*p, framer.pending() > 0);
    if (framer.error()) return 1;
  }
}
