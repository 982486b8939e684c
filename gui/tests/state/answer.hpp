// A command's one answer as the tests see it, and a responder that hands it over.
#pragma once

#include <future>
#include <memory>
#include <ostream>
#include <string>
#include <utility>

#include "dispatch.hpp"

namespace corvane::gui::testing {

struct Answer {
  bool ok = false;
  std::string json;  // the result, or the error answer, as compact JSON
  friend bool operator==(const Answer&, const Answer&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << (a.ok ? "ok " : "fail ") << a.json;
  }
};

// A responder for one call and the future its answer, success or failure, fills.
inline std::pair<Responder, std::future<Answer>> answer_responder() {
  auto promise = std::make_shared<std::promise<Answer>>();
  auto future = promise->get_future();
  Responder reply([promise](Json v) { promise->set_value({true, v.dump()}); },
                  [promise](Json e) { promise->set_value({false, e.dump()}); });
  return {std::move(reply), std::move(future)};
}

}  // namespace corvane::gui::testing
