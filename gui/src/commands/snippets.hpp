// The snippet store on the blocking pool, and one run of a snippet on one host.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app_access.hpp"
#include "config/host.hpp"
#include "config/snippets.hpp"
#include "error.hpp"
#include "runtime/task.hpp"

namespace corvane::gui::commands {

// One run of a snippet on one host: connects, runs the filled-in command, disconnects
// and emits one "snippet-result" with the outcome and the page's id of the run.
rt::Task<void> run_snippet_on_host(AppAccess app, Host host, std::string command, std::string snippet_name,
                                   std::uint64_t run_id);

// The snippet store on the blocking pool; errors are the outermost message alone, or
// the text of a job that ended abnormally.
rt::Task<Result<std::vector<Snippet>>> load_snippets_blocking();
rt::Task<Status> update_snippets_blocking(std::function<void(std::vector<Snippet>&)> change);

}  // namespace corvane::gui::commands
