/*
 * Settles control characters, printable ASCII and out-of-range values itself and asks utf8proc
 * about the rest.
 */
#include "char_width.hpp"

#include <utf8proc.h>

namespace corvane::term {

int char_width(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7f && cp < 0xa0)) return 0;
  if (cp < 0x7f) return 1;
  if (cp > 0x10ffff) return 1;
  return utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
}

}  // namespace corvane::term
