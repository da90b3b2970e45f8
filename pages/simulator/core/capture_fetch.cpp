/*
 * Asks the rack for a screen capture and downloads the picture it names over FTP. CaptureAndFetch
 * gets and checks the name, then hands it to Fetch, which checks each part of the address, lets
 * curl stream the data through Write into a temporary file and renames that file once all has gone
 * well. A Sink shared with the curl callbacks carries the byte count, the cancel flag and the
 * reason for a stop.
 */
#include "capture_fetch.h"

#include <curl/curl.h>
#include <kvdevice.h>
#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace kvcapture {

namespace {

// curl's global set-up must not run in two threads at once. Left to curl_easy_init, it could when
// two downloads start together.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A host goes into the URL as it is: nothing in it may end the host part.
bool PlainHost(const std::string& host) {
  // Letters, digits, dots and hyphens only, so a ':', '/' or '@' cannot start another part of the
  // URL.
  if (host.empty() || host.size() > 253) return false;
  for (char c : host)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-')) return false;
  return true;
}

// The folder follows the port directly in the URL, hence the leading '/'. Refusing ".." keeps the
// path from climbing.
bool PlainFolder(const std::string& folder) {
  if (folder.empty() || folder[0] != '/' || folder.find("..") != std::string::npos) return false;
  for (char c : folder)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '_' || c == '-' || c == '.'))
      return false;
  return true;
}

struct Sink {
  int fd = -1;
  std::size_t written = 0;
  std::size_t limit = 0;
  bool tooLarge = false;
  bool writeFailed = false;
  const std::atomic<bool>* cancel = nullptr;
};

size_t Write(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  // Tested before writing, so the file never passes the limit: with limit 100 and 90 written, a
  // block of 10 is taken and one of 11 refused.
  if (sink->written + n > sink->limit) {
    sink->tooLarge = true;
    return 0;  // ends the transfer
  }
  size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(sink->fd, data + done, n - done);
    // An interrupted write is tried again, and a short one goes on with the remaining bytes.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      sink->writeFailed = true;
      return 0;
    }
    done += static_cast<size_t>(w);
  }
  sink->written += n;
  return n;
}

int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* sink = static_cast<Sink*>(user);
  // A null flag means the transfer cannot be cancelled.
  return sink->cancel && sink->cancel->load() ? 1 : 0;  // nonzero ends the transfer
}

FetchResult Failure(FetchResult::Kind kind, std::string error) {
  FetchResult r;
  r.kind = kind;
  r.error = std::move(error);
  return r;
}

}  // namespace

// An empty answer means the name is usable. The order matters for the wording only: a leading
// slash is reported as absolute before the search for a slash anywhere.
std::string PictureNameProblem(const std::string& name) {
  if (name.empty()) return "empty";
  if (name[0] == '/' || name[0] == '\\') return "absolute";
  if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) return "a folder in it";
  if (name.find("..") != std::string::npos) return "\"..\" in it";
  for (char c : name) {
    // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, are not taken for control
    // characters.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return "a control character in it";
  }
  return {};
}

