// The single-instance rendezvous between real processes over real sockets, each test in a runtime
// directory of its own.

#include "platform/instance/SingleInstance.h"

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/syscall.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <set>
#include <thread>

#include "platform/instance/InstanceDirectory.h"
#include "platform/instance/LockFile.h"
#include "tests/instance/InstanceTestSupport.h"

namespace kestrin::instance {
namespace {

using namespace kestrin::instance::testing;
namespace fs = std::filesystem;

class SingleInstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kestrin-instance-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    runtime_ = pattern;
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
  }
  void TearDown() override {
    ::unsetenv("XDG_RUNTIME_DIR");
    std::error_code ignored;
    fs::remove_all(runtime_, ignored);
  }

  std::string Directory() const { return runtime_ + "/kestrin"; }
  // A client in a process of its own: it connects, says 'C' on `connected` and holds its
  // connection until `release` is closed.
  ChildProcess ForkConnectedClient(Pipe& connected, Pipe& release) const {
    return ChildProcess::Fork([&] {
      connected.read.Reset();
      release.write.Reset();
      UniqueFd socket = ConnectTo(SocketFile());
      connected.Send('C');
      release.Receive();
      return socket ? 0 : 1;
    });
  }

  std::string SocketFile() const {
    return Directory() + "/" + EndpointNameFor(kSignature) + ".socket";
  }
  std::string LockFile() const { return Directory() + "/" + EndpointNameFor(kSignature) + ".lock"; }

  // Runs body in a child while this process serves as the running instance; returns the child's
  // exit status and adds what the endpoint heard to `relaunches`.
  static int RunAgainst(Endpoint& endpoint, std::function<int()> body, int& relaunches) {
    ChildProcess child = ChildProcess::Fork(body);
    relaunches += ServeUntilReadable(endpoint, child.ExitDescriptor());
    return child.Wait();
  }

  // What a claim made in a child came to, as a line the test compares: for one that took its
  // place, where, the directory's mode and owner and how often one more start reached it;
  // otherwise its note.
  static std::string Described(ClaimResult& claim) {
    if (claim.outcome != Outcome::Primary) return claim.note;
    const std::string socket = claim.endpoint->SocketPath();
    const std::string directory = socket.substr(0, socket.rfind('/'));
    int relaunches = 0;
    RunAgainst(*claim.endpoint, StartSecondInstance, relaunches);
    char mode[16];
    std::snprintf(mode, sizeof mode, "%o", ModeOf(directory) & 07777);
    return "used " + socket + ", directory " + mode +
           (OwnerOf(directory) == ::geteuid() ? "" : " of another user") + ", relaunched " +
           std::to_string(relaunches);
  }
  // Described() of a claim that used our private directory at `directory` as it should.
  static std::string UsedIn(const std::string& directory) {
    return "used " + directory + "/" + EndpointNameFor(kSignature) +
           ".socket, directory 700, relaunched 1";
  }

  // The proof that the running instance still works: one more start reaches it, exactly once.
  static void ExpectOneRelaunch(Endpoint& endpoint) {
    int relaunches = 0;
    EXPECT_EQ(RunAgainst(endpoint, StartSecondInstance, relaunches), 0);
    EXPECT_EQ(relaunches, 1);
  }

  std::string runtime_;
};

void Touch(const std::string& path) {
  UniqueFd file(::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
}

// From a child: a line for the test, unbuffered, as the child ends with _exit().
void Report(const std::string& line) { (void)!::write(STDOUT_FILENO, line.data(), line.size()); }

// Everything under `root` with its type, mode and owner, links not followed.
std::string Listing(const std::string& root) {
  std::string listing;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    char line[64];
    std::snprintf(line, sizeof line, " %o %u\n", ModeOf(path), OwnerOf(path));
    listing += path + line;
  }
  return listing;
}

// Runs body in a child with a /tmp of its own (TakeOwnTmp); returns what it reported, or
// nullopt where the system allows no such child, with whyNot saying why.
std::optional<std::string> ReportWithOwnTmp(const std::function<std::string()>& body,
                                            std::string& whyNot) {
  ChildProcess child = ChildProcess::Fork(
      [&] {
        std::string refused;
        if (!TakeOwnTmp(refused)) {
          Report(refused);
          return kNoOwnTmp;
        }
        Report(body());
        return 0;
      },
      {.output = test::Stream::kCaptured});
  const int status = child.Wait();
  if (status == kNoOwnTmp) {
    whyNot = child.Stdout();
    return std::nullopt;
  }
  if (status != 0) return "the child ended with " + std::to_string(status);
  return child.Stdout();
}

std::set<int> OpenDescriptors() {
  std::set<int> open;
  for (int fd = 0; fd < 4096; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) open.insert(fd);
  }
  return open;
}

TEST_F(SingleInstanceTest, EverySecondInstanceEndsAtOnceAndTheFirstHearsOfItOnce) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  for (int start = 0; start < 3; ++start) ExpectOneRelaunch(*first.endpoint);

  EXPECT_EQ(first.endpoint->PendingClients(), 0u);
  pollfd idle{first.endpoint->Descriptor(), POLLIN, 0};
  EXPECT_EQ(::poll(&idle, 1, 0), 0) << "an idle endpoint must not keep waking its owner";
}

TEST_F(SingleInstanceTest, TheRendezvousIsPrivateWhateverTheUmaskAndLeavesNothingBehind) {
  const std::set<int> before = OpenDescriptors();
  const mode_t savedUmask = ::umask(0);
  {
    ClaimResult first = Claim(kSignature, kPatient);
    ::umask(savedUmask);
    ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;

    EXPECT_TRUE(S_ISDIR(ModeOf(Directory())));
    EXPECT_EQ(ModeOf(Directory()) & 07777, 0700u);
    EXPECT_EQ(OwnerOf(Directory()), ::geteuid());
    EXPECT_TRUE(S_ISSOCK(ModeOf(SocketFile())));
    EXPECT_EQ(ModeOf(SocketFile()) & 077, 0u);
    EXPECT_EQ(ModeOf(LockFile()) & 077, 0u);
    for (int fd : OpenDescriptors()) {
      if (!before.contains(fd)) {
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "fd " << fd;
      }
    }
  }
  ::umask(savedUmask);
  EXPECT_EQ(OpenDescriptors(), before);
  EXPECT_FALSE(fs::exists(fs::symlink_status(SocketFile())));
  EXPECT_EQ(Claim(kSignature, kPatient).outcome, Outcome::Primary)
      << "the claim goes with the endpoint";
}

TEST_F(SingleInstanceTest, ASocketLeftByAKilledInstanceDoesNotBlockTheNextStart) {
  Pipe ready, stop;
  ChildProcess killed = ChildProcess::Fork([&] { return RunFirstInstance(ready, stop); });
  ready.write.Reset();
  ASSERT_EQ(ready.Receive(), 'P');
  ASSERT_EQ(::kill(killed.Pid(), SIGKILL), 0);
  EXPECT_EQ(killed.Wait(), 128 + SIGKILL);
  ASSERT_TRUE(S_ISSOCK(ModeOf(SocketFile()))) << "kill -9 leaves the socket behind";

  ClaimResult next = Claim(kSignature, kPatient);
  ASSERT_EQ(next.outcome, Outcome::Primary) << next.note;
  ExpectOneRelaunch(*next.endpoint);
}

