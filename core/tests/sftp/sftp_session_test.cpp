// SFTP sessions against a real OpenSSH sshd with its internal-sftp subsystem: the
// listing rules, transfers, the mutating operations, previews, jump chains and the
// end of a session.
#include "config/hosts.hpp"
#include "sftp/entry_order.hpp"
#include "sftp_fixture.hpp"
#include "support/ports.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Keeps the arrival order and drops paths and sizes, so a single comparison checks both the
// sorting and the directory flag of a whole listing.
std::vector<std::pair<std::string, bool>> names_and_kinds(const std::vector<FileEntry>& entries) {
  std::vector<std::pair<std::string, bool>> out;
  for (const auto& e : entries) out.emplace_back(e.name, e.is_dir);
  return out;
}

// Opening for output cuts an existing file to nothing first, and the stream closes on return, so
// the content is in place before a request can ask for it.
void write_file(const fs::path& p, std::string_view content) {
  std::ofstream out(p, std::ios::binary);
  out << content;
}

// True when both files hold the same bytes.
bool same_content(const fs::path& a, const fs::path& b) {
  // Compares block by block, so two files of 100 MB need two buffers of 1 MiB and not their whole
  // content in memory.
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  // A file that cannot be opened counts as different, so a copy that was never made cannot pass as
  // equal.
  if (!fa || !fb) return false;
  std::string ba(1 << 20, '\0'), bb(1 << 20, '\0');
  for (;;) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    // The counts are compared before the bytes: files of different length part here, and the
    // memcmp below then stays within what both reads delivered.
    if (fa.gcount() != fb.gcount()) return false;
    if (std::memcmp(ba.data(), bb.data(), static_cast<std::size_t>(fa.gcount())) != 0) return false;
    // Reached with equal counts, so both files end together. A file of 100,000,000 bytes gives 95
    // full blocks, one of 385,280 bytes and then a read of 0; two empty files are equal at the
    // first pass.
    if (fa.gcount() == 0) return true;
  }
}

// Gives each test its own sshd and an empty tree that the test process and the server both see, so
// a test can prepare files directly, act over SFTP and check the result on disk. The helpers
// assume one request at a time: list() takes the very next event as its answer, so events of
// earlier requests must have been read before.
class SftpSessionTest : public SftpTest {
 protected:
  // Started while the fixture is built, so it is already there when SetUp and the test body run.
  std::unique_ptr<support::Sshd> server = start_server();
  fs::path root = dir.path() / "tree";

  void SetUp() override {
    fs::create_directories(root);
    // The test user must reach the tree too.
    fs::permissions(dir.path(), fs::perms::all);
    // Set explicitly because the mode given by create_directories is reduced by the umask. The
    // test user needs to pass through the outer folder and to create and rename entries in this
    // one.
    fs::permissions(root, fs::perms::all);
  }

  OpenSession session() { return open_connected(host_for(*server, "target")); }

  // Sends a listing request and waits for its event. On failure the test is marked failed and the
  // result is empty, so callers check the size before they index. A listing that is expected to
  // fail has to be sent by hand, since this helper accepts nothing but FileDirListed.
  std::vector<FileEntry> list(OpenSession& s, const std::string& path) {
    send(s, SftpRequest::List{path});
    auto listed = next_as<CoreEvent::FileDirListed>(s, "FileDirListed");
    if (!listed) return {};
    // The event carries the path exactly as it was asked for, with doubled slashes or a trailing
    // "/." left in.
    EXPECT_EQ(listed->path, path);
    return listed->entries;
  }
};

