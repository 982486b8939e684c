// A managed-host sshd for end-to-end tests (see SshdOptions::system_config): prints one
// JSON line {"port":..,"etcSsh":"..","home":".."} once the server listens, then keeps
// it running until its standard input closes.
//
//   corvane_managed_sshd [--password-for NAME]
//
// With --password-for, the root password is stored first in the credential store of
// the environment's session under the host name NAME, as the program keeps it.
#include "platform/credentials.hpp"
#include "support/sshd.hpp"

#include <cstdio>
#include <iostream>
#include <string>

int main(int argc, char** argv) {
  using namespace corvane;
  if (argc == 3 && std::string(argv[1]) == "--password-for") {
    if (auto stored = platform::store_password(argv[2], support::kTestPassword); !stored) {
      std::cerr << "store password: " << stored.error().full() << "\n";
      return 1;
    }
  } else if (argc != 1) {
    std::cerr << "usage: corvane_managed_sshd [--password-for NAME]\n";
    return 2;
  }
  support::Sshd server({.system_config = true});
  std::cout << "{\"port\":" << server.port() << ",\"etcSsh\":\"" << server.etc_ssh_dir().string() << "\",\"home\":\""
            << server.home_dir().string() << "\"}" << std::endl;
  // Runs until the test closes our input (or ends).
  for (int c; (c = std::getchar()) != EOF;) {
  }
  return 0;
}
