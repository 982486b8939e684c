#include "shell/page_event_batch.hpp"

#include <utility>

namespace corvane::shell::detail {

PageEventBatch::PageEventBatch(std::function<std::uint64_t()> posted) : posted_(std::move(posted)) {}

void PageEventBatch::add(std::string script, const PostFlush& post_flush) {
  std::lock_guard lock(mutex_);
  if (open_ && stamp_ == posted_() && open_->script.size() + 2 + script.size() <= kMaxScriptBytes) {
    open_->script += ";\n";
    open_->script += script;
    return;
  }
  // An earlier batch whose flush is still queued keeps its script: that flush runs first.
  auto batch = std::make_shared<Batch>(Batch{std::move(script)});
  open_ = batch;
  stamp_ = post_flush([this, batch] {
    std::lock_guard taking(mutex_);
    if (open_ == batch) open_.reset();
    return std::exchange(batch->script, {});
  });
}

}  // namespace corvane::shell::detail