TEST_F(SingleInstanceTest, OfInstancesStartingTogetherExactlyOneRunsAndHearsOfAllOthers) {
  constexpr int kStarters = 8;
  Pipe go, reports, stop;
  std::vector<ChildProcess> starters;
  for (int i = 0; i < kStarters; ++i) {
    starters.push_back(ChildProcess::Fork([&] {
      go.write.Reset();
      stop.write.Reset();
      go.Receive();  // all are let go at once, when the parent closes its end
      ClaimResult claim = Claim(kSignature, kPatient);
      if (claim.outcome != Outcome::Primary) {
        reports.Send(claim.outcome == Outcome::Secondary ? 'S' : 'U');
        return ExitCodeOf(claim.outcome);
      }
      reports.Send('P');
      const int relaunches = ServeUntilReadable(*claim.endpoint, stop.read.Get());
      return 64 + relaunches + claim.endpoint->HandleReadable();
    }));
  }
  go.write.Reset();
  reports.write.Reset();
  std::string outcomes;
  for (int i = 0; i < kStarters; ++i) outcomes += reports.Receive();
  stop.write.Reset();

  std::sort(outcomes.begin(), outcomes.end());
  std::string expected(kStarters, 'S');
  expected.front() = 'P';
  EXPECT_EQ(outcomes, expected);
  std::multiset<int> statuses;
  for (auto& starter : starters) statuses.insert(starter.Wait());
  EXPECT_EQ(statuses.count(0), static_cast<std::size_t>(kStarters - 1));
  EXPECT_EQ(statuses.count(64 + kStarters - 1), 1u);
}

TEST_F(SingleInstanceTest, AHungFirstInstanceDoesNotHoldUpTheNextAndLaterRelaunchesNothing) {
  Pipe ready, stop;
  ChildProcess hung = ChildProcess::Fork([&] { return RunFirstInstance(ready, stop); });
  ready.write.Reset();
  ASSERT_EQ(ready.Receive(), 'P');
  ASSERT_EQ(::kill(hung.Pid(), SIGSTOP), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(hung.Pid(), &status, WUNTRACED), hung.Pid());
  ASSERT_TRUE(WIFSTOPPED(status));

  ClaimResult next =
      Claim(kSignature, {std::chrono::milliseconds(50), kPatient.silentClientDeadline});
  EXPECT_EQ(next.outcome, Outcome::Unavailable);
  EXPECT_NE(next.note.find("did not answer"), std::string::npos) << next.note;
  EXPECT_EQ(next.note.find('\n'), std::string::npos);

  ASSERT_EQ(::kill(hung.Pid(), SIGCONT), 0);
  stop.write.Reset();
  EXPECT_EQ(hung.Wait(), 64) << "woken up, it must find a closed connection, not a request";
}

// A starter with a short deadline, in a process of its own: it must give up at that deadline,
// running on its own with a note that the running instance did not answer.
void ExpectAStarterToFindNoAnswer() {
  ChildProcess starter = ChildProcess::Fork(
      [] {
        const ClaimResult claim =
            Claim(kSignature, {std::chrono::milliseconds(50), kPatient.silentClientDeadline});
        std::fprintf(stderr, "%s\n", claim.note.c_str());
        return claim.outcome == Outcome::Unavailable &&
                       claim.note.find("did not answer") != std::string::npos
                   ? 0
                   : 1;
      },
      {.errors = test::Stream::kCaptured});
  const std::optional<int> status = starter.WaitForExit();
  EXPECT_TRUE(test::ExitedWith(status, 0))
      << test::DescribeStatus(status) << ": " << starter.Stderr();
}

// Stopped with its backlog full, the instance cannot even take a connection: the starter's
// connect must give up at its deadline like any other wait, and say it was not answered.
TEST_F(SingleInstanceTest, AHungFirstInstanceWithAFullBacklogDoesNotHoldUpTheNext) {
  Pipe ready, stop;
  ChildProcess hung = ChildProcess::Fork([&] { return RunFirstInstance(ready, stop); });
  ready.write.Reset();
  ASSERT_EQ(ready.Receive(), 'P');
  ASSERT_EQ(::kill(hung.Pid(), SIGSTOP), 0);
  std::vector<UniqueFd> backlog;
  for (bool full = false; !full && backlog.size() < 100000;) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    SocketFile().copy(address.sun_path, sizeof address.sun_path - 1);
    full =
        ::connect(socket.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0;
    ASSERT_TRUE(!full || errno == EAGAIN) << std::strerror(errno);
    backlog.push_back(std::move(socket));
  }
  ExpectAStarterToFindNoAnswer();
  ASSERT_EQ(::kill(hung.Pid(), SIGCONT), 0);
}

