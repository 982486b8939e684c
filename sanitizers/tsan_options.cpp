// Linked into every program of the ThreadSanitizer build: the runtime asks for its
// default options before main, and gets the build's suppression file.
#ifndef CORVANE_TSAN_SUPPRESSIONS
#error "CORVANE_TSAN_SUPPRESSIONS names the suppression file"
#endif

extern "C" __attribute__((visibility("default"))) const char* __tsan_default_options() {
  return "suppressions=" CORVANE_TSAN_SUPPRESSIONS;
}