// The parent's path is worked out from the cleaned-up path, while the children's paths keep the
// spelling of the request.
TEST_F(SftpSessionTest, ListingsPutTheParentFirstByThePathRules) {
  fs::create_directories(root / "a" / "b");
  write_file(root / "a" / "b" / "x", "1");
  auto s = session();
  const std::string a = (root / "a").string();
  struct Case {
    std::string path;
    std::optional<std::string> parent;
    std::string first_entry_path;
  };
  // Trailing slashes go before a child's name is joined, inner ones stay: "a//b//" gives "a//b//x"
  // for the child but plain "a" for the parent. A final "." is no component of its own for the
  // parent, yet it remains in "a/b/./x".
  const std::vector<Case> cases = {
      {a + "/b/", a, a + "/b/x"},
      {a + "/b", a, a + "/b/x"},
      {a + "/b/.", a, a + "/b/./x"},
      {a + "//b//", a, a + "//b//x"},
      {a, root.string(), a + "/b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    auto entries = list(s, c.path);
    // The parent entry and the one child; the assertion also guards the indexing below.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "..");
    EXPECT_EQ(entries[0].path, c.parent);
    EXPECT_TRUE(entries[0].is_dir);
    EXPECT_EQ(entries[0].size, 0u);
    EXPECT_EQ(entries[1].path, c.first_entry_path);
  }

  // The root has no parent; a directory right below it has "/".
  auto top = list(s, "/");
  ASSERT_FALSE(top.empty());
  EXPECT_NE(top[0].name, "..");
  // Joining "/" and a name with another slash would give "//name", which this rules out.
  for (const auto& e : top) EXPECT_TRUE(e.path.starts_with("/") && !e.path.starts_with("//")) << e.path;
  auto tmp = list(s, "/tmp");
  ASSERT_FALSE(tmp.empty());
  EXPECT_EQ(tmp[0].name, "..");
  EXPECT_EQ(tmp[0].path, "/");
}

TEST_F(SftpSessionTest, ARelativeOneComponentPathHasTheRootAsParent) {
  // Relative paths are the user's home on the server (the fixture's home folder).
  fs::path sub = server->dir() / "home" / "rel";
  // Made on disk under the server's home folder, because the request below names it without a
  // leading slash.
  fs::create_directories(sub);
  write_file(sub / "x", "1");
  auto s = session();
  auto entries = list(s, "rel");
  ASSERT_EQ(entries.size(), 2u);
  // "rel" has no slash to cut at, so the parent falls back to "/" and not to the home folder,
  // while the child stays relative.
  EXPECT_EQ(entries[0].path, "/");
  EXPECT_EQ(entries[1].path, "rel/x");
}

TEST_F(SftpSessionTest, EntriesComeDirectoriesFirstInCaseInsensitiveOrder) {
  fs::path p = root / "p";
  fs::create_directories(p / "Zeta");
  fs::create_directories(p / "beta");
  write_file(p / "a", "1");
  write_file(p / "ab", "12");
  fs::create_directories(root / "target-dir");
  // A link to a directory is listed as a non-directory and sorted among the files: the entry
  // describes the link, not its target.
  fs::create_symlink(root / "target-dir", p / "link");
  auto s = session();
  auto entries = list(s, p.string());
  // "beta" before "Zeta" shows that case is ignored: by byte value 'Z' (90) would come before 'b'
  // (98). The parent entry stands outside the sorting.
  EXPECT_EQ(names_and_kinds(entries), (std::vector<std::pair<std::string, bool>>{
                                          {"..", true}, {"beta", true}, {"Zeta", true}, {"a", false}, {"ab", false},
                                          {"link", false}}));
  // The sizes are those of the contents "1" and "12" written above.
  EXPECT_EQ(entries[3].size, 1u);
  EXPECT_EQ(entries[4].size, 2u);
  EXPECT_EQ(entries[3].path, (p / "a").string());
}

TEST_F(SftpSessionTest, AFailedListingReportsAndTheNextRequestIsServed) {
  auto s = session();
  std::string missing = (root / "missing").string();
  send(s, SftpRequest::List{missing});
  auto error = next_as<CoreEvent::SftpError>(s, "SftpError");
  ASSERT_TRUE(error);
  EXPECT_EQ(error->reason, fmt::format("ListDir failed: read remote dir '{}'", missing));
  // Uses the same session, so it also proves that the failure did not end the worker.
  auto entries = list(s, root.string());
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries[0].name, "..");
}

TEST_F(SftpSessionTest, AnEmptyFileTravelsWithoutProgress) {
  write_file(root / "empty", "");
  auto s = session();
  // With no bytes to move there is no chunk to count, so SftpOpDone is the sole event; the target
  // must still be created.
  auto down = until_done_of(s, SftpRequest::Download{1, (root / "empty").string(), (root / "empty.down").string()});
  EXPECT_EQ(down.error, std::nullopt);
  EXPECT_TRUE(down.progress.empty());
  ASSERT_TRUE(fs::exists(root / "empty.down"));
  EXPECT_EQ(fs::file_size(root / "empty.down"), 0u);

  auto up = until_done_of(s, SftpRequest::Upload{2, (root / "empty").string(), (root / "empty.up").string()});
  EXPECT_EQ(up.error, std::nullopt);
  EXPECT_TRUE(up.progress.empty());
  EXPECT_EQ(fs::file_size(root / "empty.up"), 0u);
}

