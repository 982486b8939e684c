// The shell's pieces that work without a display: event names and the registry, the
// opener's address scope, the window-geometry file, the settings store, page files, the
// choice of compositing and what it keeps GTK from, the batching of page events.
#include "shell/event_registry.hpp"
#include "shell/opener.hpp"
#include "shell/page_call.hpp"
#include "shell/page_event_batch.hpp"
#include "shell/rendering.hpp"
#include "shell/scheme.hpp"
#include "shell/store_service.hpp"
#include "shell/window_state.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace corvane::shell {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

// mkdtemp writes the chosen name over the six X's, so it needs a mutable string. Each call makes a
// new folder, which the caller has to remove.
fs::path temp_dir() {
  std::string tmpl = (fs::temp_directory_path() / "corvane-shell-XXXXXX").string();
  return fs::path(mkdtemp(tmpl.data()));
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// read. An existing file is replaced.
void write_file(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// The four marks are hyphen, colon, slash and underscore. The accented letter is refused, so only
// ASCII letters count.
TEST(EventNames, OnlyLettersDigitsAndFourPunctuationMarks) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"hosts-loaded", true}, {"plugin:store:change", true}, {"a/b_c-9", true}, {"", false},
      {"bad name", false},    {"tab\t", false},              {"quote\"", false}, {"dot.ted", false},
      {"é", false},
  };
  for (auto& c : cases) EXPECT_EQ(is_valid_event_name(c.name), c.valid) << c.name;
}

// The lookup goes by the bare name it was added under, and the plugin prefix appears only in the
// result. An unknown name gives nullopt, not the name itself.
TEST(EventRegistry, ApplicationEventsKeepTheirNamePluginEventsArePrefixed) {
  EventRegistry registry;
  registry.add("hosts-loaded");
  registry.add("change", "store");
  EXPECT_EQ(registry.page_name("hosts-loaded"), "hosts-loaded");
  EXPECT_EQ(registry.page_name("change"), "plugin:store:change");
  EXPECT_EQ(registry.page_name("unknown"), std::nullopt);
  EXPECT_EQ(registry.size(), 2u);
}

// An entry without a star must match the whole address, so one more letter or another scheme is
// refused. Below a starred prefix, parent-folder steps are refused both plain and percent-encoded,
// since resolving them would lead out of the prefix.
TEST(OpenerScope, ExactAddressesAndPagesBelowAPrefix) {
  const std::vector<std::string> scope = {"https://github.com/vasquill7/corvane",
                                          "https://github.com/vasquill7/corvane/releases/*", "https://t.me/vasquill7"};
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://github.com/vasquill7/corvane", true},
      {"https://github.com/vasquill7/corvane/releases/tag/v1.2.0", true},
      {"https://t.me/vasquill7", true},
      {"https://github.com/vasquill7/corvane/issues", false},
      {"https://github.com/vasquill7/corvane/releases/", false},  // the prefix alone is not a page below it
      {"https://github.com/vasquill7/corvane/releases/../../other", false},
      {"https://github.com/vasquill7/corvane/releases/%2e%2e/x", false},
      {"https://github.com/vasquill7/corvane/releases/a b", false},
      {"https://t.me/vasquill7x", false},
      {"http://t.me/vasquill7", false},
      {"", false},
  };
  for (auto& c : cases) EXPECT_EQ(url_in_scope(c.url, scope), c.allowed) << c.url;
}

TEST(WindowStateFile, RoundTripsAndIgnoresWhatItCannotUse) {
  auto dir = temp_dir();
  // The folder "sub" does not exist yet, so the write has to create it.
  auto file = dir / "sub" / ".window-state.json";
  EXPECT_TRUE(read_window_state(file).empty());  // missing file

  // The negative y must survive, since a window can lie partly or wholly above the origin of the
  // screen coordinates.
  std::map<std::string, WindowGeometry> windows{{"main", {1000, 640, 130, -20}}};
  ASSERT_TRUE(write_window_state(file, windows));
  auto back = read_window_state(file);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back["main"].width, 1000);
  EXPECT_EQ(back["main"].height, 640);
  EXPECT_EQ(back["main"].x, 130);
  EXPECT_EQ(back["main"].y, -20);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  write_file(file, "{not json");
  EXPECT_TRUE(read_window_state(file).empty());
  // Fields are judged one by one: the zero width and the textual height are dropped while x is
  // kept. The entry "other" is no object and is left out whole, so one window comes back.
  write_file(file, R"({"main": {"width": 0, "height": "tall", "x": 5, "y": 6}, "other": 3})");
  back = read_window_state(file);
  ASSERT_EQ(back.size(), 1u);
  EXPECT_FALSE(back["main"].width);
  EXPECT_FALSE(back["main"].height);
  EXPECT_EQ(back["main"].x, 5);
  fs::remove_all(dir);
}

