// Test support: a fresh host root per test program, reference tools run as host processes, loopback peers.
#pragma once
#include <string>
#include <vector>
#include <sys/types.h>

namespace kvt {

// Creates (once per process) a fresh temporary host root and points KVHOST_ROOT at it, with KVHOST_PROGDIR
// at <root>/Progdir. Call before the first platform call of a test program. Returns the root.
const std::string& root();

// Host path of a file under the source tree ("tests/fixtures/a.png") or under the build tree.
std::string src(const std::string& rel);
std::string bin(const std::string& rel);

// A new empty host directory under the temporary root.
std::string tmpdir(const std::string& name);

// Whole-file helpers on host paths.
bool read_file(const std::string& path, std::string& out);
bool write_file(const std::string& path, const std::string& data);
// Waits (up to timeout_ms of real time) until path exists, then reads it whole into out when out is given.
bool wait_file(const std::string& path, std::string* out = nullptr, int timeout_ms = 60000);

// Runs a host program (no shell) and waits. stdin_data is fed to it; stdout is captured when out is given.
// Returns the exit status, or -1 when it could not start.
int run(const std::vector<std::string>& argv, std::string* out = nullptr, const std::string& stdin_data = "");

// True when the program can be found on PATH (or is an absolute executable path).
bool have(const std::string& prog);

// A TCP port on 127.0.0.1 that nothing holds at the moment of the call, outside the ephemeral range, and that
// no other test program gets from this call while this process lives (so it also serves as a port nobody
// listens on).
int free_port();

// A background host process (a loopback server) killed when the object goes.
struct Proc {
  pid_t pid = -1;
  Proc() = default;
  Proc(const Proc&) = delete;
  Proc& operator=(const Proc&) = delete;
  Proc(Proc&& o) noexcept : pid(o.pid) { o.pid = -1; }
  ~Proc();
  void stop();
};

// Starts argv in the background and waits (up to timeout_ms) until it listens on 127.0.0.1:port itself.
// Returns false (and kills the process) when it never did.
bool spawn_server(Proc& p, const std::vector<std::string>& argv, int port, int timeout_ms = 60000);

// Debian's interpreter, which has the Debian Python packages (pyftpdlib, websockets, PIL).
inline const char* python() { return "/usr/bin/python3"; }

}  // namespace kvt