// Progress comes paced (the first chunk at once, then a few times a second), each count
// on a chunk's boundary, growing, and always ends on the whole size.
void expect_paced_progress(const std::vector<CoreEvent::TransferProgress>& progress, std::uint64_t id,
                           std::uint64_t size) {
  ASSERT_FALSE(progress.empty());
  // The number of 64 KiB chunks, rounded up, is the ceiling, as a chunk is reported at most once:
  // 100,000,000 bytes make 1526 chunks. Pacing may report far fewer, so there is no exact count to
  // expect.
  EXPECT_LE(progress.size(), (size + 65535) / 65536);
  // A file smaller than one chunk reports its whole size at once.
  EXPECT_EQ(progress.front().done, std::min<std::uint64_t>(65536, size));
  std::uint64_t previous = 0;
  for (const auto& p : progress) {
    EXPECT_EQ(p.transfer_id, id);
    EXPECT_EQ(p.total, size);
    // Strictly greater, so neither a repeated count nor a leading zero passes.
    EXPECT_GT(p.done, previous);
    // The last chunk may be short: after 1525 full chunks (99,942,400 bytes) the file of
    // 100,000,000 has 57,600 left, so its final count is no multiple of 65536.
    EXPECT_TRUE(p.done % 65536 == 0 || p.done == size) << p.done;
    previous = p.done;
  }
  // The loop leaves the last count here; it must be the full size even if the pacing held back the
  // counts just before it.
  EXPECT_EQ(previous, size);
}

TEST_F(SftpSessionTest, AHundredMegabytesGoBothWaysIntactWithPacedProgress) {
  // Deliberately not a multiple of 65536, so both directions end on a partial chunk.
  const std::uint64_t size = 100ull * 1000 * 1000;
  support::write_random_file(root / "big", size);
  auto s = session();

  auto down = until_done_of(s, SftpRequest::Download{7, (root / "big").string(), (root / "big.down").string()});
  EXPECT_EQ(down.error, std::nullopt);
  expect_paced_progress(down.progress, 7, size);
  EXPECT_TRUE(same_content(root / "big", root / "big.down"));

  // Uploads the downloaded copy but compares the result with the original, so the bytes have made
  // the whole round trip. The new id shows that progress is labelled with its own transfer.
  auto up = until_done_of(s, SftpRequest::Upload{8, (root / "big.down").string(), (root / "big.up").string()});
  EXPECT_EQ(up.error, std::nullopt);
  expect_paced_progress(up.progress, 8, size);
  EXPECT_TRUE(same_content(root / "big", root / "big.up"));
}

TEST_F(SftpSessionTest, TransfersOverwriteAnExistingFileWhole) {
  // Three bytes over 27: if the old file were written over without being cut, "newolder and longer
  // content" would remain.
  write_file(root / "short", "new");
  write_file(root / "long.down", "an older and longer content");
  write_file(root / "long.up", "an older and longer content");
  auto s = session();
  EXPECT_EQ(op(s, SftpRequest::Download{1, (root / "short").string(), (root / "long.down").string()}), std::nullopt);
  EXPECT_EQ(op(s, SftpRequest::Upload{2, (root / "short").string(), (root / "long.up").string()}), std::nullopt);
  EXPECT_EQ(support::read_text(root / "long.down"), "new");
  EXPECT_EQ(support::read_text(root / "long.up"), "new");
}