// The file is private to the user, like the settings files, and start-up never waits on
// a file that is no regular file.
TEST(WindowStateFile, IsWrittenPrivateAndOnlyARegularFileIsRead) {
  auto dir = temp_dir();
  auto file = dir / ".window-state.json";
  ASSERT_TRUE(write_window_state(file, {{"main", {1000, 640, 1, 2}}}));
  // A plain file creation under a common umask such as 022 would give 0644, so the writer has to
  // narrow the mode itself.
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);  // opening it for reading would wait for a writer
  EXPECT_TRUE(read_window_state(file).empty());
  fs::remove(file);
  // /dev/zero never reaches an end, so reading it whole would not finish. The link has to be
  // judged by its target, not by its own name.
  fs::create_symlink("/dev/zero", file);
  EXPECT_TRUE(read_window_state(file).empty());
  fs::remove_all(dir);
}

// Each test gets a new fixture object and so a folder of its own; no settings carry over from one
// test to the next.
class Store : public ::testing::Test {
 protected:
  void SetUp() override { dir = temp_dir(); }
  void TearDown() override { fs::remove_all(dir); }
  // Fills in the usual path unless the caller gave one; args is a copy, so the caller's value
  // stays as it was. Null is also a proper answer, for instance for a missing key, so a failure is
  // reported here and not left to the caller's comparison.
  Json run(StoreService& s, const std::string& op, Json args = Json::object()) {
    if (!args.contains("path")) args["path"] = "settings.json";
    auto r = s.execute(op, args);
    EXPECT_TRUE(r.ok()) << op << ": " << (r.ok() ? "" : r.error().message());
    return r.ok() ? r.value() : Json();
  }
  fs::path dir;
};

TEST_F(Store, OperationsAndTheFileAfterEachChange) {
  StoreService store(dir);
  // Before the store is loaded, get_store answers null; load then answers with the store's path,
  // although no file exists yet.
  EXPECT_EQ(run(store, "get_store"), nullptr);
  EXPECT_EQ(run(store, "load"), "settings.json");
  EXPECT_EQ(run(store, "get", {{"key", "missing"}}), nullptr);
  run(store, "set", {{"key", "theme"}, {"value", "dark"}});
  run(store, "set", {{"key", "sidebar"}, {"value", {{"open", true}, {"width", 240}}}});
  EXPECT_EQ(run(store, "get", {{"key", "sidebar"}}), (Json{{"open", true}, {"width", 240}}));
  EXPECT_EQ(run(store, "has", {{"key", "theme"}}), true);
  // Keys, values and entries come in the order of insertion. A braced list whose elements are not
  // all pairs starting with a string becomes a JSON array.
  EXPECT_EQ(run(store, "keys"), (Json{"theme", "sidebar"}));
  EXPECT_EQ(run(store, "values"), (Json{"dark", {{"open", true}, {"width", 240}}}));
  // Json::array is spelled out here because braces around pairs that start with a string would
  // build an object.
  EXPECT_EQ(run(store, "entries"), Json::array({Json::array({"theme", "dark"}),
                                                Json::array({"sidebar", {{"open", true}, {"width", 240}}})}));
  EXPECT_EQ(run(store, "length"), 2);
  // The file already holds both values while the store is still alive, so a change is written
  // without waiting for a save or the destructor.
  EXPECT_EQ(Json::parse(read_file(dir / "settings.json")),
            (Json{{"theme", "dark"}, {"sidebar", {{"open", true}, {"width", 240}}}}));

  // Delete answers whether the key was there, so the second call gives false without being an
  // error.
  EXPECT_EQ(run(store, "delete", {{"key", "theme"}}), true);
  EXPECT_EQ(run(store, "delete", {{"key", "theme"}}), false);
  EXPECT_EQ(Json::parse(read_file(dir / "settings.json")), (Json{{"sidebar", {{"open", true}, {"width", 240}}}}));

  write_file(dir / "settings.json", R"({"edited": 1})");  // changed behind the store's back
  // The store answers from memory and does not look at the file again until reload, so the edited
  // key is still missing here.
  EXPECT_EQ(run(store, "get", {{"key", "edited"}}), nullptr);
  run(store, "reload");
  EXPECT_EQ(run(store, "get", {{"key", "edited"}}), 1);

  run(store, "clear");
  EXPECT_EQ(run(store, "length"), 0);
  // Clearing leaves a file with an empty object; the file is not removed.
  EXPECT_EQ(Json::parse(read_file(dir / "settings.json")), Json::object());
}

