// Command lines as the interpreter reads them, with nothing started: no line may read or write outside what
// it was given, and words quoted the way callers quote them (*" ** *N) come back whole, each one argument.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#define KVHOST_DOS_PRIVATE
#include <proto/dos.h>

#include "host/src/dos_internal.h"

namespace {

std::string quote(const std::string& w) {
  std::string q = "\"";
  for (char c : w) {
    if (c == '"' || c == '*') {
      q += '*';
      q += c;
    } else if (c == '\n') {
      q += "*N";
    } else {
      q += c;
    }
  }
  return q + "\"";
}

char g_root[] = "/tmp/kv-fuzz-shell-XXXXXX";

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

void remove_root() { nftw(g_root, remove_entry, 16, FTW_DEPTH | FTW_PHYS); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  if (!mkdtemp(g_root)) abort();
  setenv("KVHOST_ROOT", g_root, 1);
  mkdir((std::string(g_root) + "/Work").c_str(), 0755);
  atexit(remove_root);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  kvdos::CmdWords w;
  if (!(data[0] & 1)) {
    // Any line: whatever parses is read through.
    std::string line(reinterpret_cast<const char*>(data + 1), size - 1);
    for (char& c : line)
      if (c == 0) c = ' ';
    if (kvdos::shell_words(line, w)) {
      size_t n = w.name.size() + w.in_file.size() + w.out_file.size();
      for (const std::string& a : w.argv) n += a.size();
      static volatile size_t sink;
      sink = n;
      (void)sink;
    }
    return 0;
  }
  // Words split at byte 1, quoted; the first (when not empty) also names the output file.
  std::vector<std::string> words(1);
  for (size_t i = 1; i < size; i++) {
    const char c = char(data[i]);
    if (c == 1) {
      if (words.size() == 16) break;
      words.emplace_back();
    } else {
      // No NUL in a C line; no colon, so no word is taken for a volume path and mapped.
      words.back() += c == 0 ? ' ' : c == ':' ? ';' : c;
    }
  }
  const std::string out = words[0];
  std::string line = "cmd";
  if (!out.empty()) line += " >" + quote(out);
  for (size_t i = 1; i < words.size(); i++) line += " " + quote(words[i]);
  if (!kvdos::shell_words(line, w)) __builtin_trap();
  if (w.name != "cmd" || w.out_file != out || !w.in_file.empty()) __builtin_trap();
  if (w.argv.size() != words.size() - 1) __builtin_trap();
  for (size_t i = 1; i < words.size(); i++)
    if (w.argv[i - 1] != words[i]) __builtin_trap();
  return 0;
}
