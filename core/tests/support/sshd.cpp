/*
 * Runs a real sshd in a private mount namespace and controls it through signals, its log pipe and
 * /proc. The constructor fills a temporary folder with keys, account files and a start script,
 * then calls try_start with fresh ports until one server listens. A detached thread then feeds the
 * server's output into a log object it shares with the fixture. Reloads are recognised by a new
 * inode of the listening socket. Stopping ends the listener first and then the session processes
 * it leaves behind; a process-wide set of listener pids keeps that clean-up away from servers
 * still in use.
 */
#include "support/sshd.hpp"

#include "support/keys.hpp"
#include "support/ports.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>
#include <stdexcept>

extern char** environ;

namespace corvane::support {

namespace fs = std::filesystem;

namespace {

// SHA-512 crypt of kTestPassword.
constexpr const char* kTestPasswordHash =
    "$6$corvanetestsalt$S8Tp65IKbSMogrr6bwJDqk87OtW4nNAX8RN6cvfO/ScMnTnxVYTyP.rO7F75fCx4L3rIvWYqn0CamPtq8e4ew.";

// Host keys shared by the servers of one test process (made once).
const fs::path& shared_host_key_dir(const std::vector<std::string>& types) {
  static std::mutex m;
  static TempDir dir("corvane-hostkeys");
  // Held across the check and the key creation, so two servers constructed at once do not both
  // make the same key file.
  std::lock_guard lock(m);
  for (const auto& t : types) {
    if (!fs::exists(dir / ("ssh_host_" + t + "_key"))) make_key_pair(dir.path(), "ssh_host_" + t + "_key", t);
  }
  return dir.path();
}

// Cuts the trailing comment off a public key line: "ssh-ed25519 AAAA me@box" becomes "ssh-ed25519
// AAAA". A line with fewer than two spaces comes back whole.
std::string first_two_fields(const std::string& line) {
  auto a = line.find(' ');
  if (a == std::string::npos) return line;
  auto b = line.find(' ', a + 1);
  return b == std::string::npos ? line : line.substr(0, b);
}

// The command name and parent of process `pid` from /proc/<pid>/stat; false when it is gone.
bool read_process(const fs::path& proc_dir, std::string& comm, int& ppid) {
  std::string stat = read_text(proc_dir / "stat");
  // The command name may itself hold parentheses, so it runs from the first "(" to the last ")":
  // "12 (a) b) S 1" gives the name "a) b" and the parent 1.
  auto close = stat.rfind(')');
  auto open = stat.find('(');
  if (close == std::string::npos || open == std::string::npos) return false;
  comm = stat.substr(open + 1, close - open - 1);
  char state = 0;
  return std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &ppid) == 2;
}

// Every process of /proc by pid, with its command name and parent.
struct ProcessEntry {
  pid_t pid = 0;
  pid_t ppid = 0;
  std::string comm;
};
std::vector<ProcessEntry> list_processes() {
  std::vector<ProcessEntry> all;
  for (const auto& entry : fs::directory_iterator("/proc")) {
    auto name = entry.path().filename().string();
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    ProcessEntry e;
    int ppid = 0;
    // A process may end between the directory listing and this read; it is left out.
    if (!read_process(entry.path(), e.comm, ppid)) continue;
    e.pid = static_cast<pid_t>(std::stoi(name));
    e.ppid = static_cast<pid_t>(ppid);
    all.push_back(std::move(e));
  }
  return all;
}

// The listeners of the servers that run in this process: children of ours as well,
// which the reaping below must leave alone.
std::mutex listeners_mutex;
std::set<pid_t> live_listeners;

// Session processes of an sshd outlive a killed listener. This process is their
// subreaper (see Sshd::Sshd), so they become our children: end and reap them.
void reap_orphaned_sessions() {
  const pid_t self = ::getpid();
  // Killing a session process can orphan its own children, which then become ours and show up only
  // in the next listing; hence more than one round.
  for (int round = 0; round < 3; ++round) {
    std::vector<pid_t> mine;
    {
      std::lock_guard lock(listeners_mutex);
      for (const auto& p : list_processes()) {
        if (p.ppid == self && p.comm == "sshd" && !live_listeners.contains(p.pid)) mine.push_back(p.pid);
      }
    }
    if (mine.empty()) return;
    for (pid_t p : mine) ::kill(p, SIGKILL);
    // Without the wait the killed processes would stay as zombies, and the next round would find
    // them again.
    for (pid_t p : mine) ::waitpid(p, nullptr, 0);
  }
}

}  // namespace