TEST_F(Store, ANewStoreReadsWhatAnEarlierOneWrote) {
  {
    StoreService store(dir);
    run(store, "set", {{"key", "refresh_interval"}, {"value", 60}});
  }
  // The first store is gone by the end of its block, so the value can only come from the file. No
  // load is called: the first get reads the file.
  StoreService again(dir);
  EXPECT_EQ(run(again, "get", {{"key", "refresh_interval"}}), 60);
}

// The text is JSON cut short. If set treated it as an empty store, its write would destroy
// whatever the user could still have rescued, so the operation has to fail before writing.
TEST_F(Store, AnUnreadableFileIsAnErrorAndIsLeftAsItWas) {
  write_file(dir / "settings.json", "[1, 2");
  StoreService store(dir);
  auto r = store.execute("set", {{"path", "settings.json"}, {"key", "k"}, {"value", 1}});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("not a JSON object"), std::string::npos);
  EXPECT_EQ(read_file(dir / "settings.json"), "[1, 2");
}

// The leftover check guards the temporary name beside the file: after a successful write only the
// finished file may remain.
TEST_F(Store, TheFileIsPrivateAndReplacedWhole) {
  StoreService store(dir);
  run(store, "set", {{"key", "theme"}, {"value", "dark"}});
  EXPECT_EQ(fs::status(dir / "settings.json").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(dir / "settings.json.tmp"));
}

// Opening a FIFO for reading blocks until a writer appears, so the type has to be checked without
// such an open. Otherwise this test would hang, and not merely fail.
TEST_F(Store, AFileThatIsNoRegularFileIsAnErrorWithoutWaiting) {
  ASSERT_EQ(::mkfifo((dir / "settings.json").c_str(), 0600), 0);
  StoreService store(dir);
  auto r = store.execute("get", {{"path", "settings.json"}, {"key", "k"}});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "cannot read store " + (dir / "settings.json").string() + ": not a regular file");
  EXPECT_EQ(fs::status(dir / "settings.json").type(), fs::file_type::fifo);  // left as it was
}

TEST_F(Store, RefusesPathsOutsideItsFolderAndBadArguments) {
  StoreService store(dir);
  // These cover climbing out, an absolute path, the window-geometry file that has the right
  // extension but a leading dot, a subfolder, another extension, an extension without a name, and
  // the empty path. They go to execute directly, because run expects success.
  for (const char* path : {"../x.json", "/etc/passwd", ".window-state.json", "a/b.json", "x.txt", ".json", ""}) {
    auto r = store.execute("get", {{"path", path}, {"key", "k"}});
    EXPECT_FALSE(r.ok()) << path;
  }
  EXPECT_FALSE(store.execute("get", {{"key", "k"}}).ok());                       // no path
  EXPECT_FALSE(store.execute("get", {{"path", "settings.json"}, {"key", 3}}).ok());  // key not text
  EXPECT_FALSE(store.execute("explode", {{"path", "settings.json"}}).ok());
  EXPECT_FALSE(fs::exists(dir / "x.json"));
  EXPECT_FALSE(StoreService::is_operation("explode"));
  EXPECT_TRUE(StoreService::is_operation("get_store"));
}

TEST(PageFiles, LookupAndContentTypes) {
  static const uint8_t html[] = "<!doctype html>";
  static const uint8_t js[] = "export {}";
  // The sizes leave out the terminating NUL that the string literals add.
  const Asset assets[] = {{"index.html", {html, sizeof html - 1}}, {"assets/index.js", {js, sizeof js - 1}}};
  // The root path stands for index.html. The result points into the array passed in, so it is
  // valid only as long as that array.
  EXPECT_EQ(find_asset(assets, "/"), &assets[0]);
  EXPECT_EQ(find_asset(assets, "/index.html"), &assets[0]);
  EXPECT_EQ(find_asset(assets, "/assets/index.js"), &assets[1]);
  // The path is compared as text and never resolved, so a detour to an existing page finds
  // nothing.
  EXPECT_EQ(find_asset(assets, "/assets/../index.html"), nullptr);
  EXPECT_EQ(find_asset(assets, "/missing.css"), nullptr);
  EXPECT_EQ(mime_type("a/b.js"), "text/javascript; charset=utf-8");
  EXPECT_EQ(mime_type("x.css"), "text/css; charset=utf-8");
  EXPECT_EQ(mime_type("logo.svg"), "image/svg+xml");
  EXPECT_EQ(mime_type("VERSION"), "application/octet-stream");
}

