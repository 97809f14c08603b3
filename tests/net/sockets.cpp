// The socket layer and bsdsocket.library underneath it: connects (refused, abandoned on Stop, bounded by the
// time-out), the combined wait on sockets, signals from another task and a time-out, name lookup through the
// host root's hosts file, starting the stack and TLS (with and without a CA bundle) and the entropy source.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <dlfcn.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <proto/bsdsocket.h>
#include <proto/entropy.h>
#include <proto/exec.h>

#include "net/mbedtls_entropy_aros.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "net/net_amiga.h"
#include "support/kvtest.h"

extern char** environ;

// Every read of entropy.resource made by this program passes here on its way to the library, so the pieces
// asked for can be seen.
static std::vector<ULONG> g_entropy_reads;

extern "C" ULONG ReadEntropy(APTR buffer, ULONG length) {
  using Fn = ULONG (*)(APTR, ULONG);
  static Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "ReadEntropy"));
  g_entropy_reads.push_back(length);
  return real ? real(buffer, length) : 0;
}

namespace {

using Clock = std::chrono::steady_clock;

// Until the task sleeps in an exec wait (a socket wait is one), 60 s at most.
bool asleep(struct Task* t) {
  for (int i = 0; i < 60000; i++) {
    if (__atomic_load_n(&t->tc_State, __ATOMIC_ACQUIRE) == TS_WAIT) return true;
    usleep(1000);
  }
  return false;
}

int64_t ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// Echoes each read back after 300 ms. A second port listens with its queue filled, so connects to it hang.
const char* k_peer = R"PY(
import socket, sys, threading, time
port, stuck, ready = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
def echo(c):
    while True:
        d = c.recv(4096)
        if not d: break
        time.sleep(0.3)
        c.sendall(d)
    c.close()
s = socket.socket(); s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(('127.0.0.1', port)); s.listen(8)
t = socket.socket(); t.bind(('127.0.0.1', stuck)); t.listen(0)
fill = []
for i in range(4):
    c = socket.socket(); c.setblocking(False)
    try: c.connect(('127.0.0.1', stuck))
    except BlockingIOError: pass
    fill.append(c)
time.sleep(0.3)
open(ready, 'w').write('ok')
while True:
    c, _ = s.accept()
    threading.Thread(target=echo, args=(c,), daemon=True).start()
)PY";

class Sockets : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    kvt::root();
    lang_set("pl");  // the interface texts as written
    kvt::write_file(kvt::root() + "/hosts", "127.0.0.1 localhost peer.test\n::1 v6only\n");
    const std::string dir = kvt::tmpdir("peer");
    kvt::write_file(dir + "/peer.py", k_peer);
    port_ = kvt::free_port();
    do stuck_ = kvt::free_port();
    while (stuck_ == port_);
    const std::string ready = dir + "/ready";
    std::vector<std::string> args = {kvt::python(), dir + "/peer.py", std::to_string(port_), std::to_string(stuck_),
                                     ready};
    std::vector<char*> av;
    for (auto& a : args) av.push_back(a.data());
    av.push_back(nullptr);
    ASSERT_EQ(posix_spawn(&pid_, av[0], nullptr, nullptr, av.data(), environ), 0);
    for (int i = 0; i < 2400 && access(ready.c_str(), F_OK) != 0; i++) usleep(25000);
    ASSERT_EQ(access(ready.c_str(), F_OK), 0);
  }
  static void TearDownTestSuite() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    net_cleanup();
  }
  void SetUp() override {
    net_timeout_s = 20;
    net_stop_fn = nullptr;
    net_stop_ud = nullptr;
  }
  static int port_, stuck_;
  static pid_t pid_;
};
int Sockets::port_, Sockets::stuck_;
pid_t Sockets::pid_;

TEST_F(Sockets, OpenReadWrite) {
  ASSERT_EQ(net_ready(), 1);
  char err[128];
  NetConn* c = net_open("peer.test", port_, 0, err, sizeof err);
  ASSERT_NE(c, nullptr) << err;
  EXPECT_LT(c->sock, 64);
  EXPECT_EQ(net_write(c, "ping", 4), 4);
  EXPECT_EQ(net_readable(c), 0);
  char buf[16];
  EXPECT_EQ(net_read(c, buf, sizeof buf), 4);
  EXPECT_EQ(std::string(buf, 4), "ping");
  net_close(c);
  net_close(nullptr);
}

