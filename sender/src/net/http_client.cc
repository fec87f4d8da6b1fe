// HTTP requests through libcurl.
#include "net/http_client.h"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "base/version.h"

namespace tavo {
namespace {

// libcurl's global setup has to be done before the first handle is made. Requests may start on
// several threads at once; call_once lets one do the setup while the others wait for it.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// A reply body as it comes, up to its limit.
struct Body {
  std::string text;
  size_t limit = 0;
  bool too_long = false;
};

// libcurl's write callback, called for each piece of the body. Returning less than was delivered
// makes libcurl fail the transfer. The test comes before the append, so a body of exactly `limit`
// bytes is accepted and text never grows beyond it.
size_t Collect(char* data, size_t size, size_t count, void* target) {
  auto* body = static_cast<Body*>(target);
  if (body->text.size() + size * count > body->limit) {
    body->too_long = true;
    return 0;  // ends the transfer
  }
  body->text.append(data, size * count);
  return size * count;
}

// A zero leaves the option unset, so libcurl's own default stays in force.
void SetTimeouts(CURL* easy, std::chrono::milliseconds connect, std::chrono::milliseconds total) {
  if (connect.count() > 0)
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
  if (total.count() > 0)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
}

// libcurl's progress callback: a nonzero result aborts the transfer, so a stop request ends even a
// wait for a silent server before the total time-out.
int CheckStop(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

// Runs a prepared transfer; `verb` names it in the error text.
Result<HttpReply> Perform(CURL* easy, const char* verb, const std::string& url, size_t limit) {
  HttpReply reply;
  Body body{.limit = limit};
  // libcurl writes into this buffer during the transfer. It starts empty so that a failure without
  // a detailed text can be told apart and falls back to curl_easy_strerror.
  char reason[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, reason);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &body);
  // Tasks run on threads of their own: signals must not be used for time-outs.
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_USERAGENT, ("tavo/" + std::string(kAppVersion)).c_str());
  CURLcode code = curl_easy_perform(easy);
  if (code != CURLE_OK) {
    // The limit is asked about first: when Collect ends the transfer, libcurl itself reports only
    // a failed write, which would hide the cause.
    std::string text = body.too_long       ? fmt::format("the reply is longer than {} bytes", limit)
                       : reason[0] != '\0' ? reason
                                           : curl_easy_strerror(code);
    return Error{std::string(verb) + " \"" + url + "\": " + text};
  }
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
  reply.body = std::move(body.text);
  return reply;
}

}  // namespace

Result<HttpReply> HttpPost(const PostRequest& request) {
  GlobalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy)
    return Error{"Post \"" + request.url + "\": cannot start the HTTP client"};
  CURL* handle = easy.get();
  std::unique_ptr<curl_slist, ListDeleter> headers(
      curl_slist_append(nullptr, "Content-Type: application/json"));
  // A body over 1 KiB would otherwise wait for "100 Continue", which some servers never send.
  curl_slist_append(headers.get(), "Expect:");
  // The handle refers to this list without copying it, so the list has to live until Perform has
  // returned.
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(handle, CURLOPT_POST, 1L);
  // libcurl keeps only the pointer, and the caller's request outlives the transfer. The size is
  // given separately, so a zero byte in the body does not cut it short.
  curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.data());
  curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                   static_cast<curl_off_t>(request.body.size()));
  if (request.auth) {
    curl_easy_setopt(handle, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
    curl_easy_setopt(handle, CURLOPT_USERNAME, request.auth->user.c_str());
    curl_easy_setopt(handle, CURLOPT_PASSWORD, request.auth->password.c_str());
  }
  // The named copy gives CheckStop an address that stays valid through Perform. A default token
  // has no stop source, and then the callback is not installed.
  std::stop_token stop = request.stop;
  if (stop.stop_possible()) {
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, CheckStop);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &stop);
    // libcurl calls the progress callback only while NOPROGRESS is 0.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  }
  SetTimeouts(handle, request.connect_timeout, request.total_timeout);
  return Perform(handle, "Post", request.url, request.reply_limit);
}

Result<HttpReply> HttpGet(const GetRequest& request) {
  GlobalInit();
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy)
    return Error{"Get \"" + request.url + "\": cannot start the HTTP client"};
  CURL* handle = easy.get();
  curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
  if (!request.ca_file.empty())
    curl_easy_setopt(handle, CURLOPT_CAINFO, request.ca_file.c_str());
  SetTimeouts(handle, request.connect_timeout, request.total_timeout);
  return Perform(handle, "Get", request.url, request.reply_limit);
}

}  // namespace tavo