// A recognised override wins over the render node in both directions. With an empty or unknown
// value such as "yes" and no render node the result is off, as with no override.
TEST(Compositing, OnlyWithARenderNodeUnlessOverridden) {
  struct Case {
    std::optional<std::string_view> override_value;
    bool render_node;
    Compositing expected;
  } cases[] = {
      {std::nullopt, true, Compositing::on}, {std::nullopt, false, Compositing::off},
      {"on", false, Compositing::on},        {"off", true, Compositing::off},
      {"", false, Compositing::off},         {"ON", true, Compositing::on},
      {"yes", false, Compositing::off},
  };
  for (auto& c : cases)
    EXPECT_EQ(choose_compositing(c.override_value, c.render_node), c.expected)
        << (c.override_value ? std::string(*c.override_value) : "(unset)") << " render node " << c.render_node;
}

// A missing folder counts as having no render node and raises no error.
TEST(Compositing, ARenderNodeIsARenderDEntryOfTheDriFolder) {
  auto dir = temp_dir();
  EXPECT_FALSE(has_render_node(dir / "missing"));
  EXPECT_FALSE(has_render_node(dir));
  write_file(dir / "card0", "");
  EXPECT_FALSE(has_render_node(dir)) << "a display node alone";
  write_file(dir / "renderD128", "");
  EXPECT_TRUE(has_render_node(dir));
  fs::remove_all(dir);
}

// GTK is kept off GL only when nothing draws through it, and never against a GDK_GL the
// user gave; only what the program set itself is kept from the programs it starts.
TEST(Compositing, GtkIsKeptOffGlOnlyWithoutCompositingAndNeverAgainstTheUser) {
  ::unsetenv("GDK_GL");
  // The environment and the list of variables belong to the whole process, so the order of the
  // three cases matters. The one that fills the list comes last, because the two before it expect
  // the list to be empty.
  keep_gtk_off_gl(Compositing::on);
  EXPECT_EQ(std::getenv("GDK_GL"), nullptr);
  EXPECT_TRUE(variables_set_for_rendering().empty());

  ::setenv("GDK_GL", "always", 1);
  keep_gtk_off_gl(Compositing::off);
  EXPECT_STREQ(std::getenv("GDK_GL"), "always");
  EXPECT_TRUE(variables_set_for_rendering().empty());

  ::unsetenv("GDK_GL");
  keep_gtk_off_gl(Compositing::off);
  EXPECT_STREQ(std::getenv("GDK_GL"), "disable");
  EXPECT_EQ(variables_set_for_rendering(), std::vector<std::string>{"GDK_GL"});
  ::unsetenv("GDK_GL");
}

// A stand-in for the UI thread's queue: posted tasks in order, each a flush's Take or
// other work (an empty Take).
struct UiQueue {
  std::uint64_t posts = 0;
  std::vector<detail::PageEventBatch::Take> tasks;
  // The batch reads the post counter through this lambda, which lets it tell whether something was
  // posted after its own flush. The lambda holds the address of this object, so a UiQueue must not
  // be copied or moved.
  detail::PageEventBatch batch{[this] { return posts; }};

  void emit(std::string script) {
    // The callback is called only when a new flush is needed, not for each event. It returns the
    // counter after the post, the value by which the batch knows its flush is still the last one.
    batch.add(std::move(script), [this](detail::PageEventBatch::Take take) {
      tasks.push_back(std::move(take));
      return ++posts;
    });
  }
  void other_work() {
    tasks.push_back(nullptr);
    ++posts;
  }
  // Runs the queue: the scripts the page is given, with "answer" for other work.
  std::vector<std::string> run() {
    std::vector<std::string> seen;
    // The queue is emptied before it runs, so anything posted meanwhile would wait for the next
    // run. Each Take collects its script only now, which is how later events can still join a
    // flush already posted.
    for (auto& task : std::exchange(tasks, {})) seen.push_back(task ? task() : "answer");
    return seen;
  }
};

