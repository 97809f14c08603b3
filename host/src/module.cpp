// Program modules: each start loads its own copy of the module file, so every run begins with fresh module
// state and two runs at once never share it, as two programs loaded from disk would not.
#define KVHOST_EXEC_PRIVATE
#include <proto/exec.h>
#include <kvhost/program.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "internal.h"

using namespace kvexec;

namespace {

// True when the ELF shared object in [p, p+n) defines the global symbol name in its dynamic symbol table.
bool elf_defines(const unsigned char* p, size_t n, const char* name) {
  // The size is tested first, so the header fields read below lie inside the file.
  if (n < sizeof(Elf64_Ehdr) || memcmp(p, ELFMAG, SELFMAG) != 0 || p[EI_CLASS] != ELFCLASS64) return false;
  const Elf64_Ehdr* eh = reinterpret_cast<const Elf64_Ehdr*>(p);
  if (eh->e_type != ET_DYN || eh->e_shentsize != sizeof(Elf64_Shdr)) return false;
  // Comparing against n minus the offset, once the offset is known to be within n, avoids a sum
  // that could wrap. The same pattern guards both tables below.
  if (eh->e_shoff > n || uint64_t(eh->e_shnum) * sizeof(Elf64_Shdr) > n - eh->e_shoff) return false;
  const Elf64_Shdr* sh = reinterpret_cast<const Elf64_Shdr*>(p + eh->e_shoff);
  for (unsigned i = 0; i < eh->e_shnum; i++) {
    // sh_link is the index of the string table that holds this symbol table's names.
    if (sh[i].sh_type != SHT_DYNSYM || sh[i].sh_link >= eh->e_shnum) continue;
    const Elf64_Shdr& str = sh[sh[i].sh_link];
    if (sh[i].sh_offset > n || sh[i].sh_size > n - sh[i].sh_offset) return false;
    if (str.sh_offset > n || str.sh_size > n - str.sh_offset) return false;
    const Elf64_Sym* syms = reinterpret_cast<const Elf64_Sym*>(p + sh[i].sh_offset);
    const size_t count = sh[i].sh_size / sizeof(Elf64_Sym);
    const char* strs = reinterpret_cast<const char*>(p + str.sh_offset);
    for (size_t k = 0; k < count; k++) {
      const Elf64_Sym& s = syms[k];
      // An undefined entry is only a reference to a symbol elsewhere, not a definition.
      if (s.st_shndx == SHN_UNDEF || s.st_name >= str.sh_size) continue;
      if (ELF64_ST_BIND(s.st_info) != STB_GLOBAL || ELF64_ST_TYPE(s.st_info) != STT_FUNC) continue;
      // strnlen stopping short of the limit shows that the name ends inside the table, so strcmp
      // cannot run past it.
      if (strnlen(strs + s.st_name, str.sh_size - s.st_name) < str.sh_size - s.st_name &&
          strcmp(strs + s.st_name, name) == 0)
        return true;
    }
  }
  return false;
}

// Set once by copy_module and empty if the directory could not be made; remove_copies reads it at
// exit.
char g_dir[512];

// Copies of programs still running when the process ends go with it.
void remove_copies() {
  if (DIR* d = opendir(g_dir)) {
    while (struct dirent* e = readdir(d)) {
      if (e->d_name[0] == '.') continue;
      char p[1024];
      snprintf(p, sizeof p, "%s/%s", g_dir, e->d_name);
      unlink(p);
    }
    closedir(d);
  }
  rmdir(g_dir);
}

// A private copy of the module file: a new file is a new object to the dynamic loader.
bool copy_module(const char* src, char* out, size_t n) {
  static std::atomic<unsigned> seq{0};
  char* dir = g_dir;
  static std::once_flag once;
  // One directory serves the whole process. A failure here is final, since the block never runs
  // again and later copies fail too.
  std::call_once(once, [dir] {
    const char* tmp = getenv("TMPDIR");
    snprintf(dir, sizeof g_dir, "%s/kvhost-modules-XXXXXX", tmp && *tmp ? tmp : "/tmp");
    if (!mkdtemp(dir)) dir[0] = 0;
    else atexit(remove_copies);
  });
  if (!dir[0]) return false;
  const char* base = strrchr(src, '/');
  base = base ? base + 1 : src;
  // The counter keeps names apart: the first two starts of a module named tool load tool.0 and
  // tool.1.
  snprintf(out, n, "%s/%s.%u", dir, base, seq.fetch_add(1));
  const int in = open(src, O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const int o = open(out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0700);
  if (o < 0) {
    close(in);
    return false;
  }
  bool ok = true;
  for (;;) {
    ssize_t k = copy_file_range(in, nullptr, o, nullptr, 1 << 30, 0);
    if (k == 0) break;
    // With null offsets copy_file_range moves both file positions, so this fallback carries on
    // where it stopped and repeats nothing.
    if (k < 0) {
      char buf[65536];
      ssize_t r;
      while ((r = read(in, buf, sizeof buf)) > 0)
        if (write(o, buf, size_t(r)) != r) {
          ok = false;
          break;
        }
      if (r < 0) ok = false;
      break;
    }
  }
  close(in);
  // close can be the first call to report a failed write.
  if (close(o) != 0) ok = false;
  if (!ok) unlink(out);
  return ok;
}

// Passed from kvh_module_start to the new process. For an async start run_module deletes it;
// otherwise the waiting parent does, once done is set. done and rc are shared under g_exec.
struct Start {
  char path[4096];
  char copy[4096];
  char* args;
  void* handle;
  int (*entry)(void);
  BPTR in, out;
  bool async;
  struct Task* parent;
  bool done;
  LONG rc;
};

void run_module(void* arg) {
  Start* s = static_cast<Start*>(arg);
  KvTask* t = self();
  t->flags = KVH_PF_MODULE | (s->async ? KVH_PF_CLOSE_STREAMS : 0u);
  snprintf(t->program, sizeof t->program, "%s", s->path);
  free(t->args);
  // The task takes over the argument buffer, and clearing s->args leaves it with a single owner.
  t->args = s->args;
  s->args = nullptr;
  t->pr.pr_Arguments = t->args;
  t->pr.pr_CIS = s->in;
  t->pr.pr_COS = s->out;
  const LONG rc = s->entry();
  // Only after entry has returned, because its code lives in this object.
  dlclose(s->handle);
  unlink(s->copy);
  if (s->async) {
    delete s;
    return;
  }
  // Setting done and signalling under one lock means the parent cannot see done and delete s while
  // it is still in use here.
  std::lock_guard<std::mutex> g(g_exec);
  s->rc = rc;
  s->done = true;
  signal_locked(s->parent, SIGF_CHILD);
}

}  // namespace

extern "C" {

// Looks for the entry symbol in the mapped file without loading it, so none of the module's code
// runs. Unreadable, empty or non-regular files count as not a module.
int kvh_is_module(const char* host_path) {
  if (!host_path) return 0;
  const int fd = open(host_path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  struct stat st;
  int ok = 0;
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
    void* m = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (m != MAP_FAILED) {
      ok = elf_defines(static_cast<const unsigned char*>(m), size_t(st.st_size), KV_PROGRAM_ENTRY_NAME);
      munmap(m, size_t(st.st_size));
    }
  }
  close(fd);
  return ok;
}

// Returns 0 once started, or -1 with what was set up undone. A synchronous call also waits for the
// end and stores the program's result in rc_out; an async one leaves rc_out alone.
LONG kvh_module_start(const char* host_path, const char* argline, size_t stack, BPTR in, BPTR out, int async,
                      LONG* rc_out) {
  if (!kvh_is_module(host_path)) return -1;
  Start* s = new Start{};
  snprintf(s->path, sizeof s->path, "%s", host_path);
  if (!copy_module(host_path, s->copy, sizeof s->copy)) {
    delete s;
    return -1;
  }
  // RTLD_NOW makes missing function symbols fail here instead of in the middle of a run;
  // RTLD_LOCAL keeps the module's symbols from serving objects loaded later.
  s->handle = dlopen(s->copy, RTLD_NOW | RTLD_LOCAL);
  if (s->handle) s->entry = reinterpret_cast<int (*)(void)>(dlsym(s->handle, KV_PROGRAM_ENTRY_NAME));
  // Start is zeroed, so this catches both a failed load and a missing entry symbol.
  if (!s->entry) {
    if (s->handle) dlclose(s->handle);
    unlink(s->copy);
    delete s;
    return -1;
  }
  const char* a = argline ? argline : "";
  const size_t n = strlen(a);
  // Two spare bytes for a newline and the terminator: "a b" becomes "a b\n", an empty line becomes
  // "\n", and a line already ending in a newline gets no second one.
  s->args = static_cast<char*>(malloc(n + 2));
  memcpy(s->args, a, n);
  size_t end = n;
  if (n == 0 || a[n - 1] != '\n') s->args[end++] = '\n';
  s->args[end] = 0;
  s->in = in;
  s->out = out;
  s->async = async != 0;
  s->parent = FindTask(nullptr);
  const char* base = strrchr(host_path, '/');
  SetSignal(0, SIGF_CHILD);
  // At least 2 MiB (2097152 bytes), so a request for 65536 is raised to that.
  const size_t min_stack = size_t(2) << 20;
  if (!kvh_create_process(base ? base + 1 : host_path, 0, stack > min_stack ? stack : min_stack, run_module, s)) {
    dlclose(s->handle);
    unlink(s->copy);
    free(s->args);
    delete s;
    return -1;
  }
  // An async child may already have deleted s, so the parameter is tested here and s is not
  // touched again.
  if (async) return 0;
  for (;;) {
    {
      std::lock_guard<std::mutex> g(g_exec);
      // A signal alone does not count as the end; done decides. The lock is released before Wait
      // so that run_module can take it.
      if (s->done) break;
    }
    Wait(SIGF_CHILD);
  }
  if (rc_out) *rc_out = s->rc;
  delete s;
  return 0;
}

}  // extern "C"
