// The rack's screen capture: the capture command, and the picture it names
// fetched over FTP with libcurl, on the calling thread (the page runs it off
// its window). No Qt: the thread-sanitizer tree runs it against a real FTP server.
//
// The picture's name comes from the rack and is checked before it names a
// file here or there; the password travels as a credential, never in the
// URL; the download is bounded and lands in a temporary file that replaces
// the named one only when the transfer succeeded.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "pages/common/core/RackLink.h"

namespace kvcapture {

// Why the rack's picture name cannot be used (empty, absolute, a folder in
// it, "..", control characters); empty when it can.
std::string PictureNameProblem(const std::string& name);

struct FetchRequest {
  std::string host;  // a host name or dotted IPv4 address
  int port = 21;
  std::string user = "root";
  std::string password;
  std::string folder = "/picture";  // on the rack
  std::string name;                 // of the picture, in folder there and here
  std::string localFolder;          // where the picture is stored
  std::size_t maxBytes = 32u << 20;
  long connectTimeoutMs = 5000;
  long stallSeconds = 10;  // no byte for this long ends the transfer
};

struct FetchResult {
  enum Kind { kOk, kBadRequest, kLocalFile, kTransfer, kTooLarge, kCancelled };
  Kind kind = kOk;
  std::string error;  // what failed, for the log; never holds the password
  std::string path;   // the stored picture, when kind is kOk
  bool ok() const { return kind == kOk; }
};

// The whole transfer on the calling thread; `cancel` (may be null) ends it
// early when set.
FetchResult Fetch(const FetchRequest& request, const std::atomic<bool>* cancel = nullptr);

// The capture command on `handle`, then, when the picture's name it answers
// can be used, the fetch of that picture (`request` without its name).
struct CaptureOutcome {
  int rc = 0;            // the command's result; nothing follows unless 0
  std::string name;      // the rack's name (Latin-1 bytes up to the first NUL) as UTF-8
  bool fetched = false;  // the name could be used: the transfer ran
  FetchResult fetch;
};
CaptureOutcome CaptureAndFetch(const kvpage::LinkHandle& handle, FetchRequest request,
                               const std::atomic<bool>* cancel = nullptr);

}  // namespace kvcapture