// A stand-in for the running instance: holds the claim and listens at the socket, but closes
// the first `closings` connections unanswered before it answers one properly.
class StandIn {
 public:
  StandIn(const std::string& directory, const std::string& lockFile, const std::string& socketFile,
          bool listening) {
    fs::create_directory(directory);
    fs::permissions(directory, fs::perms::owner_all);
    lock_.Reset(::open(lockFile.c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600));
    held_ = ::flock(lock_.Get(), LOCK_EX | LOCK_NB) == 0;
    if (!listening) return;
    listener_.Reset(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    socketFile.copy(address.sun_path, sizeof address.sun_path - 1);
    held_ =
        held_ &&
        ::bind(listener_.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_.Get(), 8) == 0;
  }
  bool Held() const { return held_; }

  // Until `ended` is readable: closes the first `closings` connections as they come, then greets
  // the next and acknowledges its request. Says whether it answered one.
  bool CloseThenAnswer(int closings, int ended) const {
    for (int closed = 0;;) {
      pollfd watched[2] = {{listener_.Get(), POLLIN, 0}, {ended, POLLIN, 0}};
      if (::poll(watched, 2, test::kPatienceMs) <= 0 || watched[1].revents != 0) return false;
      UniqueFd client(::accept4(listener_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
      if (closed++ < closings) continue;
      SendAll(client.Get(), BytesOf(MessageKind::Greeting));
      std::string request(kMessageSize, '\0');
      ::recv(client.Get(), request.data(), request.size(), MSG_WAITALL);
      SendAll(client.Get(), BytesOf(MessageKind::Acknowledge));
      return request == BytesOf(MessageKind::Relaunch);
    }
  }

 private:
  UniqueFd lock_;
  UniqueFd listener_;
  bool held_ = false;
};

// An instance that is ending or binding again closes connections; a starter tries again a few
// times before it gives up, and then says why.
TEST_F(SingleInstanceTest, AStarterOutlastsThreeLostConnectionsButNotFour) {
  struct Case {
    int closings;
    Outcome outcome;
  };
  for (const Case c : {Case{3, Outcome::Secondary}, Case{4, Outcome::Unavailable}}) {
    SCOPED_TRACE(c.closings);
    StandIn instance(Directory(), LockFile(), SocketFile(), true);
    ASSERT_TRUE(instance.Held());
    ChildProcess starter = ChildProcess::Fork(
        [&] {
          const ClaimResult claim = Claim(kSignature, kPatient);
          std::fprintf(stderr, "%s\n", claim.note.c_str());
          return ExitCodeOf(claim.outcome);
        },
        {.errors = test::Stream::kCaptured});
    EXPECT_EQ(instance.CloseThenAnswer(c.closings, starter.ExitDescriptor()),
              c.outcome == Outcome::Secondary);
    EXPECT_EQ(starter.Wait(), ExitCodeOf(c.outcome)) << starter.Stderr();
    fs::remove_all(Directory());
  }
}

// The claim held but nothing listening (an instance stopped before it bound its socket): the
// starter gives up at its deadline.
TEST_F(SingleInstanceTest, AClaimWithoutAListenerIsGivenUpOnAtTheDeadline) {
  StandIn instance(Directory(), LockFile(), SocketFile(), false);
  ASSERT_TRUE(instance.Held());
  ExpectAStarterToFindNoAnswer();
}

struct BadClient {
  const char* what;
  std::string payload;
};

std::string WithByte(std::string bytes, std::size_t index, char value) {
  bytes[index] = value;
  return bytes;
}

TEST_F(SingleInstanceTest, GarbageOversizedAndWrongMessagesChangeNothing) {
  const std::string request = BytesOf(MessageKind::Relaunch);
  const BadClient kBadClients[] = {
      {"nothing at all", ""},
      {"garbage", "GET / HTTP/1.0\r\n\r\n"},
      {"a request and one byte more", request + "x"},
      {"a request twice", request + request},
      {"64 KiB", std::string(64 * 1024, 'R')},
      {"a request cut short", request.substr(0, kMessageSize - 1)},
      {"another version", WithByte(request, 4, 2)},
      {"the greeting sent back", BytesOf(MessageKind::Greeting)},
      {"an acknowledgement", BytesOf(MessageKind::Acknowledge)},
      {"a request with its padding set", WithByte(request, 7, 1)},
      {"a token with a tab", TokenRequest("a\tb")},
      {"a token that is no UTF-8", TokenRequest("caf\xe9")},
      {"a token announced empty", TokenRequest("", 0)},
      {"a token cut short", TokenRequest("abcdef").substr(0, kMessageSize + 3)},
      {"a token one byte longer than announced", TokenRequest("abc") + "d"},
      {"a token over the limit", TokenRequest(std::string(kMaxRelaunchTokenLength + 1, 'a'))},
  };
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  int relaunches = 0;
  for (const BadClient& bad : kBadClients) {
    const int status = RunAgainst(
        *first.endpoint,
        [&] {
          UniqueFd client = ConnectTo(SocketFile());
          if (!client) return 3;
          SendAll(client.Get(), bad.payload);
          ::shutdown(client.Get(), SHUT_WR);
          // The greeting, and then nothing: no acknowledgement for anything but the request.
          return ReceiveUntilClosed(client.Get()) == BytesOf(MessageKind::Greeting) ? 0 : 1;
        },
        relaunches);
    EXPECT_EQ(status, 0) << bad.what;
  }
  EXPECT_EQ(relaunches, 0);
  EXPECT_EQ(first.endpoint->TakeActivationToken(), "");
  ExpectOneRelaunch(*first.endpoint);
}

// The launcher's token reaches the running instance once, a startup id of free text as well as
// a compositor's token; one that cannot travel stays behind, and the relaunch still counts.
TEST_F(SingleInstanceTest, AStartHandsItsActivationTokenToTheRunningInstanceOnce) {
  const std::string atLimit(kMaxRelaunchTokenLength, 't');
  const std::string pastTheOldLimit(kMaxActivationTokenLength + 1, 't');
  struct Case {
    std::string given;
    std::string arrives;
  };
  const Case kCases[] = {
      {"launcher-42_TIME7", "launcher-42_TIME7"},
      {pastTheOldLimit, pastTheOldLimit},
      {"launch 1_TIME100", "launch 1_TIME100"},
      {"h\xc3\xa9llo-1_TIME100", "h\xc3\xa9llo-1_TIME100"},
      {atLimit, atLimit},
      {atLimit + "t", ""},
      {"tab\t1_TIME100", ""},
      {"", ""},
  };
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  for (const Case& c : kCases) {
    Options starter = kPatient;
    starter.activationToken = c.given;
    int relaunches = 0;
    EXPECT_EQ(RunAgainst(
                  *first.endpoint, [&] { return ExitCodeOf(Claim(kSignature, starter).outcome); },
                  relaunches),
              0);
    EXPECT_EQ(relaunches, 1) << c.given.substr(0, 20);
    EXPECT_EQ(first.endpoint->TakeActivationToken(), c.arrives) << c.given.substr(0, 20);
    EXPECT_EQ(first.endpoint->TakeActivationToken(), "") << "a token is good for one use";
  }
  // A start from a terminal served just after one from the launcher, before the window took the
  // token: the launcher's token still waits for it.
  for (const std::string given : {"launcher-43_TIME8", ""}) {
    Options starter = kPatient;
    starter.activationToken = given;
    int relaunches = 0;
    EXPECT_EQ(RunAgainst(
                  *first.endpoint, [&] { return ExitCodeOf(Claim(kSignature, starter).outcome); },
                  relaunches),
              0);
  }
  EXPECT_EQ(first.endpoint->TakeActivationToken(), "launcher-43_TIME8");
}

// An instance built before tokens, as it read requests: byte for byte the plain one, and the
// connection closed unanswered at the first byte that differs. Ends with 10 x the connections it
// dropped + the requests it acknowledged, once it has acknowledged one or `stop` is closed.
int ServeAsAnInstanceFromBeforeTokens(int listener, const Pipe& stop) {
  const std::string plain = BytesOf(MessageKind::Relaunch);
  for (int dropped = 0;; ++dropped) {
    pollfd waiting[2] = {{listener, POLLIN, 0}, {stop.read.Get(), POLLIN, 0}};
    RetryOnInterrupt([&] { return ::poll(waiting, 2, -1); });
    if (waiting[1].revents != 0) return 10 * dropped;
    UniqueFd client(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!client) return 100;
    SendAll(client.Get(), BytesOf(MessageKind::Greeting));
    std::string received;
    char buffer[kMessageSize + 1];
    for (;;) {
      const ssize_t n = ::recv(client.Get(), buffer, kMessageSize + 1 - received.size(), 0);
      if (n <= 0) break;
      received.append(buffer, static_cast<std::size_t>(n));
      if (received.size() > kMessageSize || plain.compare(0, received.size(), received) != 0) break;
      if (received == plain) {
        SendAll(client.Get(), BytesOf(MessageKind::Acknowledge));
        return 10 * dropped + 1;
      }
    }
  }
}

// Whatever the token, a compositor's or a startup id of text past what older instances took:
// an instance that drops the form is asked again in the plain one.
TEST_F(SingleInstanceTest, AnInstanceFromBeforeTokensIsAskedAgainInThePlainForm) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  for (const std::string& token :
       {std::string("launcher-42_TIME7"), std::string("launch 1 h\xc3\xa9llo_TIME7"),
        std::string(kMaxActivationTokenLength + 1, 't')}) {
    SCOPED_TRACE(token.substr(0, 20));
    const std::string oldSocket = runtime_ + "/old-instance";
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    oldSocket.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address),
              0);
    ASSERT_EQ(::listen(listener.Get(), 4), 0);
    // The old instance takes the place of ours, whose claim keeps the starter from taking over.
    ASSERT_EQ(::rename(oldSocket.c_str(), SocketFile().c_str()), 0);
    Pipe stop;
    ChildProcess old = ChildProcess::Fork([&] {
      stop.write.Reset();
      return ServeAsAnInstanceFromBeforeTokens(listener.Get(), stop);
    });
    listener.Reset();
    stop.read.Reset();

    Options starter = kPatient;
    starter.activationToken = token;
    const ClaimResult second = Claim(kSignature, starter);
    EXPECT_EQ(second.outcome, Outcome::Secondary) << second.note;
    stop.write.Reset();
    EXPECT_EQ(old.Wait(), 11) << "one request in the new form dropped, then the plain one";
  }
}

