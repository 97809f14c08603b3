// Child processes of the benchmarks (servers, clients, measured decodes) and loopback ports.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

extern char** environ;

namespace kvbench {

// Starts a program by its argument vector (no shell); quiet sends its output to /dev/null. -1 when it cannot start.
inline pid_t spawn(const std::vector<std::string>& args, bool quiet = true) {
  std::vector<char*> av;
  for (const auto& a : args) av.push_back(const_cast<char*>(a.c_str()));
  av.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  if (quiet) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = -1;
  if (posix_spawnp(&pid, av[0], &fa, nullptr, av.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

// Runs a program to its end: its exit code, or -1.
inline int run(const std::vector<std::string>& args) {
  const pid_t pid = spawn(args);
  int st = 0;
  if (pid < 0 || waitpid(pid, &st, 0) < 0) return -1;
  return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline int free_port() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  close(s);
  return ntohs(a.sin_port);
}

inline bool listening(int port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

inline void write_file(const std::string& path, const std::string& data) {
  FILE* f = fopen(path.c_str(), "wb");
  if (!f) return;
  fwrite(data.data(), 1, data.size(), f);
  fclose(f);
}

// Runs fn in a child process of its own and returns how far it raised the child's high-water mark, in KiB: the
// peak memory of one decode, apart from what the process held before. -1 when the child could not report.
template <class F>
long child_peak_kb(F fn) {
  int fd[2];
  if (pipe(fd) != 0) return -1;
  pid_t pid = fork();
  if (pid < 0) {
    close(fd[0]);
    close(fd[1]);
    return -1;
  }
  if (pid == 0) {
    close(fd[0]);
    rusage r0{}, r1{};
    getrusage(RUSAGE_SELF, &r0);
    fn();
    getrusage(RUSAGE_SELF, &r1);
    long d = r1.ru_maxrss - r0.ru_maxrss;
    if (write(fd[1], &d, sizeof d) != sizeof d) _exit(1);
    _exit(0);
  }
  close(fd[1]);
  long d = -1;
  if (read(fd[0], &d, sizeof d) != sizeof d) d = -1;
  close(fd[0]);
  int st;
  waitpid(pid, &st, 0);
  return d;
}

// A private host root for a benchmark: KVHOST_ROOT and KVHOST_PROGDIR point into a fresh folder with
// Progdir/User, removed at the end.
struct HostRoot {
  std::string dir;
  HostRoot() {
    char tmpl[] = "/tmp/kvbench.XXXXXX";
    dir = mkdtemp(tmpl);
    setenv("KVHOST_ROOT", dir.c_str(), 1);
    setenv("KVHOST_PROGDIR", (dir + "/Progdir").c_str(), 1);
    mkdir((dir + "/Progdir").c_str(), 0755);
    mkdir((dir + "/Progdir/User").c_str(), 0755);
  }
  ~HostRoot() { run({"rm", "-rf", dir}); }
};

}  // namespace kvbench
