// A real OpenSSH sshd on 127.0.0.1 for tests: its own folder with config, host keys,
// authorized keys and pid file; as many instances as a test needs (jump chains).
//
//   auto client = support::make_key_pair(dir.path(), "client");
//   support::Sshd server({.authorized_keys = {client.public_line}});
//   Host h = server.host("target");          // name "target", 127.0.0.1, server.port(), user root
//   h.identity_file = client.private_key;
//   support::trust(server, home);            // optional: pre-seed ~/.ssh/known_hosts
//
// Login users: "root" (key login through the fixture's authorized_keys file) and the
// test user `kTestUser` with password `kTestPassword` (also accepts the authorized
// keys). sshd runs inside `unshare --mount` with private copies of /etc/passwd, shadow
// and group (holding the test user) bind-mounted over the system's, and a tmpfs on
// /run, so nothing of the machine changes. Needs root.
//
// The fixture is the parent of the server: the destructor (or stop()) kills and reaps
// it. The constructor returns once sshd reports that it listens (no polling); a port
// taken by someone else in between makes it retry with another port.
#pragma once

#include "config/host.hpp"
#include "support/temp_dir.hpp"

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace corvane::support {

inline constexpr const char* kTestUser = "corvanetest";
inline constexpr const char* kTestPassword = "corvane-test-password";

// Managed-host behaviours for key setup (SshdOptions::system_config):
// a stand-in "sudo" (for `stand_ins`) that always asks for a password: "-n" fails as
// the real one does, anything else goes to the real sudo;
inline constexpr const char* kSudoNeedsPassword =
    "#!/bin/sh\n"
    "for a in \"$@\"; do [ \"$a\" = -n ] && { echo 'sudo: a password is required' >&2; exit 1; }; done\n"
    "exec /usr/bin/sudo \"$@\"\n";
// reload lines (for `before_reload`) after which the server looks for keys where there
// are none while password login is off, until a rollback has put it back on.
inline constexpr const char* kKeyLoginBreaksOnReload =
    "grep -q '^PasswordAuthentication no' /etc/ssh/sshd_config && "
    "sed -i '1i AuthorizedKeysFile /nonexistent/keys' /etc/ssh/sshd_config";

struct SshdOptions {
  // Lines of the authorized_keys file shared by root and the test user.
  std::vector<std::string> authorized_keys;
  // Host key types ("ed25519", "ecdsa", "rsa"). Shared per test process unless
  // `fresh_host_keys` asks for keys of this instance only.
  std::vector<std::string> host_key_types{"ed25519"};
  bool fresh_host_keys = false;
  // Further sshd_config lines (e.g. "AllowTcpForwarding no", "MaxStartups 200").
  std::vector<std::string> extra_config;
  // The command behind the "sftp" subsystem (a scripted server for odd behaviour).
  std::string sftp_subsystem = "internal-sftp";

  // Runs the server the way a managed host looks to key setup: inside the server's
  // mount namespace /etc/ssh is the fixture's folder `etc_ssh_dir()` (its sshd_config,
  // which starts with "Include /etc/ssh/sshd_config.d/*.conf", is the server's own
  // configuration; sshd_config.d holds one drop-in that allows password login); root
  // logs in with kTestPassword or a key of ~/.ssh/authorized_keys in the fixture's
  // home; a private /usr/local/sbin (first in root's and sudo's search path) holds
  // stand-ins for systemctl and service whose "reload" sends SIGHUP to this server and
  // returns once it listens again. The machine's own /etc/ssh and services are never
  // touched.
  bool system_config = false;
  // Shell lines the reload stand-in runs before it signals the server (system_config).
  std::string before_reload;
  // Further programs of the private /usr/local/sbin: name and script text (system_config).
  std::vector<std::pair<std::string, std::string>> stand_ins;
  // system_config: "Port" lives in the drop-in sshd_config.d/50-test.conf instead of
  // sshd_config itself (ListenAddress 127.0.0.1 stays there).
  bool port_in_drop_in = false;
  // A script to use as root's login shell instead of /bin/sh (it is run with the
  // arguments sshd gives a shell, e.g. "-c COMMAND").
  std::string root_shell;
};

class Sshd {
 public:
  explicit Sshd(SshdOptions options = {});
  Sshd(const Sshd&) = delete;
  Sshd& operator=(const Sshd&) = delete;
  ~Sshd();

  std::uint16_t port() const { return port_; }
  const std::filesystem::path& dir() const { return dir_.path(); }
  // A host record for this server: `name`, hostname 127.0.0.1, its port, user root.
  Host host(const std::string& name) const;
  // The public host key lines ("type base64") this server presents, one per type.
  const std::vector<std::string>& host_key_lines() const { return host_key_lines_; }
  // system_config: the folder mounted as /etc/ssh, and root's home folder.
  std::filesystem::path etc_ssh_dir() const { return dir_.path() / "etc-ssh"; }
  std::filesystem::path home_dir() const { return dir_.path() / "home"; }
  // What sshd wrote to its standard error so far (for diagnostics).
  std::string log() const;
  // Waits until the log contains `text` (true) or `limit` has passed (false).
  bool wait_for_log(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
  // Makes the server re-read its configuration (SIGHUP), as a service manager's reload
  // does, and waits until it listens on its port again (true) or `limit` has passed.
  bool reload(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // The server's session processes: every sshd process below the listener (one per
  // connection, and the privilege-separated children of a login that has them).
  std::vector<pid_t> session_processes() const;
  // Sends `signal` to each of them; returns how many took it. SIGKILL drops their
  // connections at once, as a crashed server does; SIGSTOP leaves them open but
  // silent, as a lost network does (the kernel still takes what the client sends, and
  // nothing comes back); the destructor's stop() ends stopped ones too.
  std::size_t signal_sessions(int signal) const;
  // Kills and reaps the server (idempotent). Connections to it break.
  void stop();
  bool running() const { return pid_ > 0; }

 private:
  bool try_start(std::uint16_t port);
  void write_reload_stand_ins(std::uint16_t port);

  SshdOptions options_;
  TempDir dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  struct Log {
    std::mutex mutex;
    std::condition_variable grew;
    std::string text;
  };
  std::shared_ptr<Log> log_ = std::make_shared<Log>();
  std::vector<std::string> host_key_lines_;
};

// A host record for a server of the tests: `name`, hostname 127.0.0.1, `port`, user root.
Host loopback_host(const std::string& name, std::uint16_t port);

// Appends "[127.0.0.1]:port key" lines for every host key of `server` to
// `home_ssh_dir/known_hosts`.
void trust(const Sshd& server, const std::filesystem::path& home_ssh_dir);

}  // namespace corvane::support