TEST_F(Sockets, ConnectFailures) {
  char err[128];
  const int closed = kvt::free_port();
  EXPECT_EQ(net_open("127.0.0.1", closed, 0, err, sizeof err), nullptr);
  EXPECT_EQ(std::string(err), "Nie moge polaczyc z 127.0.0.1:" + std::to_string(closed));
  EXPECT_EQ(net_open("v6only", port_, 0, err, sizeof err), nullptr);
  EXPECT_STREQ(err, "Nie znaleziono serwera v6only");

  // A server that never answers: the connect gives up after 4 slices a second of time-out.
  net_timeout_s = 1;
  auto t0 = Clock::now();
  EXPECT_EQ(net_open("127.0.0.1", stuck_, 0, err, sizeof err), nullptr);
  EXPECT_EQ(std::string(err), "Nie moge polaczyc z 127.0.0.1:" + std::to_string(stuck_));
  EXPECT_GE(ms_since(t0), 900);
  EXPECT_LT(ms_since(t0), 10000);  // far below the 20 s it would take unbounded, with room for a loaded machine
  net_timeout_s = 0;
  EXPECT_EQ(net_open("127.0.0.1", stuck_, 0, err, sizeof err), nullptr);
}

TEST_F(Sockets, ConnectIsAbandonedOnStop) {
  static int polls;
  polls = 0;
  net_stop_fn = [](void*) { return ++polls >= 3 ? 1 : 0; };
  char err[128];
  auto t0 = Clock::now();
  EXPECT_EQ(net_open("127.0.0.1", stuck_, 0, err, sizeof err), nullptr);
  EXPECT_STREQ(err, "Przerwano");
  EXPECT_EQ(polls, 3);
  EXPECT_GE(ms_since(t0), 140);  // three slices of 50 ms
  EXPECT_LT(ms_since(t0), 10000);
}

TEST_F(Sockets, WaitWakesOnSocketSignalAndTimeout) {
  char err[128];
  NetConn* c = net_open("127.0.0.1", port_, 0, err, sizeof err);
  ASSERT_NE(c, nullptr) << err;
  const BYTE bit = AllocSignal(-1);
  ASSERT_GE(bit, 0);
  const ULONG mask = 1UL << bit;
  struct Task* me = FindTask(nullptr);

  // Data on the socket.
  ASSERT_EQ(net_write(c, "x", 1), 1);
  // Waits are long and bounds loose: each one only has to tell the event from the time-out on a loaded machine.
  auto t0 = Clock::now();
  EXPECT_EQ(net_wait(&c, 1, mask, 30000), 0u);
  EXPECT_LT(ms_since(t0), 20000);
  EXPECT_EQ(net_readable(c), 1);
  char b;
  EXPECT_EQ(net_read(c, &b, 1), 1);

  // A signal from another task, with and without sockets in the wait.
  for (int with_socket = 0; with_socket < 2; with_socket++) {
    // The signal comes once this task sleeps in the wait, so the wait is woken by it, not handed it at once.
    std::atomic<bool> slept{false};
    std::thread other([me, mask, &slept] {
      slept = asleep(me);
      Signal(me, mask);
    });
    t0 = Clock::now();
    EXPECT_EQ(net_wait(with_socket ? &c : nullptr, with_socket, mask, 30000), mask);
    EXPECT_LT(ms_since(t0), 20000);
    other.join();
    EXPECT_TRUE(slept);
  }

  // The time-out.
  for (int with_socket = 0; with_socket < 2; with_socket++) {
    t0 = Clock::now();
    EXPECT_EQ(net_wait(with_socket ? &c : nullptr, with_socket, mask, 300), 0u);
    EXPECT_GE(ms_since(t0), 280);
    EXPECT_LT(ms_since(t0), 10000);
  }

  // No sockets and no time: just the pending signals, cleared.
  SetSignal(mask, mask);
  EXPECT_EQ(net_wait(nullptr, 0, mask, 0), mask);
  EXPECT_EQ(SetSignal(0, 0) & mask, 0u);

  // Waiting for a first byte without a stop callback does not wait.
  t0 = Clock::now();
  EXPECT_EQ(net_wait_in(c), 1);
  EXPECT_LT(ms_since(t0), 10000);  // a wait would last the 20 s time-out
  FreeSignal(bit);
  net_close(c);
}