// A process that opens connection after connection and never speaks holds one place: its first
// connection is greeted and kept until its deadline, every further one closed unanswered.
TEST_F(SingleInstanceTest, SilentClientsCostNothingAndDoNotStandInTheWay) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  Pipe ready, release;
  ChildProcess silent = ChildProcess::Fork([&] {
    release.write.Reset();
    std::vector<UniqueFd> connections;
    for (std::size_t i = 0; i < 3 * kMaxPendingClients; ++i) {
      connections.push_back(ConnectTo(SocketFile()));
      if (i == 0 && !ReceivesGreeting(connections.back().Get())) return 1;
      if (i > 0 && !ReceiveUntilClosed(connections.back().Get()).empty()) return 2;
    }
    ready.Send('R');
    release.Receive();
    return 0;
  });
  ready.write.Reset();
  release.read.Reset();
  int relaunches = ServeUntilReadable(*first.endpoint, ready.read.Get());
  EXPECT_EQ(first.endpoint->PendingClients(), 1u);

  ExpectOneRelaunch(*first.endpoint);
  release.write.Reset();
  relaunches += ServeUntilReadable(*first.endpoint, silent.ExitDescriptor());
  EXPECT_EQ(silent.Wait(), 0);
  EXPECT_EQ(relaunches, 0);
}

// A starter that has been greeted keeps its place while a crowd of other processes connects
// after it, more than there are places: its request, sent only then, is still heard.
TEST_F(SingleInstanceTest, AGreetedStarterIsNeverPushedOutByLaterConnections) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  Pipe greeted, go;
  ChildProcess starter = ChildProcess::Fork([&] {
    greeted.read.Reset();
    go.write.Reset();
    UniqueFd socket = ConnectTo(SocketFile());
    if (!ReceivesGreeting(socket.Get())) return 1;
    greeted.Send('G');
    go.Receive();
    SendAll(socket.Get(), BytesOf(MessageKind::Relaunch));
    // Only the answer: the crowd, forked later, holds copies of this connection, so neither its
    // close nor a request dropped unread is seen here; patience ends the wait instead.
    pollfd answered{socket.Get(), POLLIN, 0};
    if (::poll(&answered, 1, 60000) != 1) return 3;
    std::string answer(kMessageSize, '\0');
    ::recv(socket.Get(), answer.data(), answer.size(), MSG_WAITALL);
    return answer == BytesOf(MessageKind::Acknowledge) ? 0 : 2;
  });
  greeted.write.Reset();
  go.read.Reset();
  int relaunches = ServeUntilReadable(*first.endpoint, greeted.read.Get());
  ASSERT_EQ(greeted.Receive(), 'G');

  Pipe connected, release;
  std::vector<ChildProcess> crowd;
  for (std::size_t i = 0; i < 2 * kMaxPendingClients; ++i) {
    crowd.push_back(ForkConnectedClient(connected, release));
  }
  connected.write.Reset();
  release.read.Reset();
  for (std::size_t arrived = 0; arrived < crowd.size(); ++arrived) {
    relaunches += ServeUntilReadable(*first.endpoint, connected.read.Get());
    ASSERT_EQ(connected.Receive(), 'C');
  }
  EXPECT_EQ(first.endpoint->PendingClients(), kMaxPendingClients);

  go.Send('g');  // the crowd holds copies of this pipe: closing it would not be seen
  relaunches += ServeUntilReadable(*first.endpoint, starter.ExitDescriptor());
  EXPECT_EQ(starter.Wait(), 0);
  EXPECT_EQ(relaunches, 1);
  release.write.Reset();
  for (auto& silent : crowd) {
    relaunches += ServeUntilReadable(*first.endpoint, silent.ExitDescriptor());
    EXPECT_EQ(silent.Wait(), 0);
  }
  EXPECT_EQ(relaunches, 1);
}

TEST_F(SingleInstanceTest, ASilentClientIsClosedOnceItsTimeIsUp) {
  ClaimResult first = Claim(kSignature, {kPatient.answerTimeout, std::chrono::milliseconds(20)});
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  int relaunches = 0;
  const int status = RunAgainst(
      *first.endpoint,
      [&] {
        UniqueFd client = ConnectTo(SocketFile());
        if (!ReceivesGreeting(client.Get())) return 1;
        return ReceiveUntilClosed(client.Get()).empty() ? 0 : 2;  // waits for the endpoint to close
      },
      relaunches);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(first.endpoint->PendingClients(), 0u);
  EXPECT_EQ(relaunches, 0);
}

// Each silent client is closed at its own deadline: the owner is woken for the earliest, not
// the latest. The second client comes half a deadline after the first, which is the margin the
// test has to look in between.
TEST_F(SingleInstanceTest, SilentClientsAreClosedEachAtItsOwnDeadline) {
  constexpr auto kDeadline = std::chrono::milliseconds(1000);
  ClaimResult first = Claim(kSignature, {kPatient.answerTimeout, kDeadline});
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  Endpoint& endpoint = *first.endpoint;
  const auto serveUntil = [&](auto done) {
    while (!done()) {
      pollfd readable{endpoint.Descriptor(), POLLIN, 0};
      if (::poll(&readable, 1, test::kPatienceMs) != 1) return false;
      endpoint.HandleReadable();
    }
    return true;
  };
  UniqueFd earlier = ConnectTo(SocketFile());
  ASSERT_TRUE(serveUntil([&] { return endpoint.PendingClients() == 1; }));
  std::this_thread::sleep_for(kDeadline / 2);
  Pipe connected, release;
  ChildProcess later = ForkConnectedClient(connected, release);  // one place per process
  connected.write.Reset();
  release.read.Reset();
  ASSERT_EQ(connected.Receive(), 'C');
  ASSERT_TRUE(serveUntil([&] { return endpoint.PendingClients() == 2; }));
  ASSERT_TRUE(serveUntil([&] { return endpoint.PendingClients() < 2; }));
  EXPECT_EQ(endpoint.PendingClients(), 1u) << "the later client went with the earlier one";
  ASSERT_TRUE(serveUntil([&] { return endpoint.PendingClients() == 0; }));
  release.write.Reset();
  EXPECT_EQ(later.Wait(), 0);
}

// A starter that connected to the socket just before the endpoint binds it again (here through
// a second link to it, as the name is already gone) is still answered on the old one.
TEST_F(SingleInstanceTest, AStarterQueuedOnTheOldSocketIsAnsweredWhenItIsBoundAgain) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  Endpoint& endpoint = *first.endpoint;
  const std::string alias = runtime_ + "/old-socket";
  ASSERT_EQ(::link(SocketFile().c_str(), alias.c_str()), 0);
  fs::remove(SocketFile());
  pollfd readable{endpoint.Descriptor(), POLLIN, 0};
  ASSERT_EQ(::poll(&readable, 1, test::kPatienceMs), 1);
  endpoint.HandleReadable();  // sees the name go, and looks again a moment later
  ASSERT_FALSE(S_ISSOCK(ModeOf(SocketFile())));
  ASSERT_EQ(::poll(&readable, 1, test::kPatienceMs), 1);  // the moment has come
  UniqueFd queued = ConnectTo(alias);
  ASSERT_TRUE(queued);
  endpoint.HandleReadable();
  EXPECT_TRUE(S_ISSOCK(ModeOf(SocketFile()))) << "bound again";
  EXPECT_TRUE(ReceivesGreeting(queued.Get()));
  ExpectOneRelaunch(endpoint);
}

TEST_F(SingleInstanceTest, ABurstOfAThousandConnectionsLeavesItWorking) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  int relaunches = 0;
  const int status = RunAgainst(
      *first.endpoint,
      [&] {
        rlimit files{};
        ::getrlimit(RLIMIT_NOFILE, &files);
        files.rlim_cur = files.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &files);
        std::vector<UniqueFd> burst;
        for (int i = 0; i < 1000; ++i) {
          burst.push_back(ConnectTo(SocketFile()));
          if (!burst.back()) return 1;
        }
        return 0;
      },
      relaunches);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(relaunches, 0);
  EXPECT_LE(first.endpoint->PendingClients(), kMaxPendingClients);
  ExpectOneRelaunch(*first.endpoint);
}

