#include "ssh/known_hosts.hpp"

#include "platform/base64.hpp"
#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>

namespace corvane {

namespace {

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    auto pos = s.find(sep, start);
    if (pos == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, pos - start));
    start = pos + 1;
  }
}

// A hashed element "|1|salt|hash" matches when HMAC-SHA1(salt, name) == hash.
bool hashed_name_matches(std::string_view element, std::string_view lookup_name) {
  auto rest = element.substr(3);
  auto bar = rest.find('|');
  if (bar == std::string_view::npos) return false;
  auto salt = platform::base64_decode(rest.substr(0, bar), platform::Base64LineBreaks::skipped);
  auto hash = platform::base64_decode(rest.substr(bar + 1), platform::Base64LineBreaks::skipped);
  if (!salt || !hash || salt->empty() || hash->empty()) return false;
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int mac_len = 0;
  if (HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()),
           reinterpret_cast<const unsigned char*>(lookup_name.data()), lookup_name.size(), mac, &mac_len) == nullptr)
    return false;
  return mac_len == hash->size() && CRYPTO_memcmp(mac, hash->data(), mac_len) == 0;
}

bool host_list_matches(std::string_view list, std::string_view lookup_name) {
  for (auto element : split(list, ',')) {
    if (element.starts_with("|1|")) {
      if (hashed_name_matches(element, lookup_name)) return true;
    } else if (element == lookup_name) {
      return true;
    }
  }
  return false;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The first `limit` fields of a line: runs of spaces and tabs separate them, and
// blanks before the first field or after the last one make no field.
std::vector<std::string_view> fields_of(std::string_view line, std::size_t limit) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (out.size() < limit) {
    while (i < line.size() && is_blank(line[i])) ++i;
    if (i == line.size()) break;
    std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The kind of key a host-key algorithm name stands for; none for other names.
std::optional<KeyKind> kind_of_algorithm(std::string_view name) {
  if (name == "ssh-ed25519") return KeyKind::ed25519;
  if (name == "ecdsa-sha2-nistp256") return KeyKind::ecdsa_p256;
  if (name == "ecdsa-sha2-nistp384") return KeyKind::ecdsa_p384;
  if (name == "ecdsa-sha2-nistp521") return KeyKind::ecdsa_p521;
  if (name == "rsa-sha2-256" || name == "rsa-sha2-512" || name == "ssh-rsa") return KeyKind::rsa;
  return std::nullopt;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// "*" matches any run of characters, "?" any one; letters match in either case. Keeps
// only the position of the last "*" (no recursion, no allocation).
bool wildcard_matches(std::string_view text, std::string_view pattern) {
  std::size_t t = 0, p = 0;
  std::size_t star = std::string_view::npos, star_text = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      star_text = t;
    } else if (p < pattern.size() && (pattern[p] == '?' || ascii_lower(pattern[p]) == ascii_lower(text[t]))) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The host list of an "@revoked" line is read as the OpenSSH client reads it, so that a
// key revoked for every host ("*") or for a group of names is refused wherever it turns
// up: wildcards, letters in any case, and "!" before an element that rules the name out.
bool revoked_host_list_matches(std::string_view list, std::string_view lookup_name) {
  bool matched = false;
  for (auto element : split(list, ',')) {
    if (element.starts_with("|1|")) {
      matched = matched || hashed_name_matches(element, lookup_name);
      continue;
    }
    bool negated = element.starts_with('!');
    if (negated) element.remove_prefix(1);
    if (!wildcard_matches(lookup_name, element)) continue;
    if (negated) return false;
    matched = true;
  }
  return matched;
}

}  // namespace

std::optional<std::filesystem::path> known_hosts_path() {
  auto home = platform::home_dir();
  if (!home) return std::nullopt;
  return *home / ".ssh" / "known_hosts";
}

std::string known_hosts_name(std::string_view host, std::uint16_t port) {
  if (port == 22) return std::string(host);
  return fmt::format("[{}]:{}", host, port);
}

Result<KnownKeys> lookup_known_keys(std::string_view lookup_name, const std::filesystem::path& path) {
  KnownKeys keys;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return keys;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return keys;
  }
  std::string pending;
  char buf[8192];
  auto handle_line = [&](std::string_view line) -> Status {
    if (!platform::is_valid_utf8(line)) return Error("known-hosts line is not valid UTF-8");
    if (line.ends_with('\n')) line.remove_suffix(1);
    auto fields = fields_of(line, 4);
    if (fields.empty() || fields[0].starts_with('#')) return {};
    bool revoked = false;
    if (fields[0].starts_with('@')) {
      // Certificate authorities (and markers we do not know) vouch for no plain key.
      if (fields[0] != "@revoked") return {};
      revoked = true;
      fields.erase(fields.begin());
    }
    if (fields.size() < 3) return {};
    if (!(revoked ? revoked_host_list_matches : host_list_matches)(fields[0], lookup_name)) return {};
    if (revoked) {
      // A revoked key of a kind this engine never accepts (DSA, security keys,
      // certificates) cannot be the one presented: it is passed over, so that such a
      // line revoked for every host does not refuse them all.
      auto blob = platform::base64_decode(fields[2], platform::Base64LineBreaks::skipped);
      if (blob && !key_type_name(*blob).empty() && !kind_of_algorithm(key_type_name(*blob))) return {};
    }
    auto key = HostKey::from_base64(fields[2]);
    if (!key) return std::move(key).error().context("unreadable key in known-hosts file");
    (revoked ? keys.revoked : keys.trusted).push_back(std::move(*key));
    return {};
  };
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int e = errno;
      ::close(fd);
      return platform::os_error(e).context("read known-hosts file");
    }
    if (n == 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t start = 0;
    for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n', start)) {
      auto st2 = handle_line(std::string_view(pending).substr(start, nl + 1 - start));
      if (!st2) {
        ::close(fd);
        return std::move(st2).error();
      }
      start = nl + 1;
    }
    pending.erase(0, start);
  }
  ::close(fd);
  if (!pending.empty()) {
    auto st2 = handle_line(pending);
    if (!st2) return std::move(st2).error();
  }
  return keys;
}

