// Credential store on Linux: the freedesktop Secret Service through libsecret.
// One schema of our own, keyed by the host name alone.
#include "platform/credentials.hpp"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include <mutex>

namespace corvane::platform {
namespace {

const SecretSchema* host_schema() {
  static const SecretSchema schema = {
      "org.corvane.Desktop.HostPassword",
      SECRET_SCHEMA_NONE,
      {
          {"host", SECRET_SCHEMA_ATTRIBUTE_STRING},
          {nullptr, SecretSchemaAttributeType(0)},
      },
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

// libsecret's synchronous calls each spin a private main loop on the shared service
// proxy; one call at a time keeps them from interleaving.
std::mutex& store_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Takes ownership of `error` and turns it into an Error value.
Error take_error(GError* error, std::string_view fallback) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
  if (error != nullptr) g_error_free(error);
  return Error(std::move(message));
}

}  // namespace

Status store_password(std::string_view host_name, std::string_view password) {
  const std::string host(host_name);
  const std::string secret(password);
  const std::string label = fmt::format("Corvane password for {}", host);
  std::scoped_lock lock(store_mutex());
  GError* error = nullptr;
  const gboolean ok = secret_password_store_sync(host_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                 secret.c_str(), nullptr, &error, "host", host.c_str(), nullptr);
  if (!ok || error != nullptr) return take_error(error, "the secret service refused to store the password");
  return {};
}

Result<std::optional<std::string>> lookup_password(std::string_view host_name) {
  const std::string host(host_name);
  std::scoped_lock lock(store_mutex());
  GError* error = nullptr;
  gchar* secret = secret_password_lookup_sync(host_schema(), nullptr, &error, "host", host.c_str(), nullptr);
  if (error != nullptr) {
    if (secret != nullptr) secret_password_free(secret);
    return take_error(error, "the secret service lookup failed");
  }
  if (secret == nullptr) return std::optional<std::string>();
  std::optional<std::string> value(std::in_place, secret);
  secret_password_free(secret);  // wipes the copy held by libsecret
  return value;
}

namespace {

Result<std::map<std::string, std::string>> search_all_passwords() {
  GError* error = nullptr;
  GHashTable* any = g_hash_table_new(g_str_hash, g_str_equal);  // no attribute: every entry of the schema
  const auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
  GList* items = secret_service_search_sync(nullptr, host_schema(), any, flags, nullptr, &error);
  g_hash_table_unref(any);
  if (error != nullptr) {
    g_list_free_full(items, g_object_unref);
    return take_error(error, "the secret service search failed");
  }
  std::map<std::string, std::string> found;
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* item = SECRET_ITEM(node->data);
    GHashTable* attributes = secret_item_get_attributes(item);
    const auto* host = static_cast<const gchar*>(g_hash_table_lookup(attributes, "host"));
    SecretValue* value = secret_item_get_secret(item);
    const gchar* text = value != nullptr ? secret_value_get_text(value) : nullptr;
    if (host != nullptr && text != nullptr) found.emplace(host, text);
    if (value != nullptr) secret_value_unref(value);
    g_hash_table_unref(attributes);
  }
  g_list_free_full(items, g_object_unref);
  return found;
}

}  // namespace

Result<std::map<std::string, std::string>> lookup_all_passwords() {
  // An entry removed (by another program) between the search and the reading of the
  // secrets fails the whole request; the next one no longer finds it.
  constexpr int kAttempts = 3;
  std::scoped_lock lock(store_mutex());
  auto found = search_all_passwords();
  for (int attempt = 1; !found && attempt < kAttempts; ++attempt) found = search_all_passwords();
  return found;
}

Status remove_password(std::string_view host_name) {
  const std::string host(host_name);
  std::scoped_lock lock(store_mutex());
  GError* error = nullptr;
  secret_password_clear_sync(host_schema(), nullptr, &error, "host", host.c_str(), nullptr);
  if (error != nullptr) return take_error(error, "the secret service refused to remove the password");
  return {};
}

}  // namespace corvane::platform
