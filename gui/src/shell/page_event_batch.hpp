// Page events on their way to the UI thread. Events emitted one after another, with no
// other UI work posted between them, travel to the page as one script: a burst of
// thousands of status changes costs the page a few script evaluations instead of
// thousands, and a command's answer does not wait behind as many messages. Any other UI
// work posted meanwhile (a command's answer, say) closes the open batch, so the page
// sees events and answers in the order they were posted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace corvane::shell::detail {

class PageEventBatch {
 public:
  // A batch holds at most about this many bytes of script; the next event opens another.
  static constexpr std::size_t kMaxScriptBytes = std::size_t{1} << 20;

  // Takes a batch's script (its statements separated by ";\n") and closes the batch; called
  // once, by the batch's flush on the UI thread, while the PageEventBatch still exists.
  using Take = std::function<std::string()>;

  // Posts a batch's flush, which calls the Take it is given; returns the post count
  // right after that post. Must not run the flush inline.
  using PostFlush = std::function<std::uint64_t(Take)>;

  // `posted` tells how many tasks were posted to the UI thread so far (a count that only
  // grows).
  explicit PageEventBatch(std::function<std::uint64_t()> posted);

  // Adds one event's script (a JavaScript statement) to the open batch when nothing was
  // posted to the UI thread since that batch's flush, else opens a new batch and posts
  // its flush with `post_flush`.
  void add(std::string script, const PostFlush& post_flush);

 private:
  struct Batch {
    std::string script;
  };

  std::function<std::uint64_t()> posted_;
  std::mutex mutex_;
  std::shared_ptr<Batch> open_;  // the batch whose flush has not run yet, if any
  std::uint64_t stamp_ = 0;      // the post count right after its flush was posted
};

}  // namespace corvane::shell::detail
