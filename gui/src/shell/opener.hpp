// The URL opener plugin: opens an address with the system's default handler, limited to
// the addresses the page permissions allow.
#pragma once

#include "shell/reply.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace corvane::shell {

// Whether `url` is in the scope: equal to an entry, or starting with an entry that ends
// in "*" (without the star). Addresses with control characters or spaces never are.
bool url_in_scope(std::string_view url, const std::vector<std::string>& scope);

// UI thread: opens `url` and answers the reply when the system's handler has started (or failed).
void open_url(const std::string& url, Reply reply);

}  // namespace corvane::shell
