// The screen capture's FTP fetch against a real FTP server (pyftpdlib on
// 127.0.0.1): names that are refused before any traffic, a good fetch, the
// failures that keep an older picture, the size bound and cancelling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "pages/simulator/core/capture_fetch.h"
#include "tests/pages/simulator/ftp_peer.h"

namespace {

using kvcapture::FetchRequest;
using kvcapture::FetchResult;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// alike here; Exists tells them apart.
std::string Read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The stream is a temporary that truncates the file and closes at the end of the statement, so the
// bytes are written out before the next line fetches or compares them.
void Write(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// Files in a folder, hidden ones included (a leftover temporary file).
int FileCount(const std::string& folder) {
  // The -A option lists dot files but leaves out "." and "..", so an empty folder counts as 0. A
  // command that cannot run or prints no number gives -1, which matches no expected count.
  const std::string cmd = "ls -A '" + folder + "' | wc -l";
  FILE* p = ::popen(cmd.c_str(), "r");
  int n = -1;
  if (p && std::fscanf(p, "%d", &n) != 1) n = -1;
  if (p) ::pclose(p);
  return n;
}

// Each test gets its own tree: the server hands out the rack folder and fetches store into the
// here folder, so whatever lies in here was put there by the test or by Fetch. The server runs
// only after StartPeer.
class CaptureFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the unique name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/capture_fetch_XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    top = dir;
    remote = top + "/rack";
    local = top + "/here";
    ASSERT_EQ(::mkdir(remote.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((remote + "/picture").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(local.c_str(), 0700), 0);
    // 8 + 3000 = 3008 bytes, well over the 1000 that TheDownloadIsBounded allows. The line-end
    // bytes at the front would expose a transfer that converts text.
    picture = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(3000, 'x');
    Write(remote + "/picture/shot01.png", picture);
    Write(remote + "/picture/with space.png", "spaced");
  }
  void TearDown() override { std::system(("rm -rf '" + top + "'").c_str()); }

  void StartPeer(int rate = 0) {
    peer = std::make_unique<ftptest::FtpPeer>(remote, "qv-lamp", top + "/ftp.log", rate);
    ASSERT_TRUE(peer->ok()) << "pyftpdlib did not start";
  }
  FetchRequest Request(const std::string& name, const std::string& password = "qv-lamp") const {
    FetchRequest r;
    r.host = "127.0.0.1";
    // The port comes from the running peer, so StartPeer has to come before Request; without a
    // peer the request names FTP's usual port 21.
    r.port = peer ? peer->Port() : 21;
    r.password = password;
    r.name = name;
    r.localFolder = local;
    return r;
  }
  // Waits (bounded) until the server noted this event.
  bool ServerNoted(const std::string& event) const {
    // 500 rounds with 10 ms sleeps wait about five seconds before giving up, and the event list is
    // read afresh in each round.
    for (int i = 0; i < 500; ++i) {
      for (const std::string& e : peer->Events())
        if (e == event) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  std::string top, remote, local, picture;
  std::unique_ptr<ftptest::FtpPeer> peer;
};

TEST(PictureName, RefusedAndAcceptedNames) {
  // Two dots are refused even inside a plain name such as "x..png", and so are both kinds of slash
  // and control characters.
  for (const char* bad : {"", "../x.png", "/abs/x.png", "a/b.png", "a\\b.png", "\\x.png", "..", "x..png",
                          "shot\n.png", "shot\x7f.png", "tab\t.png"})
    EXPECT_NE(kvcapture::PictureNameProblem(bad), "") << '"' << bad << '"';
  for (const char* good : {"shot01.png", "capture_12.png", "with space.png", ".hidden.png", "图.png"})
    EXPECT_EQ(kvcapture::PictureNameProblem(good), "") << good;
}

TEST_F(CaptureFetch, AGoodFetchStoresThePicture) {
  StartPeer();
  for (const char* name : {"shot01.png", "with space.png"}) {
    SCOPED_TRACE(name);
    const FetchResult r = kvcapture::Fetch(Request(name));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.path, local + "/" + name);
    EXPECT_EQ(Read(r.path), Read(remote + "/picture/" + name));
  }
  EXPECT_TRUE(ServerNoted("login root"));
  EXPECT_TRUE(ServerNoted("sent picture/shot01.png"));
  EXPECT_TRUE(ServerNoted("sent picture/with space.png"));
  EXPECT_EQ(FileCount(local), 2) << "a temporary file was left";
  // A later capture of the same name replaces the file.
  Write(remote + "/picture/shot01.png", "newer");
  ASSERT_TRUE(kvcapture::Fetch(Request("shot01.png")).ok());
  EXPECT_EQ(Read(local + "/shot01.png"), "newer");
}

TEST_F(CaptureFetch, FailuresKeepTheOlderPictureAndSayWhy) {
  StartPeer();
  Write(local + "/shot01.png", "older");
  Write(local + "/missing.png", "older missing");
  struct Case {
    const char* name;
    std::string password;
    FetchResult::Kind kind;
    std::string kept;  // file that keeps its content
  };
  // The first case fails at the login although the picture exists; the second logs in but asks for
  // a file that only the local folder has.
  const Case cases[] = {
      {"shot01.png", "wrong-secret", FetchResult::kTransfer, "shot01.png"},
      {"missing.png", "qv-lamp", FetchResult::kTransfer, "missing.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FetchResult r = kvcapture::Fetch(Request(c.name, c.password));
    EXPECT_EQ(r.kind, c.kind) << r.error;
    EXPECT_NE(r.error, "");
    EXPECT_EQ(r.error.find(c.password), std::string::npos) << "the password reached the error text";
    // Both older files begin with "older", so five characters suffice for either case.
    EXPECT_EQ(Read(local + "/" + c.kept).substr(0, 5), "older");
  }
  EXPECT_TRUE(ServerNoted("login-failed root"));
  EXPECT_EQ(FileCount(local), 2) << "a temporary file was left";
}

TEST_F(CaptureFetch, RefusedRequestsSendNothing) {
  StartPeer();
  FetchRequest badHost = Request("shot01.png");
  // Name and folder are each valid where the other part is bad, so the refusal must come from the
  // host here and from the folder below.
  badHost.host = "127.0.0.1@evil";
  FetchRequest badFolder = Request("shot01.png");
  badFolder.folder = "/picture/../etc";
  for (const FetchRequest& r : {Request("../x.png"), Request("/abs/x.png"), Request("a/b.png"), badHost, badFolder})
    EXPECT_EQ(kvcapture::Fetch(r).kind, FetchResult::kBadRequest) << r.name << " " << r.host;
  // Nothing reached the server: the next connection is its first event.
  ASSERT_TRUE(kvcapture::Fetch(Request("shot01.png")).ok());
  // Waiting for the last event of the good fetch makes the list complete before it is counted; a
  // refused request that had connected would add to the three.
  ASSERT_TRUE(ServerNoted("sent picture/shot01.png"));
  EXPECT_EQ(peer->Events().front(), "connect");
  EXPECT_EQ(peer->Events().size(), 3u);  // connect, login, sent
  EXPECT_EQ(FileCount(local), 1);
}

TEST_F(CaptureFetch, TheDownloadIsBounded) {
  StartPeer();
  FetchRequest r = Request("shot01.png");
  r.maxBytes = 1000;
  const FetchResult result = kvcapture::Fetch(r);
  EXPECT_EQ(result.kind, FetchResult::kTooLarge) << result.error;
  EXPECT_FALSE(Exists(local + "/shot01.png"));
  // A count of 0 also rules out a partial download under a temporary name.
  EXPECT_EQ(FileCount(local), 0);
}

TEST_F(CaptureFetch, ACancelEndsATransferAndTheNextOneGoesThrough) {
  Write(remote + "/picture/big.png", std::string(200000, 'b'));
  StartPeer(20000);  // ten seconds for the big picture
  std::atomic<bool> cancel{false};
  FetchResult got;
  std::thread transfer([&] { got = kvcapture::Fetch(Request("big.png"), &cancel); });
  // Cancelling only after the login makes sure the cancel meets a connection in use, not a fetch
  // that has yet to start.
  ASSERT_TRUE(ServerNoted("login root"));
  const auto cancelled = std::chrono::steady_clock::now();
  cancel = true;
  transfer.join();
  // Uncut, the transfer takes 200000 / 20000 = 10 seconds, so ending within 3 shows that the
  // cancel stopped it. The result is read only after the join, once the other thread has finished
  // writing it.
  EXPECT_LT(std::chrono::steady_clock::now() - cancelled, std::chrono::seconds(3));
  EXPECT_EQ(got.kind, FetchResult::kCancelled);
  EXPECT_FALSE(Exists(local + "/big.png"));
  EXPECT_EQ(FileCount(local), 0);
  // The flag is still true, but this request is not given it.
  EXPECT_TRUE(kvcapture::Fetch(Request("with space.png")).ok());
}

}  // namespace