TEST_F(Sockets, SocketNumbersAndErrorsArePerTask) {
  ASSERT_EQ(net_ready(), 1);
  const LONG a = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(a, 0);
  LONG other_first = -1, other_errno = 0;
  std::thread t([&] {
    other_first = socket(AF_INET, SOCK_STREAM, 0);
    CloseSocket(99);
    other_errno = Errno();
    CloseSocket(other_first);
  });
  t.join();
  EXPECT_EQ(other_first, 0);  // numbers start afresh in every task
  EXPECT_EQ(other_errno, BSD_EBADF);

  LONG on = 1;
  ASSERT_EQ(IoctlSocket(a, FIONBIO, reinterpret_cast<char*>(&on)), 0);
  struct sockaddr_in sa = {};
  sa.sin_len = sizeof sa;
  sa.sin_family = AF_INET;
  sa.sin_port = htons(UWORD(port_));
  sa.sin_addr.s_addr = htonl(0x7f000001);
  const LONG r = connect(a, reinterpret_cast<struct sockaddr*>(&sa), sizeof sa);
  if (r != 0) EXPECT_EQ(Errno(), BSD_EINPROGRESS);
  fd_set w;
  FD_ZERO(&w);
  FD_SET(a, &w);
  struct timeval tv = {2, 0};
  EXPECT_EQ(WaitSelect(a + 1, nullptr, &w, nullptr, &tv, nullptr), 1);
  LONG soerr = -1, len = sizeof soerr;
  EXPECT_EQ(getsockopt(a, SOL_SOCKET, SO_ERROR, &soerr, &len), 0);
  EXPECT_EQ(soerr, 0);
  char c;
  EXPECT_EQ(recv(a, &c, 1, 0), -1);
  EXPECT_EQ(Errno(), BSD_EWOULDBLOCK);

  // A blocking read gives up after the receive time-out.
  on = 0;
  IoctlSocket(a, FIONBIO, reinterpret_cast<char*>(&on));
  struct timeval rt = {0, 200000};
  ASSERT_EQ(setsockopt(a, SOL_SOCKET, SO_RCVTIMEO, &rt, sizeof rt), 0);
  auto t0 = Clock::now();
  EXPECT_EQ(recv(a, &c, 1, 0), -1);
  EXPECT_EQ(Errno(), BSD_EWOULDBLOCK);
  EXPECT_GE(ms_since(t0), 180);
  EXPECT_EQ(CloseSocket(a), 0);
  EXPECT_EQ(gethostbyname("v6only")->h_addrtype, AF_INET6);
  EXPECT_EQ(gethostbyname("no-such-name.invalid"), nullptr);
}

TEST(Entropy, ReadsTheResourceInPiecesOfAtMost256Bytes) {
  kvt::root();
  unsigned char buf[600] = {};
  size_t got = 0;
  g_entropy_reads.clear();
  EXPECT_EQ(mbedtls_hardware_poll(nullptr, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 600u);
  EXPECT_EQ(g_entropy_reads, (std::vector<ULONG>{256, 256, 88}));
  int zero = 0;
  for (unsigned char b : buf) zero += b == 0;
  EXPECT_LT(zero, 20);
  g_entropy_reads.clear();
  ASSERT_EQ(mbedtls_hardware_poll(nullptr, buf, 256, &got), 0);
  EXPECT_EQ(g_entropy_reads, (std::vector<ULONG>{256}));
}

TEST(NetStart, TlsStartsOnlyWithACaBundleAndSeedsFromTheEntropySource) {
  kvt::root();
  unlink((kvt::root() + "/Progdir/ca-bundle.crt").c_str());
  int32_t ok = 7;
  ASSERT_EQ(net_init(&ok), 1);
  EXPECT_EQ(ok, 0);
  EXPECT_EQ(net_start_failed(), 1);
  EXPECT_NE(strstr(net_tls_info(), "mbedTLS: missing ca-bundle.crt"), nullptr) << net_tls_info();

  // The system's bundle in the program folder: the next start succeeds.
  std::string pem;
  ASSERT_TRUE(kvt::read_file("/etc/ssl/certs/ca-certificates.crt", pem));
  ASSERT_TRUE(kvt::write_file(kvt::root() + "/Progdir/ca-bundle.crt", pem));
  ok = 7;
  g_entropy_reads.clear();
  ASSERT_EQ(net_init(&ok), 1);
  EXPECT_EQ(ok, 1);
  EXPECT_EQ(net_start_failed(), 0);
  // Mbed TLS's random generator was seeded from entropy.resource.
  EXPECT_FALSE(g_entropy_reads.empty());
  for (ULONG n : g_entropy_reads) EXPECT_LE(n, 256u);
  EXPECT_STREQ(net_tls_info(), "mbedTLS (AROS AArch64)");
  ok = 7;
  ASSERT_EQ(net_init(nullptr), 1);  // without a slot: the stack only, TLS stays up
  EXPECT_EQ(net_init(&ok), 1);
  EXPECT_EQ(ok, 1);

  // The abort callback as the socket layer polls it.
  EXPECT_EQ(net_stopped(), 0);
  net_stop_fn = [](void* ud) { return *static_cast<int*>(ud); };
  int stop = 0;
  net_stop_ud = &stop;
  EXPECT_EQ(net_stopped(), 0);
  stop = 1;
  EXPECT_EQ(net_stopped(), 1);
  net_stop_fn = nullptr;
  net_stop_ud = nullptr;
  EXPECT_EQ(net_stopped(), 0);
}

TEST(Entropy, PlatformEntropyComesFromTheResource) {
  unsigned char a[64] = {}, b[64] = {};
  EXPECT_EQ(plat_entropy(a, sizeof a), 64);
  EXPECT_EQ(plat_entropy(b, sizeof b), 64);
  EXPECT_NE(memcmp(a, b, sizeof a), 0);
  EXPECT_EQ(plat_entropy(a, 0), 0);
}

}  // namespace
