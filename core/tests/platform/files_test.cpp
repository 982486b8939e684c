/*
 * Checks what read_file returns for each kind of thing a path can name, and where it stops
 * reading. Each test puts its target in a temporary folder or takes one from /proc, and outcome()
 * turns most results into one string, so content and exact error text are compared alike. The size
 * bound is tested on a file with a known size and on one that reports 0.
 */
#include "config/temp_env.hpp"
#include "platform/files.hpp"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fmt/format.h>

#include <functional>

namespace corvane::platform {
namespace {

using corvane::testing::TempDir;
using corvane::testing::write_file;
namespace fs = std::filesystem;

std::string outcome(const Result<std::string>& r) { return r ? "ok: " + *r : "error: " + fmt::format("{:#}", r.error()); }

// Only a regular file is read. The others are refused at once, without waiting for a
// writer (FIFO) or reading without end (devices).
TEST(ReadFile, OnlyRegularFilesAreRead) {
  TempDir dir;
  const fs::path p = dir / "target";
  struct Case {
    const char* what;
    std::function<void()> make;
    std::string want;
  };
  const Case cases[] = {
      {"regular file", [&] { write_file(p, "text"); }, "ok: text"},
      {"link to a regular file", [&] { write_file(dir / "real", "linked"), fs::create_symlink(dir / "real", p); },
       "ok: linked"},
      {"empty file", [&] { write_file(p, ""); }, "ok: "},
      {"missing", [] {}, "error: No such file or directory (os error 2)"},
      {"folder", [&] { fs::create_directory(p); }, "error: Is a directory (os error 21)"},
      {"FIFO", [&] { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, "error: not a regular file"},
      {"link to /dev/zero", [&] { fs::create_symlink("/dev/zero", p); }, "error: not a regular file"},
      {"link to /dev/urandom", [&] { fs::create_symlink("/dev/urandom", p); }, "error: not a regular file"},
      {"/dev/null", [&] { fs::create_symlink("/dev/null", p); }, "error: not a regular file"},
      {"socket",
       [&] {
         int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", p.c_str());
         // bind creates the socket's entry at the path, and it stays there after the descriptor is
         // closed, so read_file still finds a socket.
         ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         ::close(fd);
       },
       "error: not a regular file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both names are cleared before make runs, since mkfifo, bind and create_symlink fail on an
    // existing path. remove_all deletes a link itself, not its target, so the /dev cases leave the
    // devices alone.
    fs::remove_all(p);
    fs::remove(dir / "real");
    c.make();
    EXPECT_EQ(outcome(read_file(p)), c.want);
  }
}

TEST(ReadFile, AFileBeyondTheBoundIsRefused) {
  TempDir dir;
  const fs::path p = dir / "big";
  write_file(p, "x");
  fs::resize_file(p, kMaxReadSize);
  auto whole = read_file(p);
  ASSERT_TRUE(whole.ok());
  EXPECT_EQ(whole->size(), kMaxReadSize);

  // The bound is inclusive: exactly kMaxReadSize bytes were read above, and one byte more is
  // refused.
  fs::resize_file(p, kMaxReadSize + 1);
  EXPECT_EQ(outcome(read_file(p)), "error: file is larger than 16 MiB");
  EXPECT_EQ(outcome(read_utf8_file(p)), "error: file is larger than 16 MiB");
  EXPECT_EQ(outcome(read_file(p, 1000)), "error: file is larger than 1000 bytes");
}

// A file whose size the system does not tell in advance (size 0, like those of /proc)
// is still cut off at the bound while it is read.
TEST(ReadFile, TheBoundHoldsWhileReading) {
  struct stat st {};
  ASSERT_EQ(::stat("/proc/self/maps", &st), 0);
  // Without a reported size of 0 the next read could be refused by size alone, and the cut-off
  // during reading would go untested.
  ASSERT_EQ(st.st_size, 0);
  EXPECT_EQ(outcome(read_file("/proc/self/maps", 16)), "error: file is larger than 16 bytes");
  auto whole = read_file("/proc/self/maps");
  ASSERT_TRUE(whole.ok());
  EXPECT_GT(whole->size(), 16u);
}

}  // namespace
}  // namespace corvane::platform