TEST_F(SingleInstanceTest, AClientKeptOpenInAForkedChildStopsWakingTheEndpointOnceDropped) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  UniqueFd client = ConnectTo(SocketFile());
  ASSERT_TRUE(client);
  while (first.endpoint->PendingClients() == 0) first.endpoint->HandleReadable();

  Pipe ready, release;
  ChildProcess forked =
      ChildProcess::Fork([&] {  // holds copies of every descriptor the endpoint has
        client.Reset();         // but not of the client's end, which must close
        release.write.Reset();
        ready.Send('C');
        release.Receive();
        return 0;
      });
  ready.write.Reset();
  release.read.Reset();
  ASSERT_EQ(ready.Receive(), 'C');
  client.Reset();
  first.endpoint->HandleReadable();
  EXPECT_EQ(first.endpoint->PendingClients(), 0u);
  pollfd idle{first.endpoint->Descriptor(), POLLIN, 0};
  EXPECT_EQ(::poll(&idle, 1, 0), 0) << "a dropped client must not go on waking the owner";
  release.write.Reset();
  EXPECT_EQ(forked.Wait(), 0);
}

// Changes in the directory are looked at a moment after the first of them: a flood of them (a
// program creating and removing files there as fast as it can) wakes the owner a few times per
// such moment (100 ms), not once per change.
TEST_F(SingleInstanceTest, AFloodOfChangesInTheDirectoryWakesTheOwnerOnlyNowAndThen) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  std::atomic<bool> flooding{true};
  std::thread flooder([&] {
    const std::string scratch = Directory() + "/scratch";
    for (int change = 0; change < 20000; ++change) {
      Touch(scratch);
      ::unlink(scratch.c_str());
    }
    flooding.store(false);
  });
  const auto start = std::chrono::steady_clock::now();
  int wakeUps = 0;
  while (flooding.load()) {
    pollfd readable{first.endpoint->Descriptor(), POLLIN, 0};
    if (::poll(&readable, 1, 10) <= 0) continue;
    ++wakeUps;
    first.endpoint->HandleReadable();
  }
  flooder.join();
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  RecordProperty("wake_ups", wakeUps);
  RecordProperty("flood_ms", static_cast<int>(elapsed.count()));
  // Each check costs at most three wake-ups: the first change, the timer, and one more change.
  EXPECT_LE(wakeUps, 3 * (elapsed.count() / 100 + 2)) << "in " << elapsed.count() << " ms";
  ExpectOneRelaunch(*first.endpoint);
}

// The spare descriptor that refuses a starter while the process has none left is held again
// afterwards: each of two starters in turn is told why it is not served, rather than left to
// wait out its timeout. The starters are forked first, as a fork needs descriptors too.
TEST_F(SingleInstanceTest, EveryStarterWhileNoDescriptorIsLeftIsRefused) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  Pipe go[2];
  std::vector<ChildProcess> starters;
  for (Pipe& pipe : go) {
    starters.push_back(ChildProcess::Fork([&] {
      pipe.Receive();
      return StartSecondInstance();
    }));
    pipe.read.Reset();
  }
  rlimit files{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &files), 0);
  const rlimit saved = files;
  files.rlim_cur = 0;
  while (::fcntl(static_cast<int>(files.rlim_cur), F_GETFD) != -1) ++files.rlim_cur;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &files), 0);
  int statuses[2] = {-1, -1};
  int relaunches = 0;
  for (int i = 0; i < 2; ++i) {
    go[i].Send('G');
    relaunches += ServeUntilReadable(*first.endpoint, starters[i].ExitDescriptor());
    statuses[i] = starters[i].Wait();
  }
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  EXPECT_EQ(statuses[0], ExitCodeOf(Outcome::Refused));
  EXPECT_EQ(statuses[1], ExitCodeOf(Outcome::Refused)) << "the second shortage";
  EXPECT_EQ(relaunches, 0);
  ExpectOneRelaunch(*first.endpoint);
}

// The socket removed, bound again, and removed once more: the watch on the directory is listened
// to again after each check, so the second removal is noticed as the first was.
TEST_F(SingleInstanceTest, EveryRemovalOfTheSocketIsNoticedAndMended) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  for (const char* removal : {"first", "second"}) {
    SCOPED_TRACE(removal);
    fs::remove(SocketFile());
    while (!S_ISSOCK(ModeOf(SocketFile()))) {
      pollfd readable{first.endpoint->Descriptor(), POLLIN, 0};
      ASSERT_EQ(::poll(&readable, 1, test::kPatienceMs), 1) << "the removal went unnoticed";
      first.endpoint->HandleReadable();
    }
  }
  ExpectOneRelaunch(*first.endpoint);
}

// In a child: from here on in a pid namespace of its own (and, without root, a user namespace
// that maps our ids to themselves), where processes outside show as pid 0. False where the system
// allows none.
bool EnterOwnPidNamespace() {
  if (RunningAsRoot()) return ::unshare(CLONE_NEWPID) == 0;
  const std::string uid = std::to_string(::geteuid());
  const std::string gid = std::to_string(::getegid());
  const auto write = [](const char* path, const std::string& text) {
    std::ofstream file(path);
    file << text;
    file.close();
    return !file.fail();
  };
  return ::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0 && write("/proc/self/setgroups", "deny") &&
         write("/proc/self/uid_map", uid + " " + uid + " 1") &&
         write("/proc/self/gid_map", gid + " " + gid + " 1");
}

// A running instance in a container sees every starter from outside it as pid 0, so the pid
// cannot tell one process from another there: a silent connection waiting from outside must not
// keep a real starter out as if it were a second connection of the same process.
TEST_F(SingleInstanceTest, StartersFromOutsideItsPidNamespaceAreNotTakenForOne) {
  Pipe ready, stop;
  ChildProcess running = ChildProcess::Fork([&] {
    if (!EnterOwnPidNamespace()) return kNoOwnTmp;
    const pid_t first = ::fork();  // pid 1 of the new namespace
    if (first == 0) _exit(RunFirstInstance(ready, stop));
    for (Pipe* pipe : {&ready, &stop}) {
      pipe->read.Reset();
      pipe->write.Reset();
    }
    int status = 0;
    while (::waitpid(first, &status, 0) < 0 && errno == EINTR) {}
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  });
  ready.write.Reset();
  stop.read.Reset();
  if (ready.Receive() != 'P') {
    const int status = running.Wait();
    if (status == kNoOwnTmp) GTEST_SKIP() << "no pid namespace of our own to be had";
    FAIL() << "the running instance ended with " << status;
  }
  UniqueFd silent = ConnectTo(SocketFile());
  ASSERT_TRUE(silent);
  ASSERT_TRUE(ReceivesGreeting(silent.Get())) << "the silent connection waits its turn";
  ChildProcess starter = ChildProcess::Fork(StartSecondInstance);
  EXPECT_EQ(starter.Wait(), ExitCodeOf(Outcome::Secondary));
  stop.write.Reset();
  EXPECT_EQ(running.Wait(), 64 + 1);
}

class ForeignUserTest : public SingleInstanceTest {
 protected:
  void SetUp() override {
    if (!RunningAsRoot()) GTEST_SKIP() << "needs root to act as another user";
    SingleInstanceTest::SetUp();
  }
};

TEST_F(ForeignUserTest, AnotherUserCannotReachTheSocket) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  ASSERT_EQ(::chmod(runtime_.c_str(), 0711), 0);  // lets nobody get as far as our directory
  ChildProcess stranger = ChildProcess::Fork([&] {
    if (!BecomeNobody()) return 4;
    return !ConnectTo(SocketFile()) && errno == EACCES ? 0 : 1;
  });
  EXPECT_EQ(stranger.Wait(), 0);
}

