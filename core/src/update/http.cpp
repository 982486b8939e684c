/*
 * Performs a GET with a libcurl easy handle on the calling thread, and wraps that call as a
 * coroutine for callers that must not block. A Transfer on the stack links the request to two
 * libcurl callbacks: on_data gathers the body under a size limit, on_progress polls a cancel flag.
 * Afterwards the result code, the HTTP status and the too_large mark together choose the outcome's
 * kind. The coroutine and its job share ownership of the flag, so it outlives whichever of them
 * ends first.
 */
#include "update/http.hpp"

#include "platform/env.hpp"
#include "runtime/blocking.hpp"

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace corvane {

namespace {

// Transfers may start on several threads at once: the first caller initialises libcurl, and the
// others wait in call_once until that is done.
void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// libcurl keeps only the address of this record, and the record only borrows the request and the
// flag, so all three must outlive curl_easy_perform.
struct Transfer {
  const HttpRequest* request;
  const std::atomic<bool>* cancelled;
  std::string body;
  bool too_large = false;
};

// Counts the bytes as they arrive, so it also stops an answer that declared no length. With
// max_body 10 and 8 bytes held, a piece of 2 is kept and a piece of 3 is refused whole.
size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  if (t.body.size() + n > t.request->max_body) {
    t.too_large = true;
    return 0;  // ends the transfer with a write error
  }
  t.body.append(data, n);
  if (t.request->on_chunk) t.request->on_chunk(n);
  return n;
}

// A nonzero return makes libcurl abort the transfer, which ends as no_response. Without a flag the
// transfer cannot be cancelled.
int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  return t.cancelled && t.cancelled->load() ? 1 : 0;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};

}  // namespace

HttpOutcome http_get_blocking(const HttpRequest& request, const std::atomic<bool>* cancelled) {
  global_init();
  HttpOutcome out;
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) {
    out.detail = "cannot create an HTTP handle";
    return out;
  }
  CURL* c = easy.get();
  Transfer transfer{&request, cancelled, {}, false};
  char error_text[CURL_ERROR_SIZE] = {};
  const auto ca_bundle = platform::env_var("CURL_CA_BUNDLE").value_or(platform::env_var("SSL_CERT_FILE").value_or(""));
  const auto ca_dir = platform::env_var("SSL_CERT_DIR").value_or("");
  // The chain stops at the first refused option. NOSIGNAL keeps libcurl from using signals for
  // timeouts on a pool thread, and on_progress is called only because NOPROGRESS is 0.
  bool set_up = curl_easy_setopt(c, CURLOPT_URL, request.url.c_str()) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_USERAGENT, request.user_agent.c_str()) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_redirects) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.deadline.count())) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body)) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_XFERINFODATA, &transfer) == CURLE_OK &&
                curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK;
  if (set_up && !ca_bundle.empty()) set_up = curl_easy_setopt(c, CURLOPT_CAINFO, ca_bundle.c_str()) == CURLE_OK;
  if (set_up && !ca_dir.empty()) set_up = curl_easy_setopt(c, CURLOPT_CAPATH, ca_dir.c_str()) == CURLE_OK;
  if (!set_up) {
    out.detail = "cannot configure the HTTP client";
    return out;
  }

  const CURLcode rc = curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  out.status = status;
  out.detail = error_text[0] ? error_text : curl_easy_strerror(rc);
  if (rc == CURLE_HTTP_RETURNED_ERROR) {
    out.kind = HttpOutcome::Kind::error_status;
  } else if (rc == CURLE_OK) {
    // FAILONERROR can let some error answers through, notably 401 and 407, so the status is
    // checked here too.
    if (status >= 400 && status <= 599) {
      out.kind = HttpOutcome::Kind::error_status;
    } else {
      out.kind = HttpOutcome::Kind::ok;
      out.body = std::move(transfer.body);
      out.detail.clear();
    }
  } else if (transfer.too_large || rc == CURLE_FILESIZE_EXCEEDED) {
    // Tested before the general body errors, because a refusal by on_data arrives as a plain
    // CURLE_WRITE_ERROR.
    out.kind = HttpOutcome::Kind::bad_body;
    out.detail = "the answer is larger than allowed";
  } else if (status != 0 && (rc == CURLE_WRITE_ERROR || rc == CURLE_PARTIAL_FILE || rc == CURLE_RECV_ERROR ||
                             rc == CURLE_BAD_CONTENT_ENCODING)) {
    out.kind = HttpOutcome::Kind::bad_body;
  } else {
    out.kind = HttpOutcome::Kind::no_response;
  }
  return out;
}

rt::Task<HttpOutcome> http_get(HttpRequest request) {
  // Set when this frame goes away before the job is done, so an abandoned transfer stops.
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  struct CancelOnExit {
    std::shared_ptr<std::atomic<bool>> flag;
    ~CancelOnExit() { flag->store(true); }
  } guard{cancelled};
  // The job owns the request and a share of the flag, since it may still be running after this
  // frame is gone.
  auto job = co_await rt::run_blocking(
      [request = std::move(request), cancelled] { return http_get_blocking(request, cancelled.get()); });
  if (!job) {
    HttpOutcome out;
    out.detail = job.error().message();
    co_return out;
  }
  co_return std::move(*job);
}

}  // namespace corvane