Status append_known_host(std::string_view host, std::uint16_t port, const HostKey& key) {
  auto path = known_hosts_path();
  if (!path) return Error("no home folder");
  // The folder also holds private keys: made for the user alone, as OpenSSH does.
  if (auto st = platform::create_private_directory(path->parent_path()); !st) return st;
  int fd = ::open(path->c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return platform::os_error(errno).context("open known-hosts file");
  bool ends_with_newline = false;
  off_t size = ::lseek(fd, 0, SEEK_END);
  if (size > 0) {
    char last = 0;
    ssize_t n;
    do {
      n = ::pread(fd, &last, 1, size - 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1) {
      ::close(fd);
      return Error("read the end of the known-hosts file");
    }
    ends_with_newline = last == '\n';
  }
  std::string entry;
  if (!ends_with_newline) entry += '\n';
  entry += known_hosts_name(host, port);
  entry += ' ';
  entry += fmt::format("{} {}\n", key.name(), platform::base64_encode(key.blob()));
  entry += '\n';
  ssize_t n;
  do {
    n = ::write(fd, entry.data(), entry.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return {};
}

std::string prefer_known_kinds(std::string_view algorithms, const std::vector<HostKey>& known) {
  std::string first, rest;
  for (auto name : split(algorithms, ',')) {
    auto kind = kind_of_algorithm(name);
    bool on_file = kind && std::any_of(known.begin(), known.end(), [&](const HostKey& k) { return k.kind() == *kind; });
    auto& group = on_file ? first : rest;
    if (!group.empty()) group += ',';
    group += name;
  }
  if (first.empty()) return rest;
  if (rest.empty()) return first;
  return first + ',' + rest;
}

std::string SessionHandler::host_key_algorithms(std::string_view configured) const {
  auto path = known_hosts_path();
  if (!path) return std::string(configured);
  auto stored = lookup_known_keys(known_hosts_name(host, port), *path);
  if (!stored) return std::string(configured);  // the check itself refuses such a file
  return prefer_known_kinds(configured, stored->trusted);
}

bool SessionHandler::verify_host_key(const HostKey& key) const {
  auto path = known_hosts_path();
  if (!path) return false;
  auto stored = lookup_known_keys(known_hosts_name(host, port), *path);
  if (!stored) return false;
  for (const auto& r : stored->revoked) {
    if (r.equals(key)) return false;
  }
  bool known = false;
  for (const auto& k : stored->trusted) {
    if (!k.same_kind(key)) continue;
    if (!k.equals(key)) return false;
    known = true;
  }
  if (known) return true;
  // Keys of other kinds only: a server that holds one of them was asked for it first, so
  // presenting another kind is as suspect as a changed key.
  if (!stored->trusted.empty()) return false;
  (void)append_known_host(host, port, key);
  return true;
}

}  // namespace corvane