TEST_F(ForeignUserTest, AnotherUserGetsNothingEvenWithTheDirectoryOpenedUp) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  ASSERT_EQ(::chmod(runtime_.c_str(), 0711), 0);
  ASSERT_EQ(::chmod(Directory().c_str(), 0711), 0);
  ASSERT_EQ(::chmod(SocketFile().c_str(), 0777), 0);

  int relaunches = 0;
  const int status = RunAgainst(
      *first.endpoint,
      [&] {
        if (!BecomeNobody()) return 4;
        UniqueFd client = ConnectTo(SocketFile());
        if (!client) return 3;
        SendAll(client.Get(), BytesOf(MessageKind::Relaunch));
        return ReceiveUntilClosed(client.Get()).empty() ? 0 : 1;  // not even a greeting
      },
      relaunches);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(relaunches, 0);

  ASSERT_EQ(::chmod(Directory().c_str(), 0700), 0);
  ExpectOneRelaunch(*first.endpoint);
}

TEST_F(ForeignUserTest, AStartingInstanceTellsNothingToAnotherUsersListener) {
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  const std::string foreignDirectory = runtime_ + "/foreign";
  const std::string foreignSocket = foreignDirectory + "/socket";
  ASSERT_EQ(::chmod(runtime_.c_str(), 0711), 0);
  ASSERT_EQ(::mkdir(foreignDirectory.c_str(), 0700), 0);
  ASSERT_EQ(::chown(foreignDirectory.c_str(), NobodyUid(), NobodyGid()), 0);

  Pipe ready, check;
  ChildProcess impostor = ChildProcess::Fork([&] {
    ready.read.Reset();
    check.write.Reset();
    if (!BecomeNobody()) return 4;
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    foreignSocket.copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Get(), 4) != 0) {
      return 5;
    }
    ready.Send('L');
    check.Receive();
    UniqueFd caller(::accept4(listener.Get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (!caller) return 2;  // nobody even called: the test did not test anything
    return ReceiveUntilClosed(caller.Get()).empty() ? 0 : 1;
  });
  ready.write.Reset();
  check.read.Reset();
  ASSERT_EQ(ready.Receive(), 'L');
  // Put the impostor where the running instance's socket was, as only a mistake by root could.
  ASSERT_EQ(::rename(foreignSocket.c_str(), SocketFile().c_str()), 0);

  ClaimResult second = Claim(kSignature, kPatient);
  EXPECT_EQ(second.outcome, Outcome::Unavailable);
  EXPECT_NE(second.note.find("another user"), std::string::npos) << second.note;
  check.write.Reset();
  EXPECT_EQ(impostor.Wait(), 0);
}

// What may sit where our directory belongs, put there by accident or by someone else; none of it
// may be used or keep the application from claiming its place.
struct UntrustedEntry {
  const char* what;
  bool needsRoot;
  std::function<void(const std::string& directory, const std::string& decoy)> plant;
};

TEST_F(SingleInstanceTest, AnUntrustedDirectoryIsReplacedAndNeverUsed) {
  const std::string name = EndpointNameFor(kSignature);
  const UntrustedEntry kEntries[] = {
      {"a symlink to another directory", false,
       [](const std::string& directory, const std::string& decoy) {
         fs::create_symlink(decoy, directory);
       }},
      {"a plain file", false,
       [](const std::string& directory, const std::string&) { Touch(directory); }},
      {"our directory open to everyone", false,
       [&](const std::string& directory, const std::string& decoy) {
         fs::create_directory(directory);
         fs::permissions(directory, fs::perms::all);
         fs::create_symlink(decoy + "/bait", directory + "/" + name + ".lock");
       }},
      {"our directory its group may enter", false,
       [](const std::string& directory, const std::string&) {
         fs::create_directory(directory);
         ::chmod(directory.c_str(), 0750);
       }},
      {"another user's directory", true,
       [](const std::string& directory, const std::string&) {
         fs::create_directory(directory);
         fs::permissions(directory, fs::perms::owner_all);
         (void)!::chown(directory.c_str(), NobodyUid(), NobodyGid());
       }},
      {"our directory with a symlink for the lock and a file for the socket", false,
       [&](const std::string& directory, const std::string& decoy) {
         fs::create_directory(directory);
         fs::permissions(directory, fs::perms::owner_all);
         fs::create_symlink(decoy + "/bait", directory + "/" + name + ".lock");
         Touch(directory + "/" + name + ".socket");
       }},
  };
  for (const UntrustedEntry& entry : kEntries) {
    SCOPED_TRACE(entry.what);
    if (entry.needsRoot && !RunningAsRoot()) continue;
    const std::string decoy = runtime_ + "/decoy";
    fs::create_directory(decoy);
    fs::permissions(decoy,
                    fs::perms::owner_all);  // as private as ours: only a symlink check stops it
    Touch(decoy + "/bait");
    entry.plant(Directory(), decoy);
    {
      ClaimResult first = Claim(kSignature, kPatient);
      ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
      EXPECT_TRUE(S_ISDIR(ModeOf(Directory())));
      EXPECT_EQ(ModeOf(Directory()) & 07777, 0700u);
      EXPECT_EQ(OwnerOf(Directory()), ::geteuid());
      EXPECT_TRUE(S_ISSOCK(ModeOf(SocketFile())));
      EXPECT_TRUE(S_ISREG(ModeOf(LockFile())));
      EXPECT_EQ(fs::file_size(decoy + "/bait"), 0u);
      EXPECT_EQ(std::distance(fs::directory_iterator(decoy), fs::directory_iterator()), 1);
      ExpectOneRelaunch(*first.endpoint);
    }
    for (const auto& item : fs::directory_iterator(runtime_)) fs::remove_all(item.path());
  }
}

// Whether the process waits in a sleep (the first field of /proc/PID/syscall is its number).
bool IsSleeping(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  file >> number;
  return number == SYS_nanosleep || number == SYS_clock_nanosleep;
}

