// Big answers and event payloads on their way to the page. Written into a script, a
// payload of megabytes became a script string in WebKit's code in this process and
// JavaScript source for the web process to parse: a folder of 200,000 entries cost the
// web process about 15 CPU-seconds and a few hundred MB while it parsed it. A payload
// over kMaxInlineBytes is parked here instead: the script names its number, and the page
// fetches it from corvane://app/__payload/<number> and reads it with JSON.parse, keeping
// the order of what the shell gave it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace corvane::shell::detail {

class ParkedPayloads {
 public:
  // Payloads up to this many bytes go to the page inside their script.
  static constexpr std::size_t kMaxInlineBytes = std::size_t{64} << 10;

  // Keeps `json` for `readers` fetches (the pages its script was handed to); returns its
  // number.
  std::uint64_t park(std::string json, unsigned readers);
  // The payload for one fetch, or null when there is none under `number` (any more): it
  // is let go after its last reader's fetch.
  std::shared_ptr<const std::string> fetch(std::uint64_t number);
  // Lets every payload go: the pages that would fetch them are gone.
  void drop_all();
  std::size_t count() const;

 private:
  struct Parked {
    std::shared_ptr<const std::string> json;
    unsigned readers = 0;
  };
  mutable std::mutex mutex_;
  std::uint64_t next_ = 1;
  std::unordered_map<std::uint64_t, Parked> parked_;
};

}  // namespace corvane::shell::detail
