#include "ssh/known_hosts.hpp"

#include "platform/files.hpp"
#include "platform/folders.hpp"
#include "platform/utf8.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <unistd.h>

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
  auto salt = base64_decode(rest.substr(0, bar));
  auto hash = base64_decode(rest.substr(bar + 1));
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

Result<std::vector<HostKey>> lookup_known_keys(std::string_view lookup_name, const std::filesystem::path& path) {
  std::vector<HostKey> keys;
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
    if (line.starts_with('#')) return {};
    auto fields = split(line, ' ');
    if (fields.size() < 3) return {};
    if (!host_list_matches(fields[0], lookup_name)) return {};
    auto key = HostKey::from_base64(fields[2]);
    if (!key) return std::move(key).error().context("unreadable key in known-hosts file");
    keys.push_back(std::move(*key));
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
  entry += fmt::format("{} {}\n", key.name(), base64_encode(key.blob()));
  entry += '\n';
  ssize_t n;
  do {
    n = ::write(fd, entry.data(), entry.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return {};
}

bool SessionHandler::verify_host_key(const HostKey& key) const {
  auto path = known_hosts_path();
  if (!path) return false;
  auto stored = lookup_known_keys(known_hosts_name(host, port), *path);
  if (!stored) return false;
  bool known = false;
  for (const auto& k : *stored) {
    if (!k.same_kind(key)) continue;
    if (!k.equals(key)) return false;
    known = true;
  }
  if (known) return true;
  (void)append_known_host(host, port, key);
  return true;
}

}  // namespace corvane