// Two starters found the same untrusted entry; the first replaced it with a good directory and
// uses it. The second, which waited for the first under the runtime directory's lock, must look
// again before it moves anything aside.
TEST_F(SingleInstanceTest, AStarterThatWaitedToReplaceAnEntryLooksAgainFirst) {
  Touch(Directory());  // untrusted: a plain file
  UniqueFd parent(::open(runtime_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_EQ(::flock(parent.Get(), LOCK_EX), 0);
  ChildProcess second = ChildProcess::Fork(
      [] { return Claim(kSignature, kPatient).outcome == Outcome::Primary ? 0 : 1; });
  // It sleeps only between its tries for the lock.
  bool waiting = false;
  for (auto waited = std::chrono::milliseconds(0); !waiting && waited < test::kPatience;
       waited += std::chrono::milliseconds(1)) {
    waiting = IsSleeping(second.Pid());
    if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(waiting) << "the second starter never waited for the lock";
  fs::remove(Directory());
  fs::create_directory(Directory());
  fs::permissions(Directory(), fs::perms::owner_all);
  Touch(Directory() + "/first-instance-was-here");
  ASSERT_EQ(::flock(parent.Get(), LOCK_UN), 0);
  EXPECT_EQ(second.Wait(), 0);
  EXPECT_TRUE(fs::exists(Directory() + "/first-instance-was-here")) << "moved aside";
}

// With its lock file and socket taken away, an instance has lost its claim to a newer one in the
// same directory: ending, it must leave the newer one's socket where it is.
TEST_F(SingleInstanceTest, AnEndingInstanceLeavesANewerOnesSocket) {
  ClaimResult older = Claim(kSignature, kPatient);
  ASSERT_EQ(older.outcome, Outcome::Primary) << older.note;
  fs::remove(LockFile());
  fs::remove(SocketFile());
  ClaimResult newer = Claim(kSignature, kPatient);
  ASSERT_EQ(newer.outcome, Outcome::Primary) << newer.note;
  older.endpoint.reset();
  EXPECT_TRUE(S_ISSOCK(ModeOf(SocketFile())));
  ExpectOneRelaunch(*newer.endpoint);
}

// Drives the endpoint, as the application's loop would, until it has served a relaunch or left
// the rendezvous; false when it is not woken within the patience.
bool ServeUntilRelaunchedOrSuperseded(Endpoint& endpoint, int& relaunches) {
  while (relaunches == 0 && !endpoint.Superseded()) {
    pollfd readable{endpoint.Descriptor(), POLLIN, 0};
    if (::poll(&readable, 1, test::kPatienceMs) != 1) return false;
    relaunches += endpoint.HandleReadable();
  }
  return true;
}

// The folder taken away, and a start that took the claim before the running instance made the
// rendezvous again: the running one asks for it back and gets it, with the newer start's request
// (its token too) as a relaunch it serves; the newer one ends, and later starts reach the first.
TEST_F(SingleInstanceTest, TheInstanceThatRanFirstGetsTheRendezvousBackWithTheNewerStartsRequest) {
  ClaimResult older = Claim(kSignature, kPatient);
  ASSERT_EQ(older.outcome, Outcome::Primary) << older.note;
  fs::remove_all(Directory());
  Pipe claimed;
  ChildProcess newer = ChildProcess::Fork([&] {
    claimed.read.Reset();
    Options options = kPatient;
    options.activationToken = "newer-start_TIME42";
    ClaimResult claim = Claim(kSignature, options);
    if (claim.outcome != Outcome::Primary) return 1;
    claimed.Send('P');
    while (!claim.endpoint->GaveTheRendezvousBack()) {
      pollfd readable{claim.endpoint->Descriptor(), POLLIN, 0};
      if (::poll(&readable, 1, test::kPatienceMs) != 1) return 2;
      if (claim.endpoint->HandleReadable() != 0) return 3;
    }
    return claim.endpoint->Superseded() ? 4 : 0;
  });
  claimed.write.Reset();
  ASSERT_EQ(claimed.Receive(), 'P');
  int relaunches = 0;
  ASSERT_TRUE(ServeUntilRelaunchedOrSuperseded(*older.endpoint, relaunches));
  EXPECT_FALSE(older.endpoint->Superseded());
  EXPECT_EQ(relaunches, 1);
  EXPECT_EQ(older.endpoint->TakeActivationToken(), "newer-start_TIME42");
  EXPECT_EQ(newer.Wait(), 0);
  EXPECT_TRUE(S_ISSOCK(ModeOf(SocketFile())));
  ExpectOneRelaunch(*older.endpoint);
}

ino_t InodeOf(const std::string& path) {
  struct stat status {};
  return ::lstat(path.c_str(), &status) == 0 ? status.st_ino : 0;
}

// A newer instance of a build from before the request holds the claim, and drops the request as
// any message it does not know: the older one leaves the rendezvous to it, as such builds did.
TEST_F(SingleInstanceTest, ANewerInstanceThatDoesNotKnowTheRequestKeepsTheRendezvous) {
  ClaimResult older = Claim(kSignature, kPatient);
  ASSERT_EQ(older.outcome, Outcome::Primary) << older.note;
  fs::remove_all(Directory());
  Pipe listening, done;
  ChildProcess newer = ChildProcess::Fork([&] {
    listening.read.Reset();
    done.write.Reset();
    std::string whyNot;
    const auto directory = OpenInstanceDirectory(runtime_, whyNot);
    if (!directory) return 1;
    const std::string name = EndpointNameFor(kSignature);
    UniqueFd lock = OpenLockFile(directory->descriptor.Get(), name + ".lock", LockFile(), whyNot);
    if (!lock || TryToLock(lock) != Lock::Taken) return 2;
    UniqueFd listener(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    SocketFile().copy(address.sun_path, sizeof address.sun_path - 1);
    if (::bind(listener.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Get(), 4) != 0) {
      return 3;
    }
    listening.Send('L');
    UniqueFd client(::accept4(listener.Get(), nullptr, nullptr, SOCK_CLOEXEC));
    SendAll(client.Get(), BytesOf(MessageKind::Greeting));
    std::string request(kMessageSize, '\0');
    ::recv(client.Get(), request.data(), request.size(), MSG_WAITALL);
    if (request != BytesOf(MessageKind::Reclaim)) return 4;
    client.Reset();
    done.Receive();
    return 0;
  });
  listening.write.Reset();
  done.read.Reset();
  ASSERT_EQ(listening.Receive(), 'L');
  const ino_t newerSocket = InodeOf(SocketFile());
  int relaunches = 0;
  ASSERT_TRUE(ServeUntilRelaunchedOrSuperseded(*older.endpoint, relaunches));
  EXPECT_TRUE(older.endpoint->Superseded());
  EXPECT_EQ(relaunches, 0);
  older.endpoint.reset();
  EXPECT_TRUE(S_ISSOCK(ModeOf(SocketFile()))) << "the newer one's socket was removed";
  EXPECT_EQ(InodeOf(SocketFile()), newerSocket) << "the older one bound over the newer one's";
  done.write.Reset();
  EXPECT_EQ(newer.Wait(), 0);
}

// Ours alone but with no way in: made usable again, not given up on.
TEST_F(SingleInstanceTest, OurDirectoryLockedAgainstUsIsOpenedAgain) {
  fs::create_directory(Directory());
  ASSERT_EQ(::chmod(Directory().c_str(), 0500), 0);
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  EXPECT_EQ(ModeOf(Directory()) & 07777, 0700u);
  ExpectOneRelaunch(*first.endpoint);
}

// Where the runtime directory cannot be trusted, or is not there, the application simply runs
// (without one at all it falls back to /tmp, see below).
struct UnusableRuntime {
  const char* what;
  bool needsRoot;
  std::function<std::optional<std::string>(const std::string& runtime)> prepare;
};

TEST_F(SingleInstanceTest, WithoutAUsableRuntimeDirectoryTheApplicationJustRuns) {
  const UnusableRuntime kRuntimes[] = {
      {"relative, though it is there and private", false,
       [](const std::string& runtime) {
         fs::create_directories(runtime + "/run/user");
         fs::permissions(runtime + "/run/user", fs::perms::owner_all);
         fs::current_path(runtime);
         return std::string("run/user");
       }},
      {"missing", false, [](const std::string& runtime) { return runtime + "/missing"; }},
      {"a file", false,
       [](const std::string& runtime) {
         Touch(runtime + "/file");
         return runtime + "/file";
       }},
      {"writable by everyone", false,
       [](const std::string& runtime) {
         fs::create_directory(runtime + "/shared");
         fs::permissions(runtime + "/shared", fs::perms::all | fs::perms::sticky_bit);
         return runtime + "/shared";
       }},
      {"writable by its group", false,
       [](const std::string& runtime) {
         fs::create_directory(runtime + "/group");
         ::chmod((runtime + "/group").c_str(), 0770);
         return runtime + "/group";
       }},
      {"another user's", true,
       [](const std::string& runtime) {
         fs::create_directory(runtime + "/theirs");
         (void)!::chown((runtime + "/theirs").c_str(), NobodyUid(), NobodyGid());
         return runtime + "/theirs";
       }},
  };
  const fs::path workingDirectory = fs::current_path();
  for (const UnusableRuntime& runtime : kRuntimes) {
    SCOPED_TRACE(runtime.what);
    if (runtime.needsRoot && !RunningAsRoot()) continue;
    const std::optional<std::string> value = runtime.prepare(runtime_);
    if (value) {
      ::setenv("XDG_RUNTIME_DIR", value->c_str(), 1);
    } else {
      ::unsetenv("XDG_RUNTIME_DIR");
    }
    const ClaimResult claim = Claim(kSignature, kPatient);
    EXPECT_EQ(claim.outcome, Outcome::Unavailable);
    EXPECT_EQ(claim.endpoint, nullptr);
    EXPECT_EQ(claim.note.find('\n'), std::string::npos);
    if (value && fs::is_directory(*value)) {
      EXPECT_TRUE(fs::is_empty(*value));
    }
    fs::current_path(workingDirectory);
  }
}

// In a child with a /tmp of its own: a root directory there with that mode, holding /dev/null
// (which a child started from here opens), becomes the child's root.
bool EnterRootOfItsOwn(mode_t mode) {
  const std::string root = "/tmp/root";
  if (::mkdir(root.c_str(), 0) != 0 || ::mkdir((root + "/dev").c_str(), 0755) != 0) return false;
  Touch(root + "/dev/null");
  return ::mount("/dev/null", (root + "/dev/null").c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         ::chmod(root.c_str(), mode) == 0 && ::chroot(root.c_str()) == 0 && ::chdir("/") == 0;
}

// "/" is the root directory however many slashes it is written with, judged as any runtime
// directory is (here a root of the child's own: ours, used while only we may write to it),
// never taken for an empty or a relative one.
TEST_F(SingleInstanceTest, ARuntimeDirectoryOfSlashIsTheRootDirectory) {
  const struct {
    const char* runtime;
    mode_t rootMode;
    bool used;
  } kCases[] = {{"/", 0755, true}, {"///", 0755, true}, {"/", 0775, false}};
  for (const auto& runtime : kCases) {
    SCOPED_TRACE(::testing::Message() << runtime.runtime << " at " << std::oct << runtime.rootMode);
    std::string whyNot;
    const std::optional<std::string> report = ReportWithOwnTmp(
        [&]() -> std::string {
          if (!EnterRootOfItsOwn(runtime.rootMode)) {
            return std::string("cannot make a root of its own: ") + std::strerror(errno);
          }
          ::setenv("XDG_RUNTIME_DIR", runtime.runtime, 1);
          ClaimResult claim = Claim(kSignature, kPatient);
          return Described(claim);
        },
        whyNot);
    if (!report) GTEST_SKIP() << "no mount namespace of the test's own: " << whyNot;
    EXPECT_EQ(*report, runtime.used ? UsedIn("/kestrin")
                                    : "XDG_RUNTIME_DIR / is not a private directory of this user: "
                                      "running without single-instance behaviour");
  }
}

// Without a runtime directory the endpoint lives in /tmp/kestrin-UID, where anyone may have made
// the name first and the sticky /tmp lets us move nothing of theirs: only our own directory that
// only we may enter is used (made so when missing, its mode repaired when it shuts us out);
// anything else is refused and left as it was. Each case in a /tmp of its own, as the real one is
// shared by everything the user runs.
struct FallbackPlant {
  const char* what;
  const char* runtime;  // XDG_RUNTIME_DIR; nullptr: unset
  bool needsRoot;
  std::function<void(const std::string& fallback)> plant;
  bool used;
};

std::function<void(const std::string&)> PlantDirectory(mode_t mode, uid_t owner, gid_t group) {
  return [=](const std::string& fallback) {
    (void)!::mkdir(fallback.c_str(), 0700);
    (void)!::chown(fallback.c_str(), owner, group);
    (void)!::chmod(fallback.c_str(), mode);
  };
}

TEST_F(SingleInstanceTest, TheFallbackInTmpIsUsedOnlyWhenItIsOurPrivateDirectory) {
  const uid_t us = ::geteuid();
  const gid_t ours = ::getegid();
  const FallbackPlant kPlants[] = {
      {"nothing, under a umask of 0", nullptr, false, [](const std::string&) { ::umask(0); }, true},
      {"nothing, XDG_RUNTIME_DIR empty", "", false, [](const std::string&) {}, true},
      {"our directory at 0500, which shuts us out", nullptr, false, PlantDirectory(0500, us, ours),
       true},
      {"our directory its group may enter", nullptr, false, PlantDirectory(0750, us, ours), false},
      {"our directory others may pass through", nullptr, false, PlantDirectory(0701, us, ours),
       false},
      {"another user's directory, private to them", nullptr, true,
       PlantDirectory(0700, NobodyUid(), NobodyGid()), false},
      {"a link to a private directory of ours", nullptr, false,
       [](const std::string& fallback) {
         (void)!::mkdir("/tmp/elsewhere", 0700);
         (void)!::symlink("/tmp/elsewhere", fallback.c_str());
       },
       false},
      {"a file", nullptr, false, [](const std::string& fallback) { Touch(fallback); }, false},
  };
  const std::string fallback = std::string(kFallbackParent) + "/kestrin-" + std::to_string(us);
  for (const FallbackPlant& plant : kPlants) {
    SCOPED_TRACE(plant.what);
    if (plant.needsRoot && !RunningAsRoot()) continue;
    std::string whyNot;
    const std::optional<std::string> report = ReportWithOwnTmp(
        [&] {
          plant.plant(fallback);
          if (plant.runtime != nullptr) {
            ::setenv("XDG_RUNTIME_DIR", plant.runtime, 1);
          } else {
            ::unsetenv("XDG_RUNTIME_DIR");
          }
          const std::string planted = Listing("/tmp");
          ClaimResult claim = Claim(kSignature, kPatient);
          std::string described = Described(claim);
          if (!plant.used && Listing("/tmp") != planted) {
            described += "; /tmp changed to:\n" + Listing("/tmp");
          }
          return described;
        },
        whyNot);
    if (!report) GTEST_SKIP() << "no mount namespace of the test's own: " << whyNot;
    EXPECT_EQ(*report, plant.used ? UsedIn(fallback)
                                  : fallback +
                                        " is not a private directory of this user: running "
                                        "without single-instance behaviour");
  }
}

// A socket address holds 107 bytes of path and its NUL: a path of 108 bytes or more is reached
// through the directory's descriptor instead.
TEST_F(SingleInstanceTest, SocketPathsAtTheAddresssLimitWork) {
  const std::size_t kLongest = sizeof(sockaddr_un::sun_path) - 1;
  for (const std::size_t length : {kLongest, kLongest + 1}) {
    SCOPED_TRACE(length);
    const std::size_t rest = SocketFile().size() - runtime_.size();
    const std::string runtime =
        runtime_ + "/" + std::string(length - rest - runtime_.size() - 1, 'r');
    fs::create_directory(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    ClaimResult first = Claim(kSignature, kPatient);
    ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
    const std::string& path = first.endpoint->SocketPath();
    EXPECT_EQ(path.starts_with("/proc/self/fd/"), length > kLongest) << path;
    ExpectOneRelaunch(*first.endpoint);
  }
}

TEST_F(SingleInstanceTest, ARuntimeDirectoryTooDeepForASocketAddressStillWorks) {
  std::string deep = runtime_;
  while (deep.size() < 2 * sizeof(sockaddr_un::sun_path)) deep += "/a-rather-long-directory-name";
  fs::create_directories(deep);
  ::setenv("XDG_RUNTIME_DIR", deep.c_str(), 1);
  ClaimResult first = Claim(kSignature, kPatient);
  ASSERT_EQ(first.outcome, Outcome::Primary) << first.note;
  ExpectOneRelaunch(*first.endpoint);
}

}  // namespace
}  // namespace kestrin::instance
