// A managed-host sshd for end-to-end tests (see SshdOptions::system_config): prints one
// JSON line {"port":..,"etcSsh":"..","home":".."} once the server listens, then keeps
// it running until its standard input closes.
//
//   corvane_managed_sshd [--password-for NAME] [--hold-reload FILE]
//
// With --password-for, the root password is stored first in the credential store of
// the environment's session under the host name NAME, as the program keeps it. With
// --hold-reload, a reload waits until FILE exists (at most 12 s, within the 15 s that
// key setup gives its reload command) before it reloads the server.
#include "platform/credentials.hpp"
#include "support/sshd.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  using namespace corvane;
  support::SshdOptions options{.system_config = true};
  for (int i = 1; i < argc; i += 2) {
    std::string flag = argv[i];
    if (i + 1 >= argc || (flag != "--password-for" && flag != "--hold-reload")) {
      std::cerr << "usage: corvane_managed_sshd [--password-for NAME] [--hold-reload FILE]\n";
      return 2;
    }
    std::string value = argv[i + 1];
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
      options.before_reload = "i=0; while [ ! -e '" + value + "' ] && [ $i -lt 240 ]; do sleep 0.05; i=$((i+1)); done";
    }
  }
  support::Sshd server(std::move(options));
  std::cout << "{\"port\":" << server.port() << ",\"etcSsh\":\"" << server.etc_ssh_dir().string() << "\",\"home\":\""
            << server.home_dir().string() << "\"}" << std::endl;
  // Runs until the test closes our input (or ends).
  for (int c; (c = std::getchar()) != EOF;) {
  }
  return 0;
}
