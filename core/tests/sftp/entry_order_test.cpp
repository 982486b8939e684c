// The listing order and the parent rule.
#include "sftp/entry_order.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

// Checks the sort used for file listings, the lowercase mapping it compares by, and the text rules
// that find a path's parent and join a name to a folder. `file` and `dir` build entries with an
// empty path and size zero that differ only in name and directory flag, so nothing else can decide
// their order. `names` then flattens the sorted entries to strings, which lets one comparison
// cover the whole order. Only values in memory are used, with no disk or runtime.
FileEntry file(std::string name) { return FileEntry{std::move(name), "", 0, false}; }
FileEntry dir(std::string name) { return FileEntry{std::move(name), "", 0, true}; }

// The path is added only when it is set, so entries whose names compare as equal can still be told
// apart: README with path "1" becomes "README@1".
std::vector<std::string> names(const std::vector<FileEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.path.empty() ? e.name : e.name + "@" + e.path);
  return out;
}

TEST(EntryOrderTest, ParentThenDirectoriesThenFilesByLowercasedName) {
  std::vector<FileEntry> entries = {file("a"), dir("Zeta"), file("ab"), dir("beta"), dir("..")};
  sort_entries(entries);
  // In raw bytes 'Z' (0x5A) comes before 'b' (0x62), so "beta" ahead of "Zeta" shows that case is
  // folded first.
  EXPECT_EQ(names(entries), (std::vector<std::string>{"..", "beta", "Zeta", "a", "ab"}));
}

TEST(EntryOrderTest, EqualLowercasedNamesKeepTheirListingOrder) {
  FileEntry upper{"README", "1", 0, false}, lower{"readme", "2", 0, false};
  std::vector<FileEntry> entries = {upper, lower};
  sort_entries(entries);
  EXPECT_EQ(names(entries), (std::vector<std::string>{"README@1", "readme@2"}));
  // The same pair in the opposite order must come out in the opposite order. A tie broken by case
  // or by path would give one result for both inputs.
  entries = {lower, upper};
  sort_entries(entries);
  EXPECT_EQ(names(entries), (std::vector<std::string>{"readme@2", "README@1"}));
  // False in both directions makes the two entries equivalent, which leaves their order to the
  // stability of the sort.
  EXPECT_FALSE(file_entry_order(upper, lower));
  EXPECT_FALSE(file_entry_order(lower, upper));
}

TEST(EntryOrderTest, TheFullLowercaseMappingIsUsed) {
  struct Case {
    std::string name, lower;
  };
  const std::vector<Case> cases = {
      {"ABC", "abc"},
      {"ÄÖÜ", "äöü"},
      {"\xC4\xB0", "i\xCC\x87"},               // İ becomes two code points
      {"ΟΔΟΣ", "οδος"},                        // final sigma
      {"ΣΑ", "σα"},                            // a sigma that does not end a word
      {"ΟΔΟΣ.TXT", "οδοσ.txt"},                // a cased letter follows past the dot
      {"ΟΔΟΣ TXT", "οδος txt"},                // ends its word
      {"\xE1\xBE\x88", "\xE1\xBE\x80"},        // ᾈ: a title-case letter
      {std::string("A\xFF" "B"), std::string("a\xFF" "b")},  // ill-formed bytes stay
  };
  for (const auto& c : cases) EXPECT_EQ(lowercase_name(c.name), c.lower) << c.name;

  // Ordered by the mapped bytes: "İx" (i + combining dot) sorts after "iz" ("i̇" > "iz"
  // at the second byte: 0xCC > 'z') and before "j".
  std::vector<FileEntry> entries = {file("j"), file("\xC4\xB0x"), file("iz")};
  sort_entries(entries);
  EXPECT_EQ(names(entries), (std::vector<std::string>{"iz", "\xC4\xB0x", "j"}));
}

TEST(EntryOrderTest, ThePredicateTakesTheRulesInTurn) {
  EXPECT_TRUE(file_entry_order(dir(".."), dir("..")));  // ".." before anything, itself included
  EXPECT_TRUE(file_entry_order(dir(".."), file("a")));
  EXPECT_FALSE(file_entry_order(file("a"), dir("..")));
  // "z" would lose to "a" by name, so only the directory rule can make this true.
  EXPECT_TRUE(file_entry_order(dir("z"), file("a")));
  EXPECT_TRUE(file_entry_order(file("a"), file("ab")));
  EXPECT_FALSE(file_entry_order(file("ab"), file("a")));
  EXPECT_TRUE(file_entry_order(file("B"), file("c")));
}

TEST(EntryOrderTest, ParentsOfListedPaths) {
  struct Case {
    std::string path;
    std::optional<std::string> parent;
  };
  // An empty optional means that there is no parent. Separators and "." components at the end are
  // skipped before the last name is cut off, so "/a/b/./" gives "/a", but a "." further in is
  // kept, as in "/a/./b". A lone relative name gets "/", and a backslash separates too.
  const std::vector<Case> cases = {
      {"/", std::nullopt},      {"", std::nullopt},          {"//", std::nullopt},
      {"/.", std::nullopt},     {".", std::nullopt},         {"/home", "/"},
      {"/home/", "/"},          {"home", "/"},               {"home/", "/"},
      {"/a/b/", "/a"},          {"/a/b", "/a"},              {"/a//b//", "/a"},
      {"/a/b/.", "/a"},         {"/a/b/./", "/a"},           {"a/b", "a"},
      {"C:\\dir\\sub", "C:\\dir"}, {"\\share", "\\"},         {"/a/./b", "/a/."},
  };
  for (const auto& c : cases) EXPECT_EQ(listing_parent(c.path), c.parent) << c.path;
}

TEST(EntryOrderTest, JoiningListedPaths) {
  EXPECT_EQ(join_listing_path("/", "x"), "/x");
  EXPECT_EQ(join_listing_path("/a", "x"), "/a/x");
  EXPECT_EQ(join_listing_path("/a/", "x"), "/a/x");
  // An empty folder joins like the root, while a relative folder such as "home" gets no leading
  // slash.
  EXPECT_EQ(join_listing_path("", "x"), "/x");
  EXPECT_EQ(join_listing_path("home", "x"), "home/x");
}

}  // namespace
}  // namespace corvane
