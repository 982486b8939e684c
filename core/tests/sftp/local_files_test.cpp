// The local panel: listings of local directories and previews of local files.
#include "runtime/runtime.hpp"
#include "sftp/local_files.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Runs local directory listings and file previews against real files in a temporary directory.
// `list` and `preview` block on the fixture's runtime until the asynchronous call has ended, so a
// test can lay out its files, make the call and check the entries, bytes or error message in plain
// sequence. GoogleTest builds a new fixture for each test, so no test shares its runtime or its
// directory object with another.
class LocalFilesTest : public ::testing::Test {
 protected:
  rt::Runtime runtime{2};
  support::TempDir dir{"corvane-local"};

  Result<LocalListing> list(const std::string& path) { return runtime.block_on(list_local_entries(path)); }
  Result<std::string> preview(const fs::path& path) { return runtime.block_on(preview_local(path.string())); }

  // The stream is closed when the function returns, so the content has reached the file before a
  // test reads it. The view carries its own length, so NUL bytes in the content are written as
  // well.
  void write(const fs::path& p, std::string_view content) {
    std::ofstream out(p, std::ios::binary);
    out << content;
  }
};

TEST_F(LocalFilesTest, AListingHasTheParentFirstThenTheOrderedEntries) {
  fs::path p = dir.path() / "p";
  fs::create_directories(p / "Zeta");
  fs::create_directories(p / "beta");
  write(p / "a", "1");
  write(p / ".hidden", "123");
  // The link leads to a directory but is expected with `is_dir` false, so it sorts among the
  // files, after "a".
  fs::create_symlink(p / "beta", p / "link-to-dir");
  auto entries = list(p.string());
  ASSERT_TRUE(entries.ok()) << entries.error().full();
  std::vector<std::tuple<std::string, std::string, bool>> got;
  for (const auto& e : *entries) got.emplace_back(e.name, e.path, e.is_dir);
  const std::string base = p.string();
  EXPECT_EQ(got, (std::vector<std::tuple<std::string, std::string, bool>>{
                     {"..", dir.path().string(), true},
                     {"beta", base + "/beta", true},
                     {"Zeta", base + "/Zeta", true},
                     {".hidden", base + "/.hidden", false},
                     {"a", base + "/a", false},
                     {"link-to-dir", base + "/link-to-dir", false},
                 }));
  // Index 3 is ".hidden", which holds the three bytes "123". It precedes "a" because '.' (0x2E) is
  // the smaller byte.
  EXPECT_EQ((*entries)[3].size, 3u);
  EXPECT_EQ((*entries)[0].size, 0u);

  // A trailing separator is not doubled.
  auto again = list(base + "/");
  ASSERT_TRUE(again.ok());
  EXPECT_EQ((*again)[1].path, base + "/beta");
}

TEST_F(LocalFilesTest, ParentsOfTheRootAnEmptyFolderAndARelativePath) {
  auto root = list("/");
  ASSERT_TRUE(root.ok());
  // Guards the index below, which would be out of range on an empty listing.
  ASSERT_FALSE(root->empty());
  EXPECT_NE((*root)[0].name, "..");

  fs::create_directories(dir.path() / "empty");
  auto empty = list((dir.path() / "empty").string());
  ASSERT_TRUE(empty.ok());
  // An empty folder still lists one entry, its parent.
  ASSERT_EQ(empty->size(), 1u);
  EXPECT_EQ((*empty)[0].name, "..");

  // A relative path of one component: "/" as its parent, entries written relative.
  fs::create_directories(dir.path() / "rel");
  write(dir.path() / "rel" / "x", "");
  // The working directory belongs to the whole process. It is restored before the assertions
  // because a failing ASSERT leaves the test at once, and later tests in this process would then
  // run from the temporary directory.
  auto cwd = fs::current_path();
  fs::current_path(dir.path());
  auto rel = list("rel");
  fs::current_path(cwd);
  ASSERT_TRUE(rel.ok()) << rel.error().full();
  ASSERT_EQ(rel->size(), 2u);
  EXPECT_EQ((*rel)[0].path, "/");
  EXPECT_EQ((*rel)[1].path, "rel/x");
}

TEST_F(LocalFilesTest, NamesThatAreNotUtf8AreShownWithReplacements) {
  fs::path p = dir.path() / "odd";
  fs::create_directories(p);
  write(p / std::string("bad\xFFname"), "");
  auto entries = list(p.string());
  ASSERT_TRUE(entries.ok());
  ASSERT_EQ(entries->size(), 2u);
  EXPECT_EQ((*entries)[1].name, "bad\xEF\xBF\xBDname");
  // The path gets the same replacement (U+FFFD, three bytes) as the name, so it no longer spells
  // the bytes of the name on disk.
  EXPECT_EQ((*entries)[1].path, p.string() + "/bad\xEF\xBF\xBDname");
}

