// The file-transfer commands as the page calls them, through the dispatcher, against a
// real OpenSSH server: sftp_open takes its id from the counter shared with terminals
// (a failed open takes none), the session's events reach the page stamped with its
// id, requests queued before sftp_close are still served, and the local panel's
// commands answer directly.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>

#include <sys/stat.h>

#include "answer.hpp"
#include "dispatch.hpp"
#include "served_host.hpp"
#include "runtime/runtime.hpp"
#include "state.hpp"
#include "support.hpp"
#include "support/keys.hpp"
#include "support/ports.hpp"
#include "support/process_fds.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

namespace corvane::gui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A guard against hanging, not a measured time.
constexpr auto kGiveUp = 60s;

using testing::Answer;
using testing::answer_responder;

class SftpCommandsTest : public ::testing::Test, protected testing::ServedHost {
 protected:
  SftpCommandsTest() : ServedHost("corvane-gui-sftp") {}

  Answer call(std::string_view name, const std::string& args_json) {
    auto [reply, future] = answer_responder();
    CommandContext context{fx.app(), runtime.executor(), nullptr, nullptr};
    auto args = parse_page_json(args_json);
    EXPECT_TRUE(args.ok()) << args_json;
    EXPECT_TRUE(dispatch(context, name, *args, reply)) << name;
    EXPECT_EQ(future.wait_for(kGiveUp), std::future_status::ready) << name;
    return future.get();
  }

  Answer sftp_open(const std::string& host) { return call("sftp_open", fmt::format(R"({{"hostName":"{}"}})", host)); }

  // Waits until the page has seen the event.
  bool saw(const std::string& name, const std::string& payload) {
    return support::eventually(
        [&] {
          for (const auto& e : fx.recorder->events())
            if (e.first == name && e.second == payload) return true;
          return false;
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(kGiveUp));
  }

  std::size_t count(const std::string& name) {
    std::size_t n = 0;
    for (const auto& e : fx.recorder->events()) n += e.first == name;
    return n;
  }

  testing::Fixture fx;
  rt::Runtime runtime{4};  // destroyed first: no task outlives what it uses
};

TEST_F(SftpCommandsTest, SessionIdsComeFromTheTerminalCounterAndFailuresTakeNone) {
  Host unreachable = served_host("gone");
  support::ClosedPort closed;
  unreachable.port = closed.port();
  fx.state->set_hosts({served_host("fixture"), unreachable});

  auto unknown = sftp_open("nope");
  EXPECT_FALSE(unknown.ok);
  EXPECT_EQ(unknown.json, R"({"message":"unknown host 'nope'"})");
  auto failed = sftp_open("gone");
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json, R"({"message":"SFTP SSH connect"})");

  auto first = sftp_open("fixture");
  ASSERT_TRUE(first.ok) << first.json;
  EXPECT_EQ(first.json, "1");
  EXPECT_TRUE(saw("sftp-connected", R"({"sessionId":1,"hostName":"fixture"})"));
  // A terminal takes the next id from the same counter.
  EXPECT_EQ(fx.state->sessions.lock()->take_id(), 2u);
  auto second = sftp_open("fixture");
  ASSERT_TRUE(second.ok) << second.json;
  EXPECT_EQ(second.json, "3");
  EXPECT_TRUE(saw("sftp-connected", R"({"sessionId":3,"hostName":"fixture"})"));
  EXPECT_EQ(fx.state->sftp.lock()->size(), 2u);
  EXPECT_TRUE(fx.state->sessions.lock()->by_public.empty());
}