FetchResult Fetch(const FetchRequest& request, const std::atomic<bool>* cancel) {
  const std::string problem = PictureNameProblem(request.name);
  if (!problem.empty()) return Failure(FetchResult::kBadRequest, "picture name: " + problem);
  if (!PlainHost(request.host)) return Failure(FetchResult::kBadRequest, "FTP host: not a plain host name");
  if (request.port < 1 || request.port > 65535) return Failure(FetchResult::kBadRequest, "FTP port out of range");
  if (!PlainFolder(request.folder)) return Failure(FetchResult::kBadRequest, "FTP folder: not a plain path");

  // The download goes to a temporary file beside the picture.
  const std::string final = request.localFolder + "/" + request.name;
  // mkostemp writes the chosen letters over the X's, so it needs a writable buffer with an ending
  // zero. Being in the same folder lets rename put the whole picture in place in one step.
  std::vector<char> temp(request.localFolder.begin(), request.localFolder.end());
  const std::string pattern = "/." + request.name + ".XXXXXX";
  temp.insert(temp.end(), pattern.begin(), pattern.end());
  temp.push_back('\0');
  Sink sink;
  sink.fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (sink.fd < 0) return Failure(FetchResult::kLocalFile, std::string("local file: ") + std::strerror(errno));
  sink.limit = request.maxBytes;
  sink.cancel = cancel;

  GlobalInit();
  std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
  char errors[CURL_ERROR_SIZE] = {};
  // Stays a failure if no curl handle can be made, so the error path below also covers that case.
  CURLcode rc = CURLE_FAILED_INIT;
  if (curl) {
    CURL* c = curl.get();
    // Escapes what would change the URL's meaning: "a b#1" becomes "a%20b%231".
    std::unique_ptr<char, void (*)(void*)> escaped(
        curl_easy_escape(c, request.name.data(), static_cast<int>(request.name.size())), curl_free);
    const std::string url = "ftp://" + request.host + ":" + std::to_string(request.port) + request.folder + "/" +
                            (escaped ? escaped.get() : "");
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(c, CURLOPT_USERNAME, request.user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, request.password.c_str());
    curl_easy_setopt(c, CURLOPT_TRANSFERTEXT, 0L);  // binary
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, request.stallSeconds);
    // With the next option this ends a transfer that stays below one byte a second for
    // stallSeconds. A slow one that keeps moving has no total time limit.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, request.stallSeconds);
    // Stops early when the server announces the size; the limit in Write holds when it does not.
    curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &sink);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errors);
    rc = curl_easy_perform(c);
  }
  // Closing can report a write error that came late, so the rename waits for it.
  const bool closed = ::close(sink.fd) == 0;
  if (rc == CURLE_OK && closed && !sink.writeFailed) {
    if (::rename(temp.data(), final.c_str()) == 0) {
      FetchResult r;
      r.path = final;
      return r;
    }
    // Saved first, since unlink may change errno.
    const int e = errno;
    ::unlink(temp.data());
    return Failure(FetchResult::kLocalFile, std::string("local file: ") + std::strerror(e));
  }
  ::unlink(temp.data());
  // Cancelling, the size limit and a failed write each reach curl as a callback that stopped the
  // transfer. They are told apart here before curl's general error text is used.
  if (cancel && cancel->load()) return Failure(FetchResult::kCancelled, "cancelled");
  if (sink.tooLarge || rc == CURLE_FILESIZE_EXCEEDED)
    return Failure(FetchResult::kTooLarge, "picture larger than " + std::to_string(request.maxBytes) + " bytes");
  if (sink.writeFailed || !closed) return Failure(FetchResult::kLocalFile, "local file: write failed");
  std::string what = curl_easy_strerror(rc);
  if (errors[0]) what += std::string(" (") + errors + ")";
  return Failure(FetchResult::kTransfer, "FTP: " + what);
}

}  // namespace kvcapture

namespace kvcapture {
namespace {
constexpr std::size_t kCaptureNameBytes = 40;

// Each byte a character of Latin-1, written in UTF-8.
std::string Latin1AsUtf8(const char* bytes, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    // A byte from 0x80 up becomes two: 0xE9 gives 0xC3 0xA9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}
}  // namespace

// A nonzero rc means the capture failed. With rc 0 and fetched false, the name was refused and
// o.name still holds it; with fetched true, o.fetch tells how the download went.
CaptureOutcome CaptureAndFetch(const kvpage::LinkHandle& handle, FetchRequest request,
                               const std::atomic<bool>* cancel) {
  CaptureOutcome o;
  char name[kCaptureNameBytes] = {};
  o.rc = ScreenCapture(name, handle);
  if (o.rc != 0) return o;
  // strnlen, because a name may fill all 40 bytes and leave no ending zero.
  o.name = Latin1AsUtf8(name, strnlen(name, kCaptureNameBytes));
  // The name comes from the rack: it must name a file in the picture folder.
  if (!PictureNameProblem(o.name).empty()) return o;
  // Replaces whatever name the caller set; request is this function's own copy.
  request.name = o.name;
  o.fetched = true;
  o.fetch = Fetch(request, cancel);
  return o;
}

}  // namespace kvcapture
