/*
 * Checks how manually entered hosts and hosts imported from the ssh config become one list.
 * merge_hosts is tested first on plain vectors, then load_all_hosts on files written into the
 * folders that SettingsEnv supplies. The file tests hold the two sources to different rules:
 * trouble with hosts.toml fails the whole load, while trouble with the ssh config only takes the
 * imported hosts out of the result.
 */
#include "config/merged_hosts.hpp"
#include "config/temp_env.hpp"
#include "platform/files.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include <functional>

namespace corvane {
namespace {

using testing::SettingsEnv;
using testing::write_file;

// The hostname is the same for every host made here, so it cannot influence which record a merge
// keeps.
Host make(std::string name, HostSource source, std::optional<std::string> original = std::nullopt) {
  Host h;
  h.name = std::move(name);
  h.hostname = "h";
  h.source = source;
  h.original_ssh_host = std::move(original);
  return h;
}

// Keeps order and duplicates, so comparing the result checks position and number as well as names.
std::vector<std::string> names(const std::vector<Host>& hosts) {
  std::vector<std::string> out;
  for (const Host& h : hosts) out.push_back(h.name);
  return out;
}

TEST(MergeHosts, ManualHostsShadowImportedOnes) {
  struct Case {
    std::vector<Host> manual, imported;
    std::vector<std::string> want;
  };
  const auto M = HostSource::manual;
  const auto S = HostSource::ssh_config;
  // An import is dropped when its name equals a manual name or a manual original_ssh_host. In the
  // third row the manual "my-web" carries "web", so the import "web" goes although no manual host
  // has that name. The last row shows that an empty original_ssh_host counts as a value: it
  // matches the import with the empty name.
  const Case cases[] = {
      {{}, {}, {}},
      {{make("web", M)}, {make("web", S), make("db", S)}, {"web", "db"}},
      {{make("my-web", M, "web")}, {make("web", S)}, {"my-web"}},  // replaced through original_ssh_host
      {{make("Web", M)}, {make("web", S)}, {"Web", "web"}},        // case matters
      {{}, {make("dup", S), make("dup", S)}, {"dup", "dup"}},      // imported duplicates stay
      {{make("z", M), make("z", M)}, {make("a", S)}, {"z", "z", "a"}},  // manual first, whatever the names
      {{make("x", M, "")}, {make("", S)}, {"x"}},
  };
  for (const auto& c : cases) {
    auto merged = merge_hosts(c.manual, c.imported);
    EXPECT_EQ(names(merged), c.want);
  }
  // Both records are named "web", so comparing names cannot tell which one was kept; the source
  // can.
  auto merged = merge_hosts({make("web", M)}, {make("web", S)});
  EXPECT_EQ(merged.at(0).source, HostSource::manual);  // the manual record itself
}

class LoadAllHosts : public ::testing::Test {
 protected:
  // An imported host without a User line takes its user from USER, so a fixed value keeps the
  // tests independent of the account running them.
  LoadAllHosts() { env.env().set("USER", "tester"); }
  void manual(std::string_view text) { write_file(env.settings() / "hosts.toml", text); }
  void ssh_config(std::string_view text) { write_file(env.home() / ".ssh" / "config", text); }
  SettingsEnv env;
};

TEST_F(LoadAllHosts, NoFilesGiveAnEmptyList) {
  auto hosts = load_all_hosts();
  ASSERT_TRUE(hosts.ok());
  EXPECT_TRUE(hosts->empty());
}

TEST_F(LoadAllHosts, ManualHostsFirstThenSurvivingImports) {
  manual("[[hosts]]\nname = \"merge-web\"\nhostname = \"10.0.0.9\"\n\n"
         "[[hosts]]\nname = \"merge-mine\"\nhostname = \"m\"\noriginal_ssh_host = \"merge-old\"\n");
  write_file(env.home() / ".ssh" / "more.conf", "Host merge-included\n");
  // The imports are merge-z, merge-web, merge-old and merge-included. merge-web goes by its name
  // and merge-old through original_ssh_host of merge-mine, which leaves merge-z and merge-included
  // behind the two manual hosts.
  ssh_config("Host merge-z\nHost merge-web\nHostName elsewhere\nHost merge-old\nInclude more.conf\n");
  auto hosts = load_all_hosts();
  ASSERT_TRUE(hosts.ok()) << fmt::format("{:#}", hosts.error());
  EXPECT_EQ(names(*hosts), (std::vector<std::string>{"merge-web", "merge-mine", "merge-z", "merge-included"}));
  EXPECT_EQ(hosts->at(0).hostname, "10.0.0.9");
  EXPECT_EQ(hosts->at(2).source, HostSource::ssh_config);
}

TEST_F(LoadAllHosts, BrokenHostsFileFailsEvenWithAGoodSshConfig) {
  // The entry has no name, which makes the file a parse error.
  manual("[[hosts]]\nhostname = \"h\"\n");
  ssh_config("Host merge-fine\n");
  auto hosts = load_all_hosts();
  ASSERT_FALSE(hosts.ok());
  EXPECT_EQ(hosts.error().message(), "Failed to parse " + (env.settings() / "hosts.toml").string());
}

TEST_F(LoadAllHosts, UnusableSshConfigOnlyDropsTheImports) {
  manual("[[hosts]]\nname = \"merge-only\"\nhostname = \"h\"\n");
  // The order matters: the second pass removes the file of the first and puts a folder at the same
  // path, where a file could no longer be written.
  for (bool latin1 : {true, false}) {
    if (latin1) {
      ssh_config("Host caf\xE9\n");  // not UTF-8
    } else {
      std::filesystem::remove(env.home() / ".ssh" / "config");
      std::filesystem::create_directories(env.home() / ".ssh" / "config");  // a folder
    }
    auto hosts = load_all_hosts();
    ASSERT_TRUE(hosts.ok());
    EXPECT_EQ(names(*hosts), (std::vector<std::string>{"merge-only"}));
  }
}

// Files that are no regular files, or far too large, are read errors; nothing waits on
// them or reads them without end.
TEST_F(LoadAllHosts, SshConfigThatIsNoRegularFileOnlyDropsTheImports) {
  manual("[[hosts]]\nname = \"merge-only\"\nhostname = \"h\"\n");
  const auto config = env.home() / ".ssh" / "config";
  // A failed ASSERT inside a maker leaves only that lambda; the loop below still goes on.
  const std::function<void()> makers[] = {
      [&] { ASSERT_EQ(::mkfifo(config.c_str(), 0600), 0); },  // would wait for a writer
      [&] { std::filesystem::create_symlink("/dev/zero", config); },
      [&] { std::filesystem::create_symlink("/dev/urandom", config); },
      [&] {
        // The file starts with a good host, so a reader that stopped at the limit instead of
        // refusing the file would show merge-big.
        write_file(config, "Host merge-big\n");
        std::filesystem::resize_file(config, platform::kMaxReadSize + 1);
      },
  };
  for (const auto& make : makers) {
    std::filesystem::create_directories(config.parent_path());
    // Clears what the previous maker left, since mkfifo and create_symlink fail on an existing
    // path. For a symlink this removes the link, not the device it points to.
    std::filesystem::remove(config);
    make();
    auto hosts = load_all_hosts();
    ASSERT_TRUE(hosts.ok());
    EXPECT_EQ(names(*hosts), (std::vector<std::string>{"merge-only"}));
  }
}

TEST_F(LoadAllHosts, HostsFileThatIsNoRegularFileIsAReadError) {
  const auto file = env.settings() / "hosts.toml";
  struct Case {
    std::function<void()> make;
    std::string cause;
  };
  const Case cases[] = {
      {[&] { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, "not a regular file"},
      {[&] { std::filesystem::create_symlink("/dev/zero", file); }, "not a regular file"},
      {[&] { std::filesystem::create_symlink("/dev/urandom", file); }, "not a regular file"},
      {[&] {
         // The text alone would load as an empty list; one byte over the limit is what makes it
         // fail.
         write_file(file, "hosts = []\n");
         std::filesystem::resize_file(file, platform::kMaxReadSize + 1);
       },
       "file is larger than 16 MiB"},
  };
  ssh_config("Host merge-fine\n");
  for (const auto& c : cases) {
    std::filesystem::create_directories(env.settings());
    std::filesystem::remove(file);
    c.make();
    auto hosts = load_all_hosts();
    ASSERT_FALSE(hosts.ok()) << c.cause;
    EXPECT_EQ(fmt::format("{:#}", hosts.error()), "Failed to read " + file.string() + ": " + c.cause);
  }
}

}  // namespace
}  // namespace corvane
