// One sampling cycle of the SSH monitor: the metrics commands on a session and the
// parsing of their output into a HostMetrics record.
#pragma once

#include <functional>
#include <string>

#include "error.hpp"
#include "runtime/task.hpp"
#include "event/records.hpp"

namespace corvane {

class SshSession;

// Runs one remote command and gives its standard output (every line ended by a line
// feed) or the error of the run (channel, exec, read or the 30 s deadline).
using CommandRunner = std::function<rt::Task<Result<std::string>>(std::string command)>;

// One sampling cycle on `session`. Fails only when all five metrics commands failed:
// "all metric commands failed (session may be dead): {first command's error}".
rt::Task<Result<HostMetrics>> collect_metrics(SshSession& session);

// The cycle over any command runner: the five commands at once, then the fallbacks
// and the process listing one after another.
rt::Task<Result<HostMetrics>> collect_metrics_with(CommandRunner run);

}  // namespace corvane
