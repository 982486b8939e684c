#include "key_setup/remote_commands.hpp"

#include <fmt/format.h>

#include <cstdint>

namespace corvane {

namespace {

// Unicode White_Space code points.
bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the scalar value starting at `i` (length in `len`); ill-formed bytes decode as
// one byte that is not white space.
char32_t decode_at(std::string_view s, std::size_t i, std::size_t& len) {
  auto b = static_cast<unsigned char>(s[i]);
  len = 1;
  if (b < 0x80) return b;
  std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
  if (n == 0 || i + n > s.size()) return 0xFFFD;
  char32_t c = b & (0x7F >> n);
  for (std::size_t k = 1; k < n; ++k) {
    auto cb = static_cast<unsigned char>(s[i + k]);
    if ((cb & 0xC0) != 0x80) return 0xFFFD;
    c = (c << 6) | (cb & 0x3F);
  }
  len = n;
  return c;
}

// Start of the scalar value that ends just before `end`.
std::size_t scalar_start_before(std::string_view s, std::size_t end) {
  std::size_t i = end - 1;
  std::size_t back = 0;
  while (i > 0 && back < 3 && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) {
    --i;
    ++back;
  }
  std::size_t len = 0;
  decode_at(s, i, len);
  return i + len == end ? i : end - 1;
}

std::string_view trim_unicode(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    std::size_t len = 0;
    if (!is_unicode_space(decode_at(s, begin, len))) break;
    begin += len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    std::size_t start = scalar_start_before(s, end);
    std::size_t len = 0;
    if (!is_unicode_space(decode_at(s, start, len)) || start + len != end) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

constexpr std::string_view kInstallCommand =
    "mkdir -p ~/.ssh && chmod 700 ~/.ssh && \\\n"
    "           echo '{0}' >> ~/.ssh/authorized_keys && \\\n"
    "           chmod 600 ~/.ssh/authorized_keys";

// {3} is "sudo " for a command of its own, empty inside a script that sudo runs whole.
constexpr std::string_view kDirectiveCommand =
    "{3}sed -i 's/^#\\?{0}.*/{0} {1}/' {2} && \\\n"
    "           {{ {3}grep -qE '^{0}[[:space:]]' {2} || \\\n"
    "              {3}sed -i '1i {0} {1}' {2}; }}";

// The root part of disabling password login, run by one sudo: each sudo call costs a
// process, PAM and a log line, and a slow host multiplied by twenty calls would pass the
// step's deadline. The edit is made on "$W/new" and moved over sshd_config last, after
// the backup; a failure before that removes the edit folder and leaves sshd_config as
// it was.
constexpr std::string_view kDisableScript =
    "W=/etc/ssh/sshd_config.corvane_edit.{0}; \\\n"
    "           mkdir -m 700 \"$W\" || {{ echo \"CORVANE_CONFIG_ERROR\"; exit 1; }}; \\\n"
    "           {{ cp -p /etc/ssh/sshd_config \"$W/new\" && \\\n"
    "           sed -i 's|^Include /etc/ssh/sshd_config.d/|#Include /etc/ssh/sshd_config.d/|' \"$W/new\" && \\\n"
    "           {1} && \\\n"
    "           {2} && \\\n"
    "           {3} && \\\n"
    "           {4} && \\\n"
    "           sshd -t -f \"$W/new\"; }} || {{ echo \"CORVANE_CONFIG_ERROR\"; rm -rf \"$W\"; exit 1; }}; \\\n"
    "           L='^(port|listenaddress|addressfamily) '; \\\n"
    "           OLD=$(sshd -T -f /etc/ssh/sshd_config 2>/dev/null | grep -E \"$L\" | sort); \\\n"
    "           NEW=$(sshd -T -f \"$W/new\" 2>/dev/null | grep -E \"$L\" | sort); \\\n"
    "           [ -n \"$OLD\" ] && [ \"$OLD\" = \"$NEW\" ] || "
    "{{ echo \"CORVANE_LISTEN_CHANGED\"; rm -rf \"$W\"; exit 1; }}; \\\n"
    "           cp -p /etc/ssh/sshd_config \"$W/backup\" && \\\n"
    "           mv \"$W/backup\" /etc/ssh/sshd_config.corvane_backup.{0} && \\\n"
    "           mv \"$W/new\" /etc/ssh/sshd_config && \\\n"
    "           rmdir \"$W\" && echo \"CORVANE_DISABLED\"";

// Run by one sudo as well. Taking the edit folder: creating it stops a disable command
// that has not made it yet; renaming it away stops one that is preparing its edit (its
// later steps name "$W"). After that the run's backup exists only if sshd_config may
// hold the edit.
constexpr std::string_view kRollbackScript =
    "W=/etc/ssh/sshd_config.corvane_edit.{0}; B=/etc/ssh/sshd_config.corvane_backup.{0}; \\\n"
    "       mkdir -m 700 \"$W\" 2>/dev/null || "
    "{{ rm -rf \"$W.cancelled\"; mv \"$W\" \"$W.cancelled\" 2>/dev/null; rm -rf \"$W.cancelled\"; }}; \\\n"
    "       if [ -f \"$B\" ]; then \\\n"
    "           rmdir \"$W\" 2>/dev/null; \\\n"
    "           cp -p \"$B\" /etc/ssh/sshd_config && \\\n"
    "           (systemctl reload sshd 2>/dev/null || systemctl reload ssh 2>/dev/null || service sshd "
    "reload 2>/dev/null || service ssh reload) && \\\n"
    "           echo \"CORVANE_RESTORED\"; \\\n"
    "       else \\\n"
    "           echo \"CORVANE_UNCHANGED\"; \\\n"
    "       fi";

// `script` as one argument of "sudo sh -c".
std::string as_root(std::string_view script) { return "sudo sh -c '" + escape_single_quotes(script) + "'"; }

// The stamp goes into the commands unquoted: only its digits and "_" are kept.
std::string stamp_text(std::string_view stamp) {
  std::string out;
  for (char c : stamp) {
    if ((c >= '0' && c <= '9') || c == '_') out += c;
  }
  return out;
}

bool is_safe_directive_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

}  // namespace

Result<std::string> check_public_key(std::string_view key_text) {
  std::string_view key = trim_unicode(key_text);
  if (key.find_first_of(std::string_view("\n\r\0", 3)) != std::string_view::npos) {
    return Error("Public key file contains invalid characters");
  }
  if (!key.starts_with("ssh-ed25519 ") && !key.starts_with("ssh-rsa ") && !key.starts_with("ecdsa-sha2-")) {
    return Error("Public key file has unrecognized key type");
  }
  return std::string(key);
}

std::string escape_single_quotes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out;
}

Result<std::string> authorized_keys_command(std::string_view public_key) {
  auto key = check_public_key(public_key);
  if (!key) return key.error();
  return fmt::format(fmt::runtime(kInstallCommand), escape_single_quotes(*key));
}

Result<std::string> sshd_directive_command(std::string_view directive, std::string_view file) {
  bool safe = !directive.empty();
  for (char c : directive) safe = safe && is_safe_directive_char(c);
  if (!safe) return Error(fmt::format("directive contains unsafe characters: {}", directive));
  return fmt::format(fmt::runtime(kDirectiveCommand), directive, "no", file, "sudo ");
}

std::string disable_password_command(std::string_view stamp) {
  std::array<std::string, 4> parts;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // The four directives are constants of the allowed form.
    parts[i] = fmt::format(fmt::runtime(kDirectiveCommand), DISABLED_DIRECTIVES[i], "no", "\"$W/new\"", "");
  }
  return "sudo -n true 2>/dev/null || { echo \"CORVANE_NO_SUDO\"; exit 1; }; \\\n           " +
         as_root(fmt::format(fmt::runtime(kDisableScript), stamp_text(stamp), parts[0], parts[1], parts[2], parts[3]));
}

std::string rollback_command(std::string_view stamp) {
  return as_root(fmt::format(fmt::runtime(kRollbackScript), stamp_text(stamp)));
}

}  // namespace corvane
