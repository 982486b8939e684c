// One download by the session worker alone, as the page's requests are served but with
// no program and no page: the transfer tab benchmark (tab_download.mjs) runs it in
// alternation with the same download through the tab. Connects to the sshd on
// 127.0.0.1:<port> as root with <key>, downloads <remote> into <local> and prints one
// JSON line: {"seconds", "cpuSeconds", "progressEvents", "outcome"} (the connection's
// set-up is not counted).
//
//   worker_download <port> <key> <remote> <local>
#include "runtime/runtime.hpp"
#include "worker_transfer.hpp"
#include "support/sshd.hpp"
#include "support/temp_dir.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>

using namespace corvane;

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: worker_download <port> <key> <remote> <local>\n");
    return 2;
  }
  try {
    support::ScopedHome home;
    Host host = support::loopback_host("bench", static_cast<std::uint16_t>(std::atoi(argv[1])));
    host.identity_file = argv[2];
    rt::Runtime runtime(4);
    auto c = runtime.block_on(bench::connect_sftp_client(host));
    const double cpu = bench::cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    auto seen = runtime.block_on(
        bench::worker_transfer(c.client, SftpRequest{SftpRequest::Download{1, argv[3], argv[4]}}));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    fmt::print("{{\"seconds\": {:.4f}, \"cpuSeconds\": {:.4f}, \"progressEvents\": {}, \"outcome\": \"{}\"}}\n",
               seconds, bench::cpu_seconds() - cpu, seen.progress_events, seen.outcome);
    c.client.reset();
    return seen.outcome == "ok" ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "worker_download: %s\n", e.what());
    return 1;
  }
}
