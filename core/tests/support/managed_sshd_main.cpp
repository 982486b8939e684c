// A managed-host sshd for end-to-end tests (see SshdOptions::system_config): prints one
// JSON line {"port":..,"etcSsh":"..","home":".."} once the server listens, then keeps
// it running until its standard input closes.
//
//   corvane_managed_sshd [--password-for NAME] [--hold-reload FILE]
//                        [--sudo-needs-password] [--key-login-breaks-on-reload]
//
// With --password-for, the root password is stored first in the credential store of
// the environment's session under the host name NAME, as the program keeps it. With
// --hold-reload, a reload waits until FILE exists (at most 12 s, within the 15 s that
// key setup gives its reload command) before it reloads the server. With
// --sudo-needs-password, sudo asks for a password (so key setup keeps password login
// on); with --key-login-breaks-on-reload, key login fails once a reload has switched
// password login off (so key setup rolls back).
#include "platform/credentials.hpp"
#include "support/sshd.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  using namespace corvane;
  support::SshdOptions options{.system_config = true};
  std::string hold;
  bool breaks = false;
  const char* usage =
      "usage: corvane_managed_sshd [--password-for NAME] [--hold-reload FILE] [--sudo-needs-password]"
      " [--key-login-breaks-on-reload]\n";
  for (int i = 1; i < argc; ++i) {
    std::string flag = argv[i];
    if (flag == "--sudo-needs-password") {
      options.stand_ins.emplace_back("sudo", support::kSudoNeedsPassword);
      continue;
    }
    if (flag == "--key-login-breaks-on-reload") {
      breaks = true;
      continue;
    }
    if (i + 1 >= argc || (flag != "--password-for" && flag != "--hold-reload")) {
      std::cerr << usage;
      return 2;
    }
    std::string value = argv[++i];
    if (flag == "--password-for") {
      if (auto stored = platform::store_password(value, support::kTestPassword); !stored) {
        std::cerr << "store password: " << stored.error().full() << "\n";
        return 1;
      }
    } else {
      if (value.find('\'') != std::string::npos) {
        std::cerr << "--hold-reload: the path may not hold a single quote\n";
        return 2;
      }
      hold = "i=0; while [ ! -e '" + value + "' ] && [ $i -lt 240 ]; do sleep 0.05; i=$((i+1)); done";
    }
  }
  // The hold first: the test sees the run at its reload before the server changes.
  options.before_reload = hold;
  if (breaks) options.before_reload += (hold.empty() ? "" : "\n") + std::string(support::kKeyLoginBreaksOnReload);
  support::Sshd server(std::move(options));
  std::cout << "{\"port\":" << server.port() << ",\"etcSsh\":\"" << server.etc_ssh_dir().string() << "\",\"home\":\""
            << server.home_dir().string() << "\"}" << std::endl;
  // Runs until the test closes our input (or ends).
  for (int c; (c = std::getchar()) != EOF;) {
  }
  return 0;
}
