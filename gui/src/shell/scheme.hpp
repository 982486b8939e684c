// The program's URI scheme "corvane://app/": the embedded page files, served from memory
// with a strict Content-Security-Policy, and the byte channels' long-poll fetches under
// "corvane://app/__channel/<id>".
#pragma once

#include "shell/context.hpp"

#include <optional>
#include <span>
#include <string_view>

namespace corvane::shell {

inline constexpr const char* kScheme = "corvane";
inline constexpr const char* kOrigin = "corvane://app";
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; img-src 'self' data: blob:; "
    "font-src 'self' data:; connect-src 'self'; object-src 'none'; base-uri 'self'; form-action 'none'; "
    "frame-ancestors 'none'";

// The MIME type of a page file by its extension.
std::string_view mime_type(std::string_view path);
// The asset at a request path ("/", "/index.html", "/assets/x.js"), if embedded.
const Asset* find_asset(std::span<const Asset> assets, std::string_view path);

namespace detail {
struct AppCore;
void register_scheme(AppCore& core, void* web_context);
}  // namespace detail

}  // namespace corvane::shell