TEST(PageEventBatch, EventsInARowTravelAsOneScriptAndOtherWorkKeepsItsPlace) {
  UiQueue ui;
  ui.emit("a()");
  ui.emit("b()");
  ui.emit("c()");
  ui.other_work();
  ui.emit("d()");
  // The first three events share the flush that brought the counter to 1. The other work raises it
  // to 2, so d() needs a flush of its own; joining the first would bring it to the page ahead of
  // the answer.
  EXPECT_EQ(ui.run(), (std::vector<std::string>{"a();\nb();\nc()", "answer", "d()"}));

  // Once its flush ran, a batch takes no more events.
  ui.emit("e()");
  // When e() was added the counter still stood at 3, the value of d()'s flush, so the counter
  // alone cannot show that this flush has run. Joining the spent batch would lose the event.
  EXPECT_EQ(ui.run(), (std::vector<std::string>{"e()"}));
  ui.emit("f()");
  ui.emit("g()");
  EXPECT_EQ(ui.run(), (std::vector<std::string>{"f();\ng()"}));
}

TEST(PageEventBatch, ABatchIsBoundedInSizeAndNoScriptIsLost) {
  UiQueue ui;
  // Two of these and the two-byte join come to two bytes under the limit for an even limit, and a
  // third would pass it. Five events therefore travel as two, two and one.
  const std::string big(detail::PageEventBatch::kMaxScriptBytes / 2 - 2, 'x');  // two to a batch
  for (int i = 0; i < 5; ++i) ui.emit(big);
  const auto seen = ui.run();
  ASSERT_EQ(seen.size(), 3u);
  std::size_t bytes = 0;
  for (const auto& s : seen) {
    EXPECT_LE(s.size(), detail::PageEventBatch::kMaxScriptBytes);
    bytes += s.size();
  }
  EXPECT_EQ(bytes, 5 * big.size() + 2 * 2);  // two joins of ";\n"
}

}  // namespace
}  // namespace corvane::shell

namespace corvane::shell::detail {
namespace {

// A payload goes into its script up to a bound; a bigger one is parked, its script names
// it, and it is there for as many fetches as the pages it was handed to, then let go.
TEST(PageCall, BigPayloadsAreParkedForEachPageThenLetGo) {
  ParkedPayloads parked;
  // With its two quotes this payload is exactly at the bound, which still goes inline. The one
  // below is two bytes over and gets parked.
  const std::string small(ParkedPayloads::kMaxInlineBytes - 2, 'x');
  EXPECT_EQ(page_call_script(parked, "f(1,", "g(1,", '"' + small + '"', 1), "f(1,\"" + small + "\")");
  EXPECT_EQ(parked.count(), 0u);

  const std::string big = '"' + std::string(ParkedPayloads::kMaxInlineBytes, 'y') + '"';
  const std::string script = page_call_script(parked, "f(2,", "g(2,", big, 2);
  ASSERT_TRUE(script.starts_with("g(2,")) << script.substr(0, 40);
  ASSERT_LT(script.size(), 32u) << "the script holds the payload";
  // The script is the four characters "g(2,", the number and a closing bracket, so "g(2,7)" would
  // give 7. Even a 64-bit number of 20 digits keeps it to 25 characters, under the 32 checked
  // above.
  const std::uint64_t number = std::stoull(script.substr(4, script.size() - 5));
  EXPECT_EQ(parked.count(), 1u);
  // The payload was handed to two pages, so two fetches succeed and the second one frees it.
  for (int page = 0; page < 2; ++page) {
    auto json = parked.fetch(number);
    ASSERT_NE(json, nullptr) << "fetch " << page;
    EXPECT_EQ(*json, big);
  }
  EXPECT_EQ(parked.fetch(number), nullptr) << "a third fetch";
  EXPECT_EQ(parked.count(), 0u);

  // Payloads the pages never fetched go with the pages.
  const std::string other = page_call_script(parked, "f(3,", "g(3,", big, 1);
  EXPECT_NE(other, script) << "each payload has its own number";
  EXPECT_EQ(parked.count(), 1u);
  // A page that goes away never fetches its share, so without this call the payload would stay
  // parked. Its number finds nothing afterwards.
  parked.drop_all();
  EXPECT_EQ(parked.count(), 0u);
  EXPECT_EQ(parked.fetch(std::stoull(other.substr(4, other.size() - 5))), nullptr);
}

}  // namespace
}  // namespace corvane::shell::detail