TEST_F(SftpSessionTest, AFileTheUserMayNotReadFailsBeforeTheLocalFileIsMade) {
  write_file(root / "secret", "top secret");
  ::chmod((root / "secret").c_str(), 0600);  // root's own; the test user may not read it
  // This session logs in as the test user, so the server applies that user's rights, while the
  // test process goes on preparing and checking files with its own.
  Host h = host_for(*server, "as-user");
  h.user = support::kTestUser;
  auto s = open_connected(h);
  EXPECT_EQ(op(s, SftpRequest::Download{1, (root / "secret").string(), (root / "secret.down").string()}),
            "open remote file for download");
  // The remote file is opened before anything local is created, so a refused download leaves no
  // empty file behind.
  EXPECT_FALSE(fs::exists(root / "secret.down"));

  // Nor may the user replace it.
  write_file(root / "mine", "x");
  EXPECT_EQ(op(s, SftpRequest::Upload{2, (root / "mine").string(), (root / "secret").string()}),
            "create remote file for upload");
  // The refused upload must not have cut the remote file either.
  EXPECT_EQ(support::read_text(root / "secret"), "top secret");
}

TEST_F(SftpSessionTest, TransferFailuresNameTheirStep) {
  write_file(root / "f", "content");
  fs::create_directories(root / "d");
  auto s = session();
  struct Case {
    SftpRequest::Kind request;
    std::string text;
  };
  const std::string f = (root / "f").string();
  // Each case fails at a different point, and the whole text is compared, so the cause must not be
  // appended to the step's name. The ".." rule is applied to the local path in both directions.
  // The strings with a null byte give their length of 2, as the literal would otherwise end at the
  // "\0".
  const std::vector<Case> cases = {
      {SftpRequest::Download{1, (root / "missing").string(), (root / "out").string()}, "open remote file for download"},
      {SftpRequest::Download{1, f, (root / "no-dir" / "out").string()}, "create local file"},
      {SftpRequest::Download{1, (root / "d").string(), (root / "out2").string()}, "open remote file for download"},
      {SftpRequest::Upload{1, (root / "missing").string(), (root / "up").string()}, "open local file for upload"},
      {SftpRequest::Upload{1, (root / "d").string(), (root / "up-from-dir").string()}, "open local file for upload"},
      {SftpRequest::Upload{1, f, (root / "no-dir" / "up").string()}, "create remote file for upload"},
      {SftpRequest::Download{1, f, (root / "d" / ".." / "escape").string()},
       fmt::format("Download destination path contains '..': {}", (root / "d" / ".." / "escape").string())},
      {SftpRequest::Upload{1, (root / "d" / ".." / "f").string(), (root / "up").string()},
       fmt::format("Upload source path contains '..': {}", (root / "d" / ".." / "f").string())},
      {SftpRequest::Download{1, f, (root / "nul").string() + std::string("\0x", 2)}, "Path contains null bytes"},
      {SftpRequest::Upload{1, f, (root / "nul").string() + std::string("\0x", 2)}, "Path contains null bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(op(s, c.request), c.text);
  }
  // "d/.." leads back to the tree's root, so this is where the refused download would have landed.
  EXPECT_FALSE(fs::exists(root / "escape"));
  // A C call would stop at the null byte and create "nul"; its absence shows that the path was
  // refused and not shortened.
  EXPECT_FALSE(fs::exists(root / "nul"));
  // A directory as the source is refused before anything is made.
  EXPECT_FALSE(fs::exists(root / "out2"));
  EXPECT_FALSE(fs::exists(root / "up-from-dir"));

  // ".." in the remote path and names with dots are fine.
  EXPECT_EQ(op(s, SftpRequest::Download{1, (root / "d" / ".." / "f").string(), (root / "...").string()}), std::nullopt);
  // The rule looks at whole path components: "a..b" contains two dots but is an ordinary name.
  EXPECT_EQ(op(s, SftpRequest::Download{1, f, (root / "a..b").string()}), std::nullopt);
  EXPECT_EQ(support::read_text(root / "a..b"), "content");
}

// The names in `folder` (for the part files a download may leave behind).
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  // A directory iterator gives no fixed order, so the names are sorted for comparison with a
  // literal list.
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(SftpSessionTest, AFailedTransferLeavesTheFileItWouldReplaceWhole) {
  const std::string old_content = "an older and longer content";
  fs::create_directories(root / "d");
  fs::create_directory_symlink(root / "d", root / "link-to-d");
  // A folder of its own for the target, so that a part file left beside it would show up in the
  // final list of names.
  fs::create_directories(root / "out");
  write_file(root / "out" / "keep", old_content);
  write_file(root / "keep.remote", old_content);
  auto s = session();
  struct Case {
    SftpRequest::Kind request;
    std::string text;
  };
  const std::string keep = (root / "out" / "keep").string();
  const std::string keep_remote = (root / "keep.remote").string();
  const std::vector<Case> cases = {
      {SftpRequest::Download{1, (root / "d").string(), keep}, "open remote file for download"},
      {SftpRequest::Download{1, (root / "link-to-d").string(), keep}, "open remote file for download"},
      {SftpRequest::Upload{1, (root / "d").string(), keep_remote}, "open local file for upload"},
      {SftpRequest::Upload{1, (root / "link-to-d").string(), keep_remote}, "open local file for upload"},
      // The target itself a directory: the download cannot take its place.
      {SftpRequest::Download{1, keep_remote, (root / "d").string()}, "create local file"},
  };
  // Both targets are read after each case, so the case that damaged one of them is the one named
  // by the trace.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(op(s, c.request), c.text);
    EXPECT_EQ(support::read_text(keep), old_content);
    EXPECT_EQ(support::read_text(keep_remote), old_content);
  }
  EXPECT_EQ(names_in(root / "out"), std::vector<std::string>{"keep"});
  // The last case aims at this directory itself; nothing may have been left inside it.
  EXPECT_TRUE(fs::is_empty(root / "d"));
}

