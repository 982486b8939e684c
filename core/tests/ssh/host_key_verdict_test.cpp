// The host-key check against real OpenSSH servers, with the OpenSSH client's verdict on
// the same known-hosts file beside ours. The client runs with strict checking, so for a
// host it has never seen it refuses where we learn the key on first use; everywhere
// else the two agree.
#include "ssh_fixture.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <spawn.h>
#include <sys/wait.h>
#include <fcntl.h>

#include <map>
#include <string>
#include <vector>

namespace corvane::testing {
namespace {

namespace fs = std::filesystem;

// Runs a program with its standard output and error going to `output`; its exit status
// (-1 when it could not run or was killed).
int run_capturing(const std::vector<std::string>& argv, const fs::path& output) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Verdict {
  bool accepted = false;
  bool file_changed = false;
};

struct Case {
  const char* name;
  std::vector<std::string> server_key_types;
  // The known-hosts file. {host} is the lookup name of the server; {ed25519}, {ecdsa} and
  // {rsa} are its own keys as "type base64"; {other_ed25519} and {other_ecdsa} keys it
  // does not hold; a "_tabbed" suffix separates type and key with a tab.
  const char* file;
  Verdict ours;
  bool openssh_accepts;
};

const std::vector<Case> kCases = {
    {"a key revoked for the host", {"ed25519"}, "@revoked {host} {ed25519}\n", {false, false}, false},
    {"a revoked key that is also trusted", {"ed25519"}, "{host} {ed25519}\n@revoked {host} {ed25519}\n",
     {false, false}, false},
    {"a key revoked for every host", {"ed25519"}, "{host} {ed25519}\n@revoked * {ed25519}\n", {false, false}, false},
    {"the key is revoked for another host only", {"ed25519"},
     "@revoked [127.0.0.1]:1 {ed25519}\n{host} {ed25519}\n", {true, false}, true},
    {"another key is revoked for the host", {"ed25519"}, "@revoked {host} {other_ed25519}\n{host} {ed25519}\n",
     {true, false}, true},
    {"ECDSA on file, the server also has Ed25519", {"ed25519", "ecdsa"}, "{host} {ecdsa}\n", {true, false}, true},
    {"RSA on file, the server also has Ed25519", {"ed25519", "rsa"}, "{host} {rsa}\n", {true, false}, true},
    {"another ECDSA key on file, the server has Ed25519 only", {"ed25519"}, "{host} {other_ecdsa}\n",
     {false, false}, false},
    {"fields separated by tabs", {"ed25519"}, "{host}\t{ed25519_tabbed}\n", {true, false}, true},
    {"runs of blanks and tabs around a changed key", {"ed25519"}, " \t{host} \t {other_ed25519_tabbed}\t note\n",
     {false, false}, false},
    {"a certificate authority line only", {"ed25519"}, "@cert-authority {host} {ed25519}\n", {true, true}, false},
    {"a host seen for the first time", {"ed25519"}, "", {true, true}, false},
};

class HostKeyVerdictTest : public SshTest {
 protected:
  // One server per set of host key types.
  support::Sshd& server_with(const std::vector<std::string>& types) {
    auto key = fmt::format("{}", fmt::join(types, ","));
    auto& slot = servers[key];
    if (!slot) {
      support::SshdOptions options;
      options.host_key_types = types;
      slot = start_server(options);
    }
    return *slot;
  }

  // "type base64" of the server's key of the given ssh-keygen type.
  static std::string line_of(const support::Sshd& server, const std::string& type) {
    const std::map<std::string, std::string> words = {
        {"ed25519", "ssh-ed25519 "}, {"ecdsa", "ecdsa-sha2-"}, {"rsa", "ssh-rsa "}};
    for (const auto& line : server.host_key_lines()) {
      if (line.starts_with(words.at(type))) return line;
    }
    return "ssh-ed25519 AAAA-not-held-by-this-server";
  }

  static std::string tabbed(std::string line) {
    line[line.find(' ')] = '\t';
    return line;
  }

  std::string file_for(const Case& c, const support::Sshd& server) {
    return fmt::format(fmt::runtime(c.file), fmt::arg("host", fmt::format("[127.0.0.1]:{}", server.port())),
                       fmt::arg("ed25519", line_of(server, "ed25519")), fmt::arg("ecdsa", line_of(server, "ecdsa")),
                       fmt::arg("rsa", line_of(server, "rsa")),
                       fmt::arg("ed25519_tabbed", tabbed(line_of(server, "ed25519"))),
                       fmt::arg("other_ed25519", other_ed25519), fmt::arg("other_ecdsa", other_ecdsa),
                       fmt::arg("other_ed25519_tabbed", tabbed(other_ed25519)));
  }

  // The OpenSSH client's verdict on `known` (it never writes to it).
  bool openssh_accepts(const support::Sshd& server, const fs::path& known, std::string& output) {
    const fs::path out = dir / "ssh-output";
    int status = run_capturing({"timeout", "30", "ssh", "-F", "/dev/null", "-o", "StrictHostKeyChecking=yes", "-o",
                                "BatchMode=yes", "-o", "UserKnownHostsFile=" + known.string(), "-o",
                                "GlobalKnownHostsFile=/dev/null", "-o", "UpdateHostKeys=no", "-o", "CheckHostIP=no",
                                "-o", "IdentitiesOnly=yes", "-o", "IdentityAgent=none", "-o", "ConnectTimeout=10",
                                "-i", client_key.private_key.string(), "-p", std::to_string(server.port()),
                                "root@127.0.0.1", "true"},
                               out);
    output = support::read_text(out);
    return status == 0;
  }

  std::string pub_fields(const support::KeyPair& kp) { return kp.public_line.substr(0, kp.public_line.rfind(' ')); }

  std::map<std::string, std::unique_ptr<support::Sshd>> servers;
  std::string other_ed25519 = pub_fields(support::make_key_pair(dir.path(), "other_ed25519"));
  std::string other_ecdsa = pub_fields(support::make_key_pair(dir.path(), "other_ecdsa", "ecdsa"));
};

TEST_F(HostKeyVerdictTest, OursBesideTheOpenSshClientsOnTheSameFile) {
  const fs::path known = home.ssh_dir() / "known_hosts";
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto& server = server_with(c.server_key_types);
    const std::string text = file_for(c, server);
    support::write_text(known, text);

    std::string ssh_output;
    EXPECT_EQ(openssh_accepts(server, known, ssh_output), c.openssh_accepts) << ssh_output;
    if (!c.openssh_accepts) EXPECT_NE(ssh_output.find("Host key verification failed."), std::string::npos) << ssh_output;
    ASSERT_EQ(support::read_text(known), text);

    auto session = connect(host_for(server, "t"));
    Verdict ours{session.ok(), support::read_text(known) != text};
    EXPECT_EQ(ours.accepted, c.ours.accepted) << (session.ok() ? "" : fmt::format("{:#}", session.error()));
    if (!session.ok()) EXPECT_EQ(session.error().message(), "SSH connection failed: Unknown server key");
    EXPECT_EQ(ours.file_changed, c.ours.file_changed) << support::read_text(known);
  }
}

}  // namespace
}  // namespace corvane::testing
