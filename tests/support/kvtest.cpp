#include "kvtest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <chrono>
#include <unistd.h>

extern char** environ;

namespace kvt {

// The root goes when its program ends with every test passed (a failure keeps it to look at): a test machine
// runs the programs thousands of times and its disk must not fill up. Only the creating process removes it, not
// a forked death-test child.
namespace {

char g_made[sizeof "/tmp/kvtest.XXXXXX"];
pid_t g_maker = -1;

int open_up(const char* path, const struct stat* st, int type, struct FTW*) {
  if (type == FTW_D) chmod(path, (st->st_mode & 07777) | S_IRWXU);
  return 0;
}

int remove_entry(const char* path, const struct stat*, int, struct FTW*) {
  remove(path);
  return 0;
}

void remove_root() {
  if (getpid() != g_maker || !::testing::UnitTest::GetInstance()->Passed()) return;
  nftw(g_made, open_up, 16, FTW_PHYS);
  nftw(g_made, remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

const std::string& root() {
  static std::string r = [] {
    char tmpl[] = "/tmp/kvtest.XXXXXX";
    const char* d = mkdtemp(tmpl);
    std::string s = d ? d : "/tmp";
    std::string prog = s + "/Progdir";
    mkdir(prog.c_str(), 0755);
    setenv("KVHOST_ROOT", s.c_str(), 1);
    setenv("KVHOST_PROGDIR", prog.c_str(), 1);
    if (d) {
      snprintf(g_made, sizeof g_made, "%s", d);
      g_maker = getpid();
      ::testing::UnitTest::GetInstance();  // made first, so it is still there when remove_root runs
      atexit(remove_root);
    }
    return s;
  }();
  return r;
}

std::string src(const std::string& rel) { return std::string(KV_SOURCE_DIR) + "/" + rel; }
std::string bin(const std::string& rel) { return std::string(KV_BINARY_DIR) + "/" + rel; }

std::string tmpdir(const std::string& name) {
  static int n = 0;
  std::string d = root() + "/t" + std::to_string(getpid()) + "_" + std::to_string(n++) + "_" + name;
  mkdir(d.c_str(), 0755);
  return d;
}

bool read_file(const std::string& path, std::string& out) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return false;
  out.clear();
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  fclose(f);
  return true;
}

bool wait_file(const std::string& path, std::string* out, int timeout_ms) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (access(path.c_str(), F_OK) != 0) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::string dummy;
  return read_file(path, out ? *out : dummy);
}

bool write_file(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(data.data(), 1, data.size(), f) == data.size();
  return fclose(f) == 0 && ok;
}

int run(const std::vector<std::string>& argv, std::string* out, const std::string& stdin_data) {
  int in_pipe[2], out_pipe[2];
  if (pipe(in_pipe) != 0) return -1;
  if (pipe(out_pipe) != 0) { close(in_pipe[0]); close(in_pipe[1]); return -1; }
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
  if (out) posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
  else posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
  posix_spawn_file_actions_addclose(&fa, out_pipe[0]);
  std::vector<char*> av;
  for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(in_pipe[0]);
  close(out_pipe[1]);
  if (rc != 0) { close(in_pipe[1]); close(out_pipe[0]); return -1; }
  // Feed stdin from a thread so a large output cannot dead-lock against a large input.
  std::thread feeder([&] {
    size_t off = 0;
    while (off < stdin_data.size()) {
      ssize_t w = write(in_pipe[1], stdin_data.data() + off, stdin_data.size() - off);
      if (w <= 0) break;
      off += (size_t)w;
    }
    close(in_pipe[1]);
  });
  if (out) {
    out->clear();
    char buf[65536];
    ssize_t n;
    while ((n = read(out_pipe[0], buf, sizeof buf)) > 0) out->append(buf, (size_t)n);
  }
  close(out_pipe[0]);
  feeder.join();
  int st = 0;
  while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

bool have(const std::string& prog) {
  if (prog.find('/') != std::string::npos) return access(prog.c_str(), X_OK) == 0;
  const char* path = getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  size_t s = 0;
  while (s <= p.size()) {
    size_t e = p.find(':', s);
    if (e == std::string::npos) e = p.size();
    std::string f = p.substr(s, e - s) + "/" + prog;
    if (access(f.c_str(), X_OK) == 0) return true;
    s = e + 1;
  }
  return false;
}

// Ports come from 20000-32000, below the kernel's ephemeral range, so no outgoing connection and no bind to
// port 0 elsewhere can take one between this call and the server's bind. A byte lock on a shared file (one
// byte a port, dropped when the process ends) keeps test programs running side by side off each other's ports.
int free_port() {
  static std::mutex mx;
  static std::set<int> given;
  static int lock_fd = -2;
  std::lock_guard<std::mutex> g(mx);
  if (lock_fd == -2) lock_fd = open("/tmp/kvtest-ports.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  std::random_device rd;
  std::mt19937 rng(rd() ^ uint32_t(getpid()));
  for (int attempt = 0; attempt < 2000; attempt++) {
    const int port = 20000 + int(rng() % 12000);
    if (given.count(port)) continue;
    if (lock_fd >= 0) {
      struct flock fl{};
      fl.l_type = F_WRLCK;
      fl.l_whence = SEEK_SET;
      fl.l_start = port;
      fl.l_len = 1;
      if (fcntl(lock_fd, F_SETLK, &fl) != 0) continue;
    }
    // Bound without SO_REUSEADDR: fails while anything, even a closing connection, still holds the port.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(uint16_t(port));
    const bool ok = fd >= 0 && bind(fd, (sockaddr*)&a, sizeof a) == 0;
    if (fd >= 0) close(fd);
    given.insert(port);  // a port found busy is not tried again either
    if (ok) return port;
  }
  return -1;
}

Proc::~Proc() { stop(); }

void Proc::stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    int st;
    for (int i = 0; i < 50; i++) {
      if (waitpid(pid, &st, WNOHANG) == pid) { pid = -1; return; }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &st, 0);
    pid = -1;
  }
}

static bool port_open(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons((uint16_t)port);
  bool ok = connect(fd, (sockaddr*)&a, sizeof a) == 0;
  close(fd);
  return ok;
}

// Whether the listening socket on 127.0.0.1:port belongs to pid, so that a server which lost the port to
// another program is not taken for ready. True when /proc cannot tell.
static bool listens_in(pid_t pid, int port) {
  std::set<unsigned long> inodes;
  bool read_any = false;
  for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
    FILE* f = fopen(table, "r");
    if (!f) continue;
    read_any = true;
    char line[512];
    while (fgets(line, sizeof line, f)) {
      unsigned lport, st;
      unsigned long inode;
      if (sscanf(line, " %*d: %*x:%x %*x:%*x %x %*x:%*x %*x:%*x %*x %*d %*d %lu", &lport, &st, &inode) == 3 &&
          int(lport) == port && st == 0x0A)
        inodes.insert(inode);
    }
    fclose(f);
  }
  if (!read_any) return true;
  if (inodes.empty()) return false;
  const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(dir.c_str());
  if (!d) return true;
  bool mine = false;
  while (dirent* e = readdir(d)) {
    char target[64];
    const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
    if (n <= 0) continue;
    target[n] = 0;
    unsigned long inode;
    if (sscanf(target, "socket:[%lu]", &inode) == 1 && inodes.count(inode)) mine = true;
  }
  closedir(d);
  return mine;
}

bool spawn_server(Proc& p, const std::vector<std::string>& argv, int port, int timeout_ms) {
  std::vector<char*> av;
  for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  if (posix_spawnp(&p.pid, av[0], nullptr, nullptr, av.data(), environ) != 0) {
    p.pid = -1;
    return false;
  }
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (port_open(port) && listens_in(p.pid, port)) return true;
    int st;
    if (waitpid(p.pid, &st, WNOHANG) == p.pid) { p.pid = -1; return false; }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  p.stop();
  return false;
}

}  // namespace kvt
