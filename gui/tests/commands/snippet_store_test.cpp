// list_snippets, save_snippet and delete_snippet over a real snippets.toml.
#include <fmt/format.h>

#include "command_call.hpp"
#include "config/snippets.hpp"
#include "platform/files.hpp"

namespace corvane::gui {
namespace {

using testing::Answer;
using testing::failed;
using testing::ok_null;

// Builds the whole argument object of save_snippet, with the snippet nested under its key. The
// defaults are a valid global snippet, so a test states only what differs.
Json snippet(const std::string& name, const std::string& command, Json extra = Json::object()) {
  Json s{{"name", name}, {"command", command}, {"scope", "global"}};
  // Assignment replaces a default as well as adding a key, so an extra scope of "host" wins over
  // "global". A null in extra is sent as an explicit null; it does not drop the key.
  for (auto& [key, value] : extra.items()) s[key] = value;
  return Json{{"snippet", s}};
}

class SnippetStore : public testing::CommandTest {
 protected:
  Answer list() { return call("list_snippets"); }
};

TEST_F(SnippetStore, NoFileListsNothingAndTheFirstSaveOrDeleteCreatesIt) {
  EXPECT_EQ(list(), (Answer{true, "[]"}));
  // Deleting a name that is not stored is a success, and it still writes the file, which the next
  // check relies on.
  EXPECT_EQ(call("delete_snippet", {{"name", "x"}}), ok_null());
  EXPECT_TRUE(std::filesystem::exists(settings_file("snippets.toml")));
  EXPECT_EQ(list(), (Answer{true, "[]"}));
  EXPECT_EQ(call("save_snippet", snippet("a", "uptime")), ok_null());
  // Answers are compared as text, so this also fixes the order of the keys and the absence of
  // unset fields.
  EXPECT_EQ(list(), (Answer{true, R"([{"name":"a","command":"uptime","scope":"global"}])"}));
}

TEST_F(SnippetStore, OptionalFieldsAreListedOnlyWhenStoredAndEmptyListsStay) {
  EXPECT_EQ(call("save_snippet",
                 snippet("s", "ls {{path}}",
                         {{"scope", "host"}, {"host", "web"}, {"tags", Json::array()}, {"params", {"path"}}})),
            ok_null());
  // An explicit null counts as not given: t is listed without host or tags, while the empty tags
  // list of s comes back as [].
  EXPECT_EQ(call("save_snippet", snippet("t", "df", {{"host", nullptr}, {"tags", nullptr}})), ok_null());
  EXPECT_EQ(list(), (Answer{true, R"([{"name":"s","command":"ls {{path}}","scope":"host","host":"web","tags":[],)"
                                  R"("params":["path"]},{"name":"t","command":"df","scope":"global"}])"}));
}

TEST_F(SnippetStore, SaveReplacesTheFirstOfItsNameInPlaceWholeAndAppendsNewNames) {
  // The file is written directly because saving "dup" twice would replace the first entry and
  // never give two of the same name.
  support::write_text(settings_file("snippets.toml"),
                      "[[snippets]]\nname = \"a\"\ncommand = \"1\"\nscope = \"global\"\ntags = [\"x\"]\n\n"
                      "[[snippets]]\nname = \"dup\"\ncommand = \"first\"\nscope = \"global\"\n\n"
                      "[[snippets]]\nname = \"dup\"\ncommand = \"second\"\nscope = \"global\"\n");
  // Only the first "dup" takes the new command. The second keeps "second", and both keep their
  // places in the list.
  EXPECT_EQ(call("save_snippet", snippet("dup", "new")), ok_null());
  EXPECT_EQ(call("save_snippet", snippet("a", "2")), ok_null());   // tags dropped
  EXPECT_EQ(call("save_snippet", snippet("A", "3")), ok_null());   // another name
  EXPECT_EQ(call("save_snippet", snippet("a ", "4")), ok_null());  // another name
  auto loaded = load_snippets();
  ASSERT_TRUE(loaded.ok());
  std::vector<std::string> seen;
  // The "+tags" mark shows whether a save replaces the whole entry: "a" began with tags and was
  // saved without any, so it must read "a=2" and not "a=2+tags".
  for (const Snippet& s : *loaded) seen.push_back(s.name + "=" + s.command + (s.tags ? "+tags" : ""));
  EXPECT_EQ(seen, (std::vector<std::string>{"a=2", "dup=new", "dup=second", "A=3", "a =4"}));

  // Unlike a save, a deletion takes every entry of the name: five entries less both "dup" leave
  // three.
  EXPECT_EQ(call("delete_snippet", {{"name", "dup"}}), ok_null());
  loaded = load_snippets();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->size(), 3u);
}

TEST_F(SnippetStore, AnUnparsableFileFailsEveryCommandAndIsLeftAlone) {
  const std::string broken = "[[snippets]]\nname = \"a\"\n";  // no command
  support::write_text(settings_file("snippets.toml"), broken);
  // The answer of the listing serves as the reference: the other commands must fail with exactly
  // the same error, not merely fail.
  const Answer load_error = list();
  ASSERT_FALSE(load_error.ok);
  EXPECT_NE(load_error.json.find(fmt::format("Failed to parse {}", platform::display_path(settings_file("snippets.toml")))),
            std::string::npos)
      << load_error.json;
  EXPECT_EQ(call("save_snippet", snippet("b", "x")), load_error);
  EXPECT_EQ(call("delete_snippet", {{"name", "a"}}), load_error);
  // This test sets up no host "h", so getting the load error here shows that the snippets are
  // loaded before the host names are matched.
  EXPECT_EQ(call("execute_snippet", {{"snippetName", "a"}, {"hostNames", {"h"}}, {"params", Json::object()}, {"runId", 1}}),
            load_error);
  EXPECT_EQ(support::read_text(settings_file("snippets.toml")), broken);
}

// However snippets.toml fails to load, a save or deletion fails on that error too and
// never writes the list it could not read over it.
TEST_F(SnippetStore, AFileThatCannotBeReadIsNeverWrittenOver) {
  const auto file = settings_file("snippets.toml");
  // The byte 0xFF never occurs in UTF-8. The rest of the entry is complete, so the encoding is the
  // only reason for the load to fail.
  const std::string not_utf8 = "[[snippets]]\nname = \"a\xff\"\ncommand = \"x\"\n";
  for (const bool folder : {true, false}) {
    SCOPED_TRACE(folder ? "a folder in its place" : "bytes that are not UTF-8");
    // The second pass finds the folder of the first at this path, and a file could not be written
    // there until it is gone. On the first pass there may be nothing to remove, which is not an
    // error.
    std::filesystem::remove_all(file);
    if (folder) std::filesystem::create_directories(file);
    else support::write_text(file, not_utf8);
    const Answer load_error = list();
    ASSERT_FALSE(load_error.ok) << load_error.json;
    EXPECT_EQ(call("save_snippet", snippet("b", "x")), load_error);
    EXPECT_EQ(call("delete_snippet", {{"name", "a"}}), load_error);
    // The path must still be what it was: a folder not replaced by a file, or the same bytes as
    // before.
    if (folder) EXPECT_TRUE(std::filesystem::is_directory(file));
    else EXPECT_EQ(support::read_text(file), not_utf8);
  }
}

TEST_F(SnippetStore, ConcurrentSavesOfDifferentNamesAllLand) {
  std::vector<std::future<Answer>> answers;
  // All twenty saves are started before any answer is awaited, so they can overlap. Each save
  // reads the list, changes it and writes it back; two that interleaved would lose one of the
  // names.
  for (int i = 0; i < 20; ++i) answers.push_back(start("save_snippet", snippet(fmt::format("s{}", i), "true")));
  for (auto& answer : answers) {
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "a save did not answer in 60 s";
    EXPECT_EQ(answer.get(), ok_null());
  }
  auto loaded = load_snippets();
  ASSERT_TRUE(loaded.ok());
  // A lost update would leave fewer than 20 entries even though every save had answered with
  // success.
  EXPECT_EQ(loaded->size(), 20u);
}

TEST_F(SnippetStore, MalformedSnippetArgumentsAreRefused) {
  // In turn: a scope that is not known, a missing command, a command that is a number, and no
  // snippet at all.
  for (Json bad : {Json{{"snippet", {{"name", "a"}, {"command", "b"}, {"scope", "everywhere"}}}},
                   Json{{"snippet", {{"name", "a"}, {"scope", "global"}}}}, Json{{"snippet", {{"name", "a"}, {"command", 1}, {"scope", "global"}}}},
                   Json::object()}) {
    EXPECT_FALSE(call("save_snippet", bad).ok) << bad.dump();
  }
  // Even deleting an unknown name creates the file, so its absence shows that these calls were
  // refused before they reached the store.
  EXPECT_FALSE(std::filesystem::exists(settings_file("snippets.toml")));
}

}  // namespace
}  // namespace corvane::gui