TEST_F(SftpSessionTest, ADownloadReplacesALinkInsteadOfWritingThroughIt) {
  fs::create_directories(root / "chosen");
  fs::create_directories(root / "elsewhere");
  write_file(root / "elsewhere" / "authorized_keys", "the user's own keys");
  // If the download opened the target by name and wrote to it, the bytes would follow this link
  // and overwrite the file in "elsewhere".
  fs::create_symlink(root / "elsewhere" / "authorized_keys", root / "chosen" / "authorized_keys");
  write_file(root / "from-server", "the server's bytes");
  // A file the user kept private stays private when a download replaces it.
  write_file(root / "chosen" / "private", "old");
  ::chmod((root / "chosen" / "private").c_str(), 0600);
  auto s = session();
  EXPECT_EQ(op(s, SftpRequest::Download{1, (root / "from-server").string(), (root / "chosen" / "authorized_keys").string()}),
            std::nullopt);
  EXPECT_EQ(support::read_text(root / "elsewhere" / "authorized_keys"), "the user's own keys");
  // Together with the two reads around it: the linked file is untouched, and the name in "chosen"
  // is now a file of its own.
  EXPECT_FALSE(fs::is_symlink(root / "chosen" / "authorized_keys"));
  EXPECT_EQ(support::read_text(root / "chosen" / "authorized_keys"), "the server's bytes");

  EXPECT_EQ(op(s, SftpRequest::Download{2, (root / "from-server").string(), (root / "chosen" / "private").string()}),
            std::nullopt);
  EXPECT_EQ(support::read_text(root / "chosen" / "private"), "the server's bytes");
  struct stat st {};
  ASSERT_EQ(::stat((root / "chosen" / "private").c_str(), &st), 0);
  // The mask removes the file type and keeps the permission bits: a regular file's 0100600 becomes
  // 0600.
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  // The two targets alone: neither download left a part file in the folder.
  EXPECT_EQ(names_in(root / "chosen"), (std::vector<std::string>{"authorized_keys", "private"}));
}