TEST_F(SftpCommandsTest, EventsCarryTheSessionIdAndQueuedRequestsOutliveTheClose) {
  fx.state->set_hosts({served_host("fixture")});
  fs::path tree = dir.path() / "tree";
  fs::create_directories(tree);
  {
    std::ofstream(tree / "file.txt") << "preview me";
  }
  ASSERT_EQ(sftp_open("fixture").json, "1");
  const std::string t = tree.string();

  EXPECT_TRUE(call("sftp_list", fmt::format(R"({{"sessionId":1,"path":"{}"}})", t)).ok);
  EXPECT_TRUE(saw("sftp-dir-listed",
                  fmt::format(R"({{"sessionId":1,"path":"{0}","entries":[{{"name":"..","path":"{1}","size":0,"isDir":true}},)"
                              R"({{"name":"file.txt","path":"{0}/file.txt","size":10,"isDir":false}}]}})",
                              t, dir.path().string())));

  // Queued, then closed at once: each is still carried out with its event.
  EXPECT_TRUE(call("sftp_download", fmt::format(R"({{"sessionId":1,"local":"{0}/copy.txt","remote":"{0}/file.txt"}})", t)).ok);
  EXPECT_TRUE(call("sftp_mkdir", fmt::format(R"({{"sessionId":1,"path":"{}/made"}})", t)).ok);
  EXPECT_TRUE(call("sftp_preview", fmt::format(R"({{"sessionId":1,"path":"{}/file.txt"}})", t)).ok);
  EXPECT_TRUE(call("sftp_close", R"({"sessionId":1})").ok);
  EXPECT_TRUE(fx.state->sftp.lock()->empty());
  EXPECT_TRUE(fx.state->transfer_owner.lock()->empty());

  EXPECT_TRUE(saw("file-preview", fmt::format(R"({{"sessionId":1,"path":"{}/file.txt","content":"preview me"}})", t)));
  EXPECT_TRUE(saw("transfer-progress", R"({"sessionId":1,"transferId":1,"done":10,"total":10})"));
  EXPECT_EQ(count("sftp-op-done"), 2u);
  EXPECT_TRUE(saw("sftp-op-done", R"({"sessionId":1,"ok":true})"));
  EXPECT_TRUE(fs::is_directory(tree / "made"));
  EXPECT_EQ(support::read_text(tree / "copy.txt"), "preview me");

  // A request for the closed session is answered all the same.
  EXPECT_EQ(call("sftp_mkdir", fmt::format(R"({{"sessionId":1,"path":"{}/late"}})", t)).json, "null");
}

TEST_F(SftpCommandsTest, TheLocalPanelAnswersDirectly) {
  fs::path local = dir.path() / "local";
  fs::create_directories(local / "sub");
  {
    std::ofstream(local / "B.txt") << "bee";
  }
  struct stat st {};
  ASSERT_EQ(::lstat((local / "sub").c_str(), &st), 0);
  const auto sub_size = st.st_size;  // a directory's own size, as the file system reports it
  auto listed = call("list_local_dir", fmt::format(R"({{"path":"{}"}})", local.string()));
  ASSERT_TRUE(listed.ok) << listed.json;
  EXPECT_EQ(listed.json, fmt::format(R"([{{"name":"..","path":"{0}","size":0,"isDir":true}},)"
                                     R"({{"name":"sub","path":"{1}/sub","size":{2},"isDir":true}},)"
                                     R"({{"name":"B.txt","path":"{1}/B.txt","size":3,"isDir":false}}])",
                                     dir.path().string(), local.string(), sub_size));
  auto missing = call("list_local_dir", R"({"path":"/no/such/dir"})");
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.json, R"({"message":"read local dir '/no/such/dir'"})");

  auto preview = call("preview_local_file", fmt::format(R"({{"path":"{}/B.txt"}})", local.string()));
  EXPECT_TRUE(preview.ok);
  EXPECT_EQ(preview.json, R"("bee")");
  auto folder = call("preview_local_file", fmt::format(R"({{"path":"{}"}})", local.string()));
  EXPECT_FALSE(folder.ok);
  EXPECT_EQ(folder.json, R"({"message":"open local file for preview"})");
}

}  // namespace
}  // namespace corvane::gui
