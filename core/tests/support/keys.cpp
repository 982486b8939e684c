/*
 * Runs external programs and uses that to make key pairs with ssh-keygen, reading the public line
 * back from the file it wrote.
 */
#include "support/keys.hpp"

#include "support/temp_dir.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace corvane::support {

int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (::posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    // A signal may interrupt the wait while the child still runs, so EINTR just waits again.
    if (errno != EINTR) return -1;
  }
  // An exit code of 3 returns 3; death by a signal gives -1, like a failed start.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

KeyPair make_key_pair(const std::filesystem::path& dir, const std::string& name, const std::string& type,
                      const std::string& passphrase, int bits) {
  std::filesystem::create_directories(dir);
  KeyPair kp{dir / name, dir / (name + ".pub"), {}};
  // ssh-keygen asks before it overwrites a key file, which would stall the run, so old files go
  // first.
  std::filesystem::remove(kp.private_key);
  std::filesystem::remove(kp.public_key);
  std::vector<std::string> argv{"ssh-keygen", "-q", "-t", type, "-N", passphrase, "-C", "corvane-test-" + name,
                                "-f", kp.private_key.string()};
  if (bits > 0) {
    argv.push_back("-b");
    argv.push_back(std::to_string(bits));
  }
  if (run_program(argv) != 0) throw std::runtime_error("ssh-keygen failed for " + name);
  kp.public_line = read_text(kp.public_key);
  while (!kp.public_line.empty() && (kp.public_line.back() == '\n' || kp.public_line.back() == '\r'))
    kp.public_line.pop_back();
  return kp;
}

}  // namespace corvane::support