TEST_F(SftpSessionTest, MkdirRenameAndDeleteWithTheServersTexts) {
  // Logs in as the test user, since the last case depends on a permission that root would not be
  // held to.
  Host h = host_for(*server, "as-user");
  h.user = support::kTestUser;
  auto s = open_connected(h);
  const std::string d = (root / "made").string();
  EXPECT_EQ(op(s, SftpRequest::Mkdir{d}), std::nullopt);
  EXPECT_TRUE(fs::is_directory(d));
  // The SFTP version OpenSSH speaks has no status of its own for a name that exists, so the
  // general failure comes back.
  EXPECT_EQ(op(s, SftpRequest::Mkdir{d}), "Failure: Failure");

  write_file(root / "made" / "inner", "x");
  EXPECT_EQ(op(s, SftpRequest::Rename{d, (root / "renamed").string()}), std::nullopt);
  EXPECT_TRUE(fs::exists(root / "renamed" / "inner"));
  // The old name went with the first rename, so the source is missing now.
  EXPECT_EQ(op(s, SftpRequest::Rename{d, (root / "again").string()}), "No such file: No such file");

  // A directory that is not empty: the text is that of the directory removal.
  EXPECT_EQ(op(s, SftpRequest::Delete{(root / "renamed").string()}), "Failure: Failure");
  EXPECT_TRUE(fs::exists(root / "renamed" / "inner"));
  // Removing a file needs write access to its folder, not to the file. The test user made this
  // folder, so the file written by the test process can go.
  EXPECT_EQ(op(s, SftpRequest::Delete{(root / "renamed" / "inner").string()}), std::nullopt);
  // The same request removes a directory once it is empty.
  EXPECT_EQ(op(s, SftpRequest::Delete{(root / "renamed").string()}), std::nullopt);
  EXPECT_FALSE(fs::exists(root / "renamed"));
  EXPECT_EQ(op(s, SftpRequest::Delete{(root / "renamed").string()}), "No such file: No such file");

  // A file the user may not remove (in a folder of root's alone).
  fs::create_directories(root / "locked");
  write_file(root / "locked" / "file", "x");
  // Mode 0755: the test user may enter and list the folder but not write to it, which is what a
  // removal needs.
  fs::permissions(root / "locked", fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read |
                                       fs::perms::group_exec | fs::perms::others_exec);
  EXPECT_EQ(op(s, SftpRequest::Delete{(root / "locked" / "file").string()}), "Permission denied: Permission denied");
  EXPECT_TRUE(fs::exists(root / "locked" / "file"));
}

TEST_F(SftpSessionTest, PreviewsTakeTheFirst4096BytesAndFailSilently) {
  // 4095 ASCII bytes, then a euro sign whose first byte is the 4096th.
  write_file(root / "cut", std::string(4095, 'a') + "\xE2\x82\xAC" + std::string(100, 'b'));
  write_file(root / "short", "hello");
  write_file(root / "empty", "");
  fs::create_directories(root / "dir");
  auto s = session();

  send(s, SftpRequest::Preview{(root / "cut").string()});
  auto cut = next_as<CoreEvent::FilePreviewReady>(s, "FilePreviewReady");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->path, (root / "cut").string());
  // The preview stops after 4096 bytes, so only the first of the euro sign's three bytes is read.
  // That incomplete character becomes U+FFFD, three bytes in UTF-8, and the text is 4098 bytes
  // long.
  EXPECT_EQ(cut->content, std::string(4095, 'a') + "\xEF\xBF\xBD");

  send(s, SftpRequest::Preview{(root / "short").string()});
  auto short_one = next_as<CoreEvent::FilePreviewReady>(s, "FilePreviewReady");
  ASSERT_TRUE(short_one);
  EXPECT_EQ(short_one->content, "hello");

  send(s, SftpRequest::Preview{(root / "empty").string()});
  auto empty = next_as<CoreEvent::FilePreviewReady>(s, "FilePreviewReady");
  ASSERT_TRUE(empty);
  // An empty file is still a successful preview and sends its event, unlike the failures below.
  EXPECT_EQ(empty->content, "");

  // A directory and a missing file send nothing: the next event is the listing's.
  send(s, SftpRequest::Preview{(root / "dir").string()});
  send(s, SftpRequest::Preview{(root / "missing").string()});
  auto entries = list(s, (root / "dir").string());
  // Just the parent entry, as the directory is empty.
  EXPECT_EQ(entries.size(), 1u);
}

TEST_F(SftpSessionTest, RequestsQueuedBeforeTheCloseAreServedThenTheWorkerEnds) {
  write_file(root / "f", "x");
  auto s = session();
  for (int i = 0; i < 5; ++i) send(s, SftpRequest::Mkdir{(root / fmt::format("m{}", i)).string()});
  send(s, SftpRequest::Close{});
  // The queue still takes a request behind the Close, but the worker never gets to it.
  send(s, SftpRequest::Mkdir{(root / "after-close").string()});
  s.requests = rt::Sender<SftpRequest>();
  for (int i = 0; i < 5; ++i) {
    auto done = next_as<CoreEvent::SftpOpDone>(s, "SftpOpDone");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->error, std::nullopt);
  }
  // A sixth SftpOpDone would arrive here in place of the channel's end, so this also shows that
  // nothing after the Close was reported.
  expect_events_end(s);
  EXPECT_FALSE(fs::exists(root / "after-close"));
}

