// The operating system's credential store, holding one password per host name.
// Entries are kept under a schema of our own, keyed by the host name alone, so they
// never mix with other programs' secrets. All calls block (they talk to the store
// over IPC): run them on the blocking pool. Errors are values.
#pragma once

#include "error.hpp"

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace corvane::platform {

// Stores `password` for `host_name`, replacing an existing entry of that name.
Status store_password(std::string_view host_name, std::string_view password);

// The stored password of `host_name`, or none when there is no entry.
Result<std::optional<std::string>> lookup_password(std::string_view host_name);

// Every stored password, by host name, in one request to the store (one lookup per
// host costs a round trip each: seconds for thousands of hosts). Should a host have two
// entries, one of them.
Result<std::map<std::string, std::string>> lookup_all_passwords();

// Removes the entry of `host_name`; a missing entry is no error.
Status remove_password(std::string_view host_name);

}  // namespace corvane::platform
