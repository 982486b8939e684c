// A handle of one of the program's windows, looked up by label.
//
// Used on the UI thread only (a page-load hook, or a function a task hands over with
// call_on_ui): on any other thread every operation fails without touching the window.
#pragma once

#include "error.hpp"

#include <memory>
#include <string>

namespace corvane::shell {

namespace detail {
struct AppCore;
}

class Window {
 public:
  const std::string& label() const { return label_; }
  // Whether the window is shown; an error when the window no longer exists.
  Result<bool> is_visible() const;
  Status show() const;
  Status set_focus() const;

  Window(std::weak_ptr<detail::AppCore> app, std::string label) : app_(std::move(app)), label_(std::move(label)) {}

 private:
  std::weak_ptr<detail::AppCore> app_;
  std::string label_;
};

}  // namespace corvane::shell