TEST_F(SftpSessionTest, AFullQueueLosesTheCloseButIsDrainedWhenItsSenderGoes) {
  auto s = session();
  // The worker takes the first request at once; fill the queue behind it.
  int sent = 0;
  // Counts the accepted requests alone; the one that ends the loop was refused, so its directory
  // is not expected later.
  while (s.requests.try_send(SftpRequest{SftpRequest::Mkdir{(root / fmt::format("q{}", sent)).string()}}) ==
         rt::TrySend::Sent)
    ++sent;
  // A lower bound, because each request the worker takes off during the loop makes room for
  // another.
  EXPECT_GE(sent, 64);
  EXPECT_EQ(s.requests.try_send(SftpRequest{SftpRequest::Close{}}), rt::TrySend::Full);
  // The Close did not get into the queue, so dropping the sender is what ends the worker, after it
  // has served what was accepted.
  s.requests = rt::Sender<SftpRequest>();
  for (int i = 0; i < sent; ++i) {
    auto done = next_as<CoreEvent::SftpOpDone>(s, "SftpOpDone");
    ASSERT_TRUE(done);
    EXPECT_EQ(done->error, std::nullopt);
  }
  expect_events_end(s);
  for (int i = 0; i < sent; ++i) EXPECT_TRUE(fs::is_directory(root / fmt::format("q{}", i))) << i;
}

TEST_F(SftpSessionTest, WithTheEventReaderGoneTheWorkerStillCarriesOut) {
  auto s = session();
  // Assigning an empty receiver destroys the old one, so the worker's reports no longer have a
  // reader.
  s.events = EventReceiver();
  send(s, SftpRequest::Mkdir{(root / "unseen").string()});
  send(s, SftpRequest::Mkdir{(root / "unseen2").string()});
  // The second directory is the proof: a worker that gave up on its first undeliverable report
  // would not create it. With no events to wait for, the disk is polled.
  EXPECT_TRUE(support::eventually([&] { return fs::is_directory(root / "unseen2"); }));
}

TEST_F(SftpSessionTest, ASessionWorksThroughAJumpHost) {
  // A temporary configuration folder, named in the environment before save_hosts runs, so that
  // storing the hop and looking it up both happen there. The variable holds for the whole process,
  // hence its removal at the end.
  support::TempDir config_dir{"corvane-config"};
  ::setenv("XDG_CONFIG_HOME", config_dir.path().c_str(), 1);
  auto hop_server = start_server();
  ASSERT_TRUE(save_hosts(std::vector<Host>{host_for(*hop_server, "bastion")}).ok());
  Host target = host_for(*server, "target");
  // The jump is given by name, and the saved host list supplies its address; the fixture's own
  // server is the target behind it.
  target.proxy_jump = "bastion";
  write_file(root / "via-jump", "through the hop");
  auto s = open_connected(target);
  EXPECT_EQ(op(s, SftpRequest::Download{1, (root / "via-jump").string(), (root / "via-jump.down").string()}),
            std::nullopt);
  EXPECT_EQ(support::read_text(root / "via-jump.down"), "through the hop");
  ::unsetenv("XDG_CONFIG_HOME");
}

TEST_F(SftpSessionTest, OpeningFailuresNameTheirStepAlone) {
  Host unreachable = server->host("gone");
  // Kept in scope until the test ends, so it outlives the connection attempt.
  support::ClosedPort closed;
  unreachable.port = closed.port();
  auto s = open(unreachable);
  ASSERT_FALSE(s.ok());
  EXPECT_EQ(s.error().message(), "SFTP SSH connect");

  // The SSH login succeeds here, but the subsystem's program exits at once without speaking SFTP,
  // so the failure belongs to the later step.
  auto no_sftp = start_server({.sftp_subsystem = "/bin/false"});
  auto t = open(host_for(*no_sftp, "no-sftp"));
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error().message(), "create SFTP session");
}

}  // namespace
}  // namespace corvane::testing