// Everything that does not depend on the port is prepared here once; try_start writes the
// configuration anew for each port it tries.
Sshd::Sshd(SshdOptions options) : options_(std::move(options)), dir_("corvane-sshd") {
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  const auto& d = dir_.path();
  // Host keys.
  fs::path key_dir = options_.fresh_host_keys ? d : shared_host_key_dir(options_.host_key_types);
  for (const auto& t : options_.host_key_types) {
    auto name = "ssh_host_" + t + "_key";
    if (options_.fresh_host_keys) make_key_pair(d, name, t);
    // Kept without the comment field, in the form that trust() puts behind the host name in
    // known_hosts.
    host_key_lines_.push_back(first_two_fields(read_text(key_dir / (name + ".pub"))));
  }
  // Authorized keys.
  std::string keys;
  for (const auto& k : options_.authorized_keys) keys += k + "\n";
  write_text(d / "authorized_keys", keys);
  // Private account files with the test user.
  fs::create_directories(d / "home");
  // root and the test user get the fixture's home and /bin/sh: sessions never run the
  // machine's own /root start-up files.
  std::string passwd;
  std::istringstream system_passwd(read_text("/etc/passwd"));
  for (std::string line; std::getline(system_passwd, line);) {
    if (line.starts_with("root:")) {
      line = fmt::format("root:x:0:0:root:{}:{}", (d / "home").string(),
                         options_.root_shell.empty() ? "/bin/sh" : (d / "shell").string());
    }
    passwd += line + "\n";
  }
  // The group line written below uses the same id, 1500, as this account.
  passwd += fmt::format("{}:x:1500:1500::{}:/bin/sh\n", kTestUser, (d / "home").string());
  write_text(d / "passwd", passwd);
  if (!options_.root_shell.empty()) {
    write_text(d / "shell", options_.root_shell);
    fs::permissions(d / "shell", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
  }
  std::string shadow;
  std::istringstream system_shadow(read_text("/etc/shadow"));
  for (std::string line; std::getline(system_shadow, line);) {
    // A managed host's root logs in with the test password.
    if (options_.system_config && line.starts_with("root:")) line = fmt::format("root:{}:19000:0:99999:7:::", kTestPasswordHash);
    shadow += line + "\n";
  }
  write_text(d / "shadow", shadow + fmt::format("{}:{}:19000:0:99999:7:::\n", kTestUser, kTestPasswordHash));
  write_text(d / "group", read_text("/etc/group") + fmt::format("{}:x:1500:\n", kTestUser));
  fs::permissions(d / "shadow", fs::perms::owner_read | fs::perms::owner_write);
  // Root and the test user share this home, so the user with id 1500 must be able to write in it
  // too. "StrictModes no" in the configuration keeps sshd from rejecting key files because of such
  // open permissions.
  fs::permissions(d / "home", fs::perms::all);
  // Others may pass through the folder, which the test user needs to reach the home and the
  // authorized keys, but may not list it.
  fs::permissions(d, fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  // "set -e" stops the script at a failed mount, so sshd never starts on the machine's own account
  // files. The tmpfs hides the system's /run/sshd, so the folder is made again. The final "exec"
  // lets sshd take over the shell's pid, the one that try_start records and stop() signals; -D
  // keeps it in the foreground and -e sends its log to the pipe.
  write_text(d / "start.sh",
             "set -e\n"
             "mount -t tmpfs tmpfs /run\n"
             "mkdir -p /run/sshd\n"
             "mount --bind \"$1/passwd\" /etc/passwd\n"
             "mount --bind \"$1/shadow\" /etc/shadow\n"
             "mount --bind \"$1/group\" /etc/group\n" +
                 std::string(options_.system_config ? "mount --bind \"$1/etc-ssh\" /etc/ssh\n"
                                                      "mount --bind \"$1/sbin\" /usr/local/sbin\n"
                                                      "exec /usr/sbin/sshd -D -e -f /etc/ssh/sshd_config\n"
                                                    : "exec /usr/sbin/sshd -D -e -f \"$1/sshd_config\"\n"));
  if (options_.system_config) {
    fs::create_directories(d / "etc-ssh" / "sshd_config.d");
    fs::create_directories(d / "sbin");
    // The bind mount will hide the machine's /etc/ssh, so the server needs its own copy of the
    // group-exchange primes.
    if (fs::exists("/etc/ssh/moduli")) fs::copy_file("/etc/ssh/moduli", d / "etc-ssh" / "moduli");
    for (const auto& [name, text] : options_.stand_ins) {
      write_text(d / "sbin" / name, text);
      fs::permissions(d / "sbin" / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                             fs::perms::others_read | fs::perms::others_exec);
    }
  }

  // Any early exit of sshd counts as a failed try, not just a taken port: a bad line in
  // extra_config goes through all 20 attempts, and the exception then carries the output of each.
  for (int attempt = 0; attempt < 20; ++attempt) {
    if (try_start(free_port())) return;
  }
  throw std::runtime_error("sshd did not start: " + log());
}

// Writes the configuration for `port`, starts the server and blocks until it listens (true) or its
// output ends (false). A pipe or a process that cannot be created throws instead, which also ends
// the constructor's retries.
bool Sshd::try_start(std::uint16_t port) {
  const auto& d = dir_.path();
  // sshd takes the first value of each keyword: the test's own lines go first.
  std::string config;
  for (const auto& line : options_.extra_config) config += line + "\n";
  if (options_.system_config) {
    write_text(d / "etc-ssh" / "sshd_config.d" / "50-test.conf",
               "PasswordAuthentication yes\n" + (options_.port_in_drop_in ? fmt::format("Port {}\n", port) : ""));
    // The Include comes before everything else, so for keywords where the first value counts, a
    // drop-in beats both the test's extra lines and the defaults below.
    config = "Include /etc/ssh/sshd_config.d/*.conf\n" + config;
    if (!options_.port_in_drop_in) config += fmt::format("Port {}\n", port);
    config += fmt::format(
        "ListenAddress 127.0.0.1\nPidFile {}\nStrictModes no\n#UsePAM yes\nPermitRootLogin yes\n"
        "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nAllowTcpForwarding yes\n"
        "Subsystem sftp internal-sftp\nMaxSessions 64\nMaxStartups 1000\nLogLevel INFO\n",
        (d / "sshd.pid").string());
    // The scripts contain the port, so they are written again for each attempt.
    write_reload_stand_ins(port);
  } else
  config += fmt::format(
      "Port {}\nListenAddress 127.0.0.1\nPidFile {}\nAuthorizedKeysFile {}\nStrictModes no\nUsePAM no\n"
      "PermitRootLogin yes\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\nAllowTcpForwarding yes\n"
      "Subsystem sftp {}\nMaxSessions 64\nMaxStartups 1000\nAcceptEnv LANG LC_*\nLogLevel INFO\n",
      port, (d / "sshd.pid").string(), (d / "authorized_keys").string(), options_.sftp_subsystem);
  // Commands, subsystems and shells run through the user's login shell. Run by sshd,
  // bash reads ~/.bashrc of the machine's user (root's here) unless it is a nested
  // shell: whatever that file does (one machine's ran `pyenv init`, 5-11 s under load)
  // would delay every command, and an external SFTP subsystem past the client's 10 s
  // wait for its version reply.
  config += "SetEnv SHLVL=1\n";
  fs::path key_dir = options_.fresh_host_keys ? d : shared_host_key_dir(options_.host_key_types);
  for (const auto& t : options_.host_key_types) config += fmt::format("HostKey {}\n", (key_dir / ("ssh_host_" + t + "_key")).string());
  write_text(options_.system_config ? d / "etc-ssh" / "sshd_config" : d / "sshd_config", config);

  int pipefd[2];
  // Close-on-exec keeps these two descriptors out of other programs this process starts; an
  // inherited write end would hold back the end of input that the loops below rely on. The copies
  // made by dup2 in the child do stay open.
  if (::pipe2(pipefd, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  std::string script = (d / "start.sh").string(), dir = d.string();
  // Private propagation keeps the mounts from spreading to the rest of the machine. unshare
  // replaces itself with sh, as sh does with sshd, so the spawned pid ends up as the listener's.
  // The folder arrives in start.sh as $1.
  const char* argv[] = {"unshare", "--mount", "--propagation", "private", "sh", script.c_str(), dir.c_str(), nullptr};
  pid_t pid = -1;
  int rc = ::posix_spawnp(&pid, "unshare", &actions, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipefd[1]);
  if (rc != 0) {
    ::close(pipefd[0]);
    throw std::runtime_error("could not start unshare");
  }
  // Read stderr until sshd says it listens, or until it exits.
  std::string seen;
  const std::string ready = fmt::format("Server listening on 127.0.0.1 port {}.", port);
  char buf[4096];
  bool listening = false;
  for (;;) {
    ssize_t n = ::read(pipefd[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    // End of input means that nobody holds the write end any more: the script or sshd has exited.
    // It can be seen only because the parent closed its own write end above.
    if (n <= 0) break;
    seen.append(buf, static_cast<std::size_t>(n));
    // Searches everything read so far, as the message may be split between two reads.
    if (seen.find(ready) != std::string::npos) {
      listening = true;
      break;
    }
  }
  {
    // Done for a failed attempt as well, since the constructor puts log() into its exception.
    std::lock_guard lock(log_->mutex);
    log_->text += seen;
  }
  if (!listening) {
    ::close(pipefd[0]);
    int status = 0;
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return false;
  }
  // Set only once the server listens, so running() and stop() never see the pid of a failed
  // attempt.
  pid_ = pid;
  port_ = port;
  {
    // From here on, another fixture's stop() in this process will not take this listener for an
    // orphaned session.
    std::lock_guard lock(listeners_mutex);
    live_listeners.insert(pid);
  }
  // Keeps draining the log; session processes of sshd may hold the pipe after the
  // listener is gone, so the reader owns its state and ends on its own.
  std::thread([fd = pipefd[0], log = log_] {
    char b[4096];
    for (;;) {
      ssize_t n = ::read(fd, b, sizeof b);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      {
        std::lock_guard lock(log->mutex);
        log->text.append(b, static_cast<std::size_t>(n));
      }
      // Wakes wait_for_log, which searches the whole text again after each addition.
      log->grew.notify_all();
    }
    ::close(fd);
  }).detach();
  return true;
}

// Writes one script under both names. It matches "reload" as a separate word, so "systemctl reload
// ssh" and "service ssh reload" pass while "daemon-reload" is refused. On SIGHUP sshd starts
// itself again and opens a new listening socket, so the script waits for another inode on the
// port, at most 400 rounds of 0.05 s, or about 20 s. Doubled braces are fmt's escape for single
// ones.
void Sshd::write_reload_stand_ins(std::uint16_t port) {
  const auto& d = dir_.path();
  std::string script = fmt::format(
      "#!/bin/sh\n"
      "# Test stand-in for a service manager: \"reload\" makes the test sshd re-read its\n"
      "# configuration (SIGHUP) and returns once it listens again.\n"
      "case \" $* \" in *\" reload \"*) ;; *) echo \"stand-in: only reload\" >&2; exit 1 ;; esac\n"
      "{}\n"
      "listener() {{ awk -v a=0100007F:{:04X} '$2 == a && $4 == \"0A\" {{ print $10 }}' /proc/net/tcp; }}\n"
      "old=$(listener)\n"
      "kill -HUP \"$(cat {})\" || exit 1\n"
      "i=0\n"
      "while [ $i -lt 400 ]; do\n"
      "  new=$(listener)\n"
      "  if [ -n \"$new\" ] && [ \"$new\" != \"$old\" ]; then exit 0; fi\n"
      "  sleep 0.05\n"
      "  i=$((i+1))\n"
      "done\n"
      "echo \"stand-in: the server did not listen again\" >&2\n"
      "exit 1\n",
      options_.before_reload, port, (d / "sshd.pid").string());
  for (const char* name : {"systemctl", "service"}) {
    write_text(d / "sbin" / name, script);
    fs::permissions(d / "sbin" / name, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
  }
}

namespace {

// The inode of the socket listening on 127.0.0.1:`port`, empty when there is none.
std::string listener_inode(std::uint16_t port) {
  std::istringstream table(read_text("/proc/net/tcp"));
  const std::string local = fmt::format("0100007F:{:04X}", port);
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::vector<std::string> f;
    for (std::string w; fields >> w;) f.push_back(w);
    if (f.size() > 9 && f[1] == local && f[3] == "0A") return f[9];
  }
  return {};
}

}  // namespace

bool Sshd::reload(std::chrono::milliseconds limit) const {
  // Must be read before the signal: taken afterwards, it could already be the new socket, and the
  // loop would wait for a change that never comes.
  const std::string before = listener_inode(port_);
  std::string pid_text = read_text(dir_.path() / "sshd.pid");
  pid_t pid = static_cast<pid_t>(std::atoi(pid_text.c_str()));
  // A missing or empty pid file gives 0, and kill with 0 would signal this process's whole group.
  if (pid <= 0 || ::kill(pid, SIGHUP) != 0) return false;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    const std::string now = listener_inode(port_);
    // Between closing the old socket and opening the new one there is no listener, so an empty
    // result means to keep waiting.
    if (!now.empty() && now != before) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

Sshd::~Sshd() { stop(); }

// The listener is reaped before its sessions are cleaned up, because only its end makes them
// children of this process. A second call skips the listener but still looks for orphans. Sessions
// of other running servers are spared, as their parent is their own listener.
void Sshd::stop() {
  if (pid_ > 0) {
    {
      std::lock_guard lock(listeners_mutex);
      live_listeners.erase(pid_);
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    // The pid is free for reuse once reaped, so it must not be signalled again.
    pid_ = -1;
  }
  reap_orphaned_sessions();
}

std::vector<pid_t> Sshd::session_processes() const {
  std::vector<pid_t> found;
  if (pid_ <= 0) return found;
  // One snapshot serves all rounds; processes started after it are not found.
  auto all = list_processes();
  // Breadth-first below the listener: each round adds the sshd children of the last.
  std::vector<pid_t> parents{pid_};
  while (!parents.empty()) {
    std::vector<pid_t> next;
    for (const auto& p : all) {
      // With listener 100, its child 200 and that one's child 201, the first round finds 200, the
      // second 201, and the third finds nothing and ends the loop.
      if (p.comm == "sshd" && std::find(parents.begin(), parents.end(), p.ppid) != parents.end()) next.push_back(p.pid);
    }
    found.insert(found.end(), next.begin(), next.end());
    parents = std::move(next);
  }
  return found;
}

std::size_t Sshd::signal_sessions(int signal) const {
  auto pids = session_processes();
  std::size_t sent = 0;
  for (pid_t p : pids) {
    // A process that ended since the snapshot makes kill fail and is not counted.
    if (::kill(p, signal) == 0) ++sent;
  }
  return sent;
}

std::string Sshd::log() const {
  std::lock_guard lock(log_->mutex);
  return log_->text;
}

bool Sshd::wait_for_log(const std::string& text, std::chrono::milliseconds limit) const {
  std::unique_lock lock(log_->mutex);
  // Text logged before the call counts too, including the start-up messages, so a message that
  // already appeared once returns true at once.
  return log_->grew.wait_for(lock, limit, [&] { return log_->text.find(text) != std::string::npos; });
}

Host loopback_host(const std::string& name, std::uint16_t port) {
  Host h;
  h.name = name;
  h.hostname = "127.0.0.1";
  h.port = port;
  h.user = "root";
  return h;
}

Host Sshd::host(const std::string& name) const { return loopback_host(name, port_); }

void trust(const Sshd& server, const fs::path& home_ssh_dir) {
  fs::create_directories(home_ssh_dir);
  // Appends, so several servers, as in a jump chain, can be trusted in the same file.
  std::ofstream out(home_ssh_dir / "known_hosts", std::ios::app);
  // known_hosts writes a host on a port other than 22 as "[address]:port".
  for (const auto& line : server.host_key_lines()) out << fmt::format("[127.0.0.1]:{} {}\n", server.port(), line);
}

}  // namespace corvane::support