TEST_F(LocalFilesTest, ListingFailuresNameThePathAsGiven) {
  // Joining with `/` does not normalise, so "nope/../x" stays in the string. The message must
  // repeat it unchanged, not shortened to "x" under the temporary directory.
  const std::string missing = (dir.path() / "nope" / ".." / "x").string();
  auto r = list(missing);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "read local dir '" + missing + "'");
  write(dir.path() / "file", "x");
  auto f = list((dir.path() / "file").string());
  ASSERT_FALSE(f.ok());
  EXPECT_EQ(f.error().message(), "read local dir '" + (dir.path() / "file").string() + "'");
}

TEST_F(LocalFilesTest, PreviewsReadOnceAtMost4096Bytes) {
  write(dir.path() / "empty", "");
  write(dir.path() / "long", std::string(10000, 'x'));
  // 4094 letters and a four-byte emoji make 4098 bytes, so the 4096-byte limit keeps only F0 9F of
  // the emoji.
  write(dir.path() / "cut", std::string(4094, 'a') + "\xF0\x9F\x98\x80");  // an emoji cut after 2 bytes
  // The explicit length is needed because the content starts with a NUL, which would otherwise end
  // the literal at zero bytes.
  write(dir.path() / "binary", std::string("\x00\xFF\xFEok", 5));
  fs::create_directories(dir.path() / "folder");

  EXPECT_EQ(*preview(dir.path() / "empty"), "");
  EXPECT_EQ(*preview(dir.path() / "long"), std::string(4096, 'x'));
  auto cut = preview(dir.path() / "cut");
  ASSERT_TRUE(cut.ok());
  EXPECT_TRUE(cut->starts_with(std::string(4094, 'a')));
  // Only the end is compared, so the test does not fix how many replacement characters stand for
  // the two leftover bytes.
  EXPECT_TRUE(cut->ends_with("\xEF\xBF\xBD"));
  EXPECT_EQ(cut->find("\xF0"), std::string::npos);
  auto binary = preview(dir.path() / "binary");
  ASSERT_TRUE(binary.ok());
  // The NUL is kept and FF and FE are replaced one by one: 1 + 3 + 3 + 2 = 9 bytes.
  EXPECT_EQ(*binary, std::string("\x00\xEF\xBF\xBD\xEF\xBF\xBDok", 9));

  auto folder = preview(dir.path() / "folder");
  ASSERT_FALSE(folder.ok());
  EXPECT_EQ(folder.error().message(), "open local file for preview");
  auto missing = preview(dir.path() / "missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "open local file for preview");
}

// A path is handed to the system as a C string: a NUL inside it would cut it short and
// reach another file or folder than the one asked for.
TEST_F(LocalFilesTest, PathsHoldingANulAreRefused) {
  // The file really exists, so a path cut at its NUL would open it and the preview would succeed.
  write(dir.path() / "plain.txt", "secret");
  fs::create_directories(dir.path() / "folder");
  const std::string file = (dir.path() / "plain.txt").string();
  const std::string folder = (dir.path() / "folder").string();
  // Covers a NUL with text after it and a NUL as the very last byte; both would be cut to the path
  // of the existing file.
  for (const std::string& path : {file + std::string("\0x", 2), file + std::string(1, '\0')}) {
    auto r = runtime.block_on(preview_local(path));
    ASSERT_FALSE(r.ok()) << "preview of a path with a NUL answered " << *r;
    EXPECT_EQ(r.error().message(), "Path contains null bytes");
  }
  for (const std::string& path : {folder + std::string("\0/x", 3), folder + std::string(1, '\0')}) {
    auto r = list(path);
    ASSERT_FALSE(r.ok()) << "listing of a path with a NUL gave " << r->size() << " entries";
    EXPECT_EQ(r.error().message(), "Path contains null bytes");
  }
}

TEST_F(LocalFilesTest, APreviewOfAFifoDoesNotWaitForAWriter) {
  fs::path fifo = dir.path() / "fifo";
  // No process opens the writing end, so an ordinary blocking open for reading would wait forever
  // and hang the test.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto r = preview(fifo);
  // Nothing was written: an empty preview, or a read that reports it cannot go on.
  if (r.ok()) EXPECT_EQ(*r, "");
  else EXPECT_EQ(r.error().message(), "read local preview bytes");
}

}  // namespace
}  // namespace corvane
