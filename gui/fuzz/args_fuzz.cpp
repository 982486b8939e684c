// Fuzz target: the readers of the page's command arguments. Whatever JSON text the
// page sends, read by the plain parser or by the shell's own, every reader answers
// with a value or an error value (an exception escaping one aborts the run), and the
// answer can be sent back to the page.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/arg.hpp"
#include "dto.hpp"
#include "json_read.hpp"

namespace {

using namespace corvane::gui;

// The answer as the shell would send it to the page.
template <class R>
void answer(const R& result) {
  if (!result) (void)Json(result.error().message()).dump(-1, ' ', false, Json::error_handler_t::replace);
}

void read_with_every_reader(const Json& value) {
  answer(read_u8(value));
  answer(read_u16(value));
  answer(read_u64(value));
  answer(read_bool(value));
  answer(read_string(value));
  answer(read_bytes(value));
  answer(read_string_list(value));
  answer(read_string_map(value));
  answer(read_host_input(value));
  answer(read_snippet(value));
  answer(read_update_config(value));
  answer(read_monitor_mode(value));
  answer(read_snippet_scope(value));
  (void)describe(value);
  (void)duplicate_member(value);
}

// Every member of an argument object read as each kind of argument, through the
// dispatcher's own argument reader, one at a time and all in one call.
void read_arguments(const Json& args) {
  if (!args.is_object()) return;
  using commands::arg;
  const CommandContext context{AppAccess(nullptr, nullptr), {}, nullptr, nullptr};
  for (const auto& [key, member] : args.items()) {
    Json error;
    const auto specs = std::tuple{arg<read_u16>(key, "u16"),
                                  arg<read_u64>(key, "u64"),
                                  arg<read_string>(key, "string"),
                                  arg<read_bytes>(key, "bytes"),
                                  arg<read_string_list>(key, "list<string>"),
                                  arg<read_string_map>(key, "map<string,string>"),
                                  arg<read_host_input>(key, "HostInputDto"),
                                  arg<read_snippet>(key, "SnippetDto"),
                                  arg<read_update_config>(key, "UpdateConfigDto")};
    std::apply([&](const auto&... spec) { ((void)commands::detail::read_arg("fuzz_command", context, args, spec, error), ...); },
               specs);
    (void)commands::detail::read_args("fuzz_command", context, args, specs, error);
    (void)error.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
}

void exercise(const Json& root) {
  read_with_every_reader(root);
  read_arguments(root);
  // One level down: the arguments' own values, and the members of records.
  if (root.is_object() || root.is_array()) {
    for (const auto& item : root) {
      read_with_every_reader(item);
      read_arguments(item);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    // As the plain parser reads it (the last of repeated members wins) ...
    Json plain = Json::parse(text, nullptr, /*allow_exceptions=*/false);
    if (!plain.is_discarded()) exercise(plain);
    // ... and as the shell reads a call: bounded nesting, repeated members marked.
    auto marked = parse_page_json(text);
    if (marked) exercise(*marked);
    else answer(marked);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "args_fuzz: a reader threw: %s\n", e.what());
    std::abort();
  }
  return 0;
}
