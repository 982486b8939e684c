#include "shell/scheme.hpp"

#include "shell/app_core.hpp"
#include "shell/channel_table.hpp"

#include <charconv>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>

namespace corvane::shell {

// Goes by the end of the path, case included, so "app.js.map" is JSON and "LOGO.PNG" falls through
// to the last line. A script type missing from the table would go out as octet-stream, which
// browsers refuse to run under the nosniff header set in serve_asset.
std::string_view mime_type(std::string_view path) {
  struct Entry {
    std::string_view ext, mime;
  };
  static constexpr Entry kTypes[] = {
      {".html", "text/html; charset=utf-8"}, {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"}, {".json", "application/json"}, {".png", "image/png"},
      {".ico", "image/x-icon"}, {".woff2", "font/woff2"}, {".woff", "font/woff"}, {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"}, {".map", "application/json"}, {".wasm", "application/wasm"},
  };
  for (auto& t : kTypes)
    if (path.ends_with(t.ext)) return t.mime;
  return "application/octet-stream";
}

// Both "/" and an empty path give index.html, and "//a.js" is looked up as "a.js". Otherwise the
// match is exact, and null means there is no such asset.
const Asset* find_asset(std::span<const Asset> assets, std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (path.empty()) path = "index.html";
  for (auto& a : assets)
    if (a.path == path) return &a;
  return nullptr;
}

namespace detail {

namespace {

constexpr std::string_view kChannelPrefix = "/__channel/";
constexpr std::string_view kPayloadPrefix = "/__payload/";

// The number after `prefix` in `path`, when all of the rest is digits.
std::optional<uint64_t> number_after(std::string_view path, std::string_view prefix) {
  auto digits = path.substr(prefix.size());
  uint64_t n = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  // No digits at all, or a number over 64 bits, sets ec; "12x" stops early and fails the end test.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return n;
}

void finish_error(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_asset(const Asset& asset, WebKitURISchemeRequest* request) {
  // The stream reads the asset's bytes in place and has no free function, so they must stay valid
  // until WebKit has read them.
  GInputStream* stream = g_memory_input_stream_new_from_data(asset.data.data(), static_cast<gssize>(asset.data.size()),
                                                             nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(asset.data.size()));
  const std::string mime(mime_type(asset.path));
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  // Setting headers replaces all of them, Content-Type included.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Cache-Control", "no-cache");
  // The response takes over the headers, so they are not freed here, unlike the response and the
  // stream.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// A parked payload as JSON; the bytes are read from the payload itself, which is let go
// when WebKit has read them.
void serve_payload(std::shared_ptr<const std::string> json, WebKitURISchemeRequest* request) {
  const char* data = json->data();
  const auto size = json->size();
  // Moving the shared_ptr to the heap leaves the string itself where it is, so data stays valid;
  // the free function deletes that pointer when the last GBytes reference goes.
  GBytes* bytes = g_bytes_new_with_free_func(data, size, [](gpointer p) { delete static_cast<std::shared_ptr<const std::string>*>(p); },
                                             new std::shared_ptr<const std::string>(std::move(json)));
  finish_with_bytes(request, bytes, "application/json");
  g_bytes_unref(bytes);
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
  auto& core = *static_cast<AppCore*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!g_str_has_prefix(uri, "corvane://app/")) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, "unknown address");
    return;
  }
  std::string_view path = webkit_uri_scheme_request_get_path(request);

  if (path.starts_with(kChannelPrefix)) {
    auto id = number_after(path, kChannelPrefix);
    if (!id) return finish_error(request, G_IO_ERROR_INVALID_ARGUMENT, "invalid channel");
    channel_fetch(core.channels, *id, request);
    return;
  }
  if (path.starts_with(kPayloadPrefix)) {
    auto number = number_after(path, kPayloadPrefix);
    // Each successful fetch uses up one of the payload's readers; a malformed number and an
    // unknown one get the same error.
    auto json = number ? core.parked.fetch(*number) : nullptr;
    if (!json) return finish_error(request, G_IO_ERROR_NOT_FOUND, "no such payload");
    serve_payload(std::move(json), request);
    return;
  }

  // Reached only by paths outside the two prefixes, so an asset stored under either of them could
  // not be served.
  const Asset* asset = find_asset(core.context.assets, path);
  if (!asset) {
    finish_error(request, G_IO_ERROR_NOT_FOUND, "not found");
    return;
  }
  // Test hook, honoured only under automation: the entry document never finishes loading.
  if (core.automation && asset->path == "index.html" && std::getenv("CORVANE_TEST_STALL_PAGE")) {
    core.stalled.push_back(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request)));
    return;
  }
  serve_asset(*asset, request);
}

}  // namespace

void register_scheme(AppCore& core, void* web_context) {
  auto* ctx = WEBKIT_WEB_CONTEXT(web_context);
  // The core is passed as a bare pointer with no destroy function, so it must outlive the requests
  // made through this context.
  webkit_web_context_register_uri_scheme(ctx, kScheme, on_request, &core, nullptr);
  auto* security = webkit_web_context_get_security_manager(ctx);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace detail

}  // namespace corvane::shell
