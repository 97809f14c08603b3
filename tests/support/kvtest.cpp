#include "kvtest.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <chrono>
#include <unistd.h>

extern char** environ;

namespace kvt {

const std::string& root() {
  static std::string r = [] {
    char tmpl[] = "/tmp/kvtest.XXXXXX";
    const char* d = mkdtemp(tmpl);
    std::string s = d ? d : "/tmp";
    std::string prog = s + "/Progdir";
    mkdir(prog.c_str(), 0755);
    setenv("KVHOST_ROOT", s.c_str(), 1);
    setenv("KVHOST_PROGDIR", prog.c_str(), 1);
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

int free_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t l = sizeof a;
  if (bind(fd, (sockaddr*)&a, sizeof a) != 0 || getsockname(fd, (sockaddr*)&a, &l) != 0) {
    close(fd);
    return -1;
  }
  int port = ntohs(a.sin_port);
  close(fd);
  return port;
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

bool spawn_server(Proc& p, const std::vector<std::string>& argv, int port, int timeout_ms) {
  std::vector<char*> av;
  for (auto& a : argv) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  if (posix_spawnp(&p.pid, av[0], nullptr, nullptr, av.data(), environ) != 0) {
    p.pid = -1;
    return false;
  }
  for (int waited = 0; waited < timeout_ms; waited += 20) {
    if (port_open(port)) return true;
    int st;
    if (waitpid(p.pid, &st, WNOHANG) == p.pid) { p.pid = -1; return false; }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  p.stop();
  return false;
}

}  // namespace kvt
