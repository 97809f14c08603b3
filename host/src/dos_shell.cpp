// SystemTagList: a small AmigaDOS command interpreter. Run, Execute and Wait are its own; a program module
// runs on a new process of this machine; any other command is a host program started with an argument
// vector. No host shell ever reads a command line, so ";", "$(...)" and the like stay plain text.
#define KVHOST_DOS_PRIVATE
#include <proto/exec.h>
#include <proto/dos.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "dos_internal.h"
#include "internal.h"

// Runs AmigaDOS command lines inside this interpreter, as modules through kvh_module_start, or as
// host programs through posix_spawn. In run_line a line is parsed, its program looked up and its
// redirections opened; run_cmd then picks the way to run it. run_script feeds run_line a text line
// by line, and Run and Execute lead back into these two with a greater depth. A result of -1 means
// the command did not start, while zero and above is a return code. Asynchronous work gets its own
// copies of the streams, so the starter can close its handles afterwards.
extern char** environ;

using namespace kvdos;

namespace {

// A line at depth 17 is refused. Execute adds one level for the script and run_script one for its
// lines, so a script that executes itself has lines at depths 2, 4 and on to 16 before
// ERROR_TOO_MANY_LEVELS.
constexpr int kMaxDepth = 16;
constexpr LONG kFailAt = RETURN_ERROR;

struct Streams {
  BPTR in;
  BPTR out;
};

bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool line_end(const std::string& s, size_t p) { return p >= s.size() || s[p] == '\n'; }

void skip_blanks(const std::string& s, size_t& p) {
  while (p < s.size() && blank(s[p])) p++;
}

// One word: "quoted, with *" ** *N *E" or a run of characters up to a blank.
bool read_word(const std::string& s, size_t& p, std::string& out, bool& quoted) {
  out.clear();
  quoted = p < s.size() && s[p] == '"';
  if (!quoted) {
    while (!line_end(s, p) && !blank(s[p])) out += s[p++];
    return true;
  }
  p++;
  for (;;) {
    if (line_end(s, p)) {
      set_err(ERROR_UNMATCHED_QUOTES);
      return false;
    }
    const char c = s[p++];
    if (c == '"') return true;
    // An asterisk takes the next character with it, so a quote after it does not close the word.
    // As the last character of the line it is kept as itself, and the missing quote is then
    // reported.
    if (c == '*' && !line_end(s, p)) {
      star_escape(s[p++], out);
      continue;
    }
    out += c;
  }
}

struct Cmd {
  std::string name;
  bool quoted = false;
  bool has_in = false, has_out = false, append = false;
  std::string in_file, out_file;
  std::string args;  // the rest of the line as the program reads it
};

// The command word, then its redirections (<in, >out, >>out) as AmigaDOS has them: right after the name.
bool parse_cmd(const std::string& line, Cmd& c) {
  size_t p = 0;
  skip_blanks(line, p);
  if (line_end(line, p)) return false;
  if (!read_word(line, p, c.name, c.quoted)) return false;
  for (;;) {
    skip_blanks(line, p);
    // The first word that does not start with < or > ends the redirections, so in "list >out dir
    // >x" the second one stays in args as plain text. If one direction is given twice, the later
    // file wins.
    if (line_end(line, p) || (line[p] != '<' && line[p] != '>')) break;
    const bool in = line[p] == '<';
    p++;
    bool append = false;
    if (!in && p < line.size() && line[p] == '>') {
      append = true;
      p++;
    }
    skip_blanks(line, p);
    std::string file;
    bool q;
    if (line_end(line, p) || !read_word(line, p, file, q) || file.empty()) {
      set_err(ERROR_BAD_STREAM_NAME);
      return false;
    }
    if (in) {
      c.has_in = true;
      c.in_file = file;
    } else {
      c.has_out = true;
      c.append = append;
      c.out_file = file;
    }
  }
  skip_blanks(line, p);
  size_t end = line.find('\n', p);
  if (end == std::string::npos) end = line.size();
  c.args = line.substr(p, end - p);
  while (!c.args.empty() && blank(c.args.back())) c.args.pop_back();
  return true;
}

// Quoting a name turns the built-in off: "Run" in quotes is looked up as a program file instead.
bool is_builtin(const Cmd& c, const char* name) { return !c.quoted && strcasecmp(c.name.c_str(), name) == 0; }

bool regular_file(const std::string& p) {
  struct stat st;
  return stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A command's program: an AmigaDOS path as given, else a name looked up in C: and then on the host's PATH.
bool find_command(const std::string& name, std::string& host) {
  char buf[kPath];
  // A name with a colon or slash is settled here. If it leads to no regular file, neither C: nor
  // PATH is tried.
  if (name.find(':') != std::string::npos || name.find('/') != std::string::npos) {
    if (!kvh_dos_host_path(name.c_str(), buf, sizeof buf)) return false;
    host = buf;
    return regular_file(host);
  }
  const std::string c = "C:" + name;
  // C: comes before PATH, so a file there hides a host program of the same name. Execute
  // permission is not tested yet, because run_cmd asks for it only after it has ruled out a
  // module.
  if (kvh_dos_host_path(c.c_str(), buf, sizeof buf) && regular_file(buf)) {
    host = buf;
    return true;
  }
  const char* path = getenv("PATH");
  std::string all = path ? path : "/usr/local/bin:/usr/bin:/bin";
  for (size_t i = 0; i <= all.size();) {
    size_t j = all.find(':', i);
    if (j == std::string::npos) j = all.size();
    const std::string dir = all.substr(i, j - i);
    if (!dir.empty() && dir[0] == '/') {
      const std::string p = dir + "/" + name;
      if (regular_file(p) && access(p.c_str(), X_OK) == 0) {
        host = p;
        return true;
      }
    }
    i = j + 1;
  }
  return false;
}

// Words of an argument line for a host program. A word naming a file on one of this machine's volumes
// ("Work:a.mp4") becomes its host path, since host programs know no volumes.
bool host_argv(const std::string& args, std::vector<std::string>& out) {
  size_t p = 0;
  std::string w;
  bool q;
  for (;;) {
    skip_blanks(args, p);
    if (line_end(args, p)) return true;
    if (!read_word(args, p, w, q)) return false;
    const size_t colon = w.find(':');
    // Only a known volume before the first colon causes the change, so "12:30" stays as typed
    // unless a volume "12" exists. Quoted words are changed too, and a path that cannot be
    // resolved is passed on as it was.
    if (colon != std::string::npos && colon > 0 && volume_known(w.substr(0, colon))) {
      char buf[kPath];
      if (kvh_dos_host_path(w.c_str(), buf, sizeof buf)) w = buf;
    }
    out.push_back(w);
  }
}

LONG spawn_host(const std::string& host, const Cmd& c, const Streams& s, bool async) {
  std::vector<std::string> words;
  words.push_back(c.name);
  if (!host_argv(c.args, words)) return -1;
  std::vector<char*> argv;
  // These pointers lead into the strings of words, so that vector must be complete before they are
  // taken and must live until posix_spawn returns.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  const int in_fd = handle_fd(s.in, false);
  const int out_fd = handle_fd(s.out, true);
  if (in_fd < 0)
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  else if (in_fd != 0)
    posix_spawn_file_actions_adddup2(&fa, in_fd, 0);
  // File actions run in the order they were added, so descriptor 1 is already /dev/null when it is
  // copied to 2. With a real output, the program inherits this process's stderr.
  if (out_fd < 0) {
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);  // NIL: output silences the program
  } else if (out_fd != 1) {
    posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
  }
  pid_t pid;
  const int rc = posix_spawn(&pid, host.c_str(), &fa, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  if (rc != 0) {
    set_err(rc == ENOEXEC || rc == EACCES ? ERROR_NOT_EXECUTABLE : err_from_errno(rc));
    return -1;
  }
  if (async) {
    // An ended child stays a zombie until it is waited for, so a detached thread collects it. The
    // exit status is dropped; the caller learns only that the program started.
    std::thread([pid] {
      int st;
      while (waitpid(pid, &st, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return 0;
  }
  int st = 0;
  while (waitpid(pid, &st, 0) < 0) {
    if (errno != EINTR) return RETURN_FAIL;
  }
  return WIFEXITED(st) ? LONG(WEXITSTATUS(st)) : RETURN_FAIL;
}

LONG run_line(const std::string& line, const Streams& s, bool async, size_t stack, int depth);

// Script lines one after another; a line failing at or above the fail level ends it.
LONG run_script(const std::string& text, const Streams& s, size_t stack, int depth) {
  LONG rc = 0;
  for (size_t i = 0; i < text.size();) {
    size_t j = text.find('\n', i);
    if (j == std::string::npos) j = text.size();
    std::string line = text.substr(i, j - i);
    i = j + 1;
    size_t p = 0;
    skip_blanks(line, p);
    if (line_end(line, p) || line[p] == '.' || line[p] == ';') continue;  // directives and comments
    rc = run_line(line, s, false, stack, depth + 1);
    // A negative result means the line did not start. It becomes RETURN_FAIL, which is above
    // kFailAt, so the script ends here; the line is parsed again just to get its name for the
    // message.
    if (rc < 0) {
      Cmd c;
      parse_cmd(line, c);
      const std::string msg = c.name + ": Unknown command\n";
      FPuts(s.out, msg.c_str());
      rc = RETURN_FAIL;
    }
    if (rc >= kFailAt) break;
  }
  return rc;
}

bool read_script(const std::string& name, std::string& text) {
  BPTR fh = Open(name.c_str(), MODE_OLDFILE);
  if (!fh) return false;
  char buf[4096];
  LONG k;
  text.clear();
  while ((k = Read(fh, buf, sizeof buf)) > 0) text.append(buf, size_t(k));
  Close(fh);
  // Read gives 0 at the end of the file and a negative count on failure, so a script cut short by
  // a read error is refused, not run in part.
  return k == 0;
}

// "Wait [n] [SEC|SECS|MIN|MINS]" or "Wait UNTIL hh:mm"; Ctrl-C ends it early.
LONG do_wait(const std::string& args) {
  size_t p = 0;
  std::string w;
  bool q;
  int64_t n = 1, unit = 1, until = -1;
  while (true) {
    skip_blanks(args, p);
    if (line_end(args, p)) break;
    if (!read_word(args, p, w, q)) return RETURN_ERROR;
    if (strcasecmp(w.c_str(), "SEC") == 0 || strcasecmp(w.c_str(), "SECS") == 0) {
      unit = 1;
    } else if (strcasecmp(w.c_str(), "MIN") == 0 || strcasecmp(w.c_str(), "MINS") == 0) {
      unit = 60;
    } else if (strcasecmp(w.c_str(), "UNTIL") == 0) {
      skip_blanks(args, p);
      int hh, mm;
      if (!read_word(args, p, w, q) || sscanf(w.c_str(), "%d:%d", &hh, &mm) != 2 || hh < 0 || hh > 23 || mm < 0 ||
          mm > 59)
        return RETURN_ERROR;
      until = hh * 60 + mm;
    } else {
      char* end;
      n = strtoll(w.c_str(), &end, 10);
      if (*end || n < 0) {
        set_err(ERROR_BAD_NUMBER);
        return RETURN_ERROR;
      }
    }
  }
  // Beyond this the product leaves the clock's range.
  if (n > INT64_MAX / (60 * int64_t(1000000))) {
    set_err(ERROR_BAD_NUMBER);
    return RETURN_ERROR;
  }
  int64_t us = n * unit * 1000000;
  if (until >= 0) {
    struct DateStamp ds;
    DateStamp(&ds);
    int64_t mins = until - ds.ds_Minute;
    // A time already reached today means tomorrow. At 23:50:10, "UNTIL 00:20" gives 20 - 1430 =
    // -1410, then 30 minutes; ds_Tick is 500 at 20 ms each, so 10 seconds come off and 1790 are
    // left.
    if (mins <= 0) mins += 24 * 60;
    us = mins * 60000000 - int64_t(ds.ds_Tick) * 20000;
  }
  const int64_t deadline = kvh_clock_us() + us;
  for (;;) {
    const int64_t left = deadline - kvh_clock_us();
    if (left <= 0) return RETURN_OK;
    // Any other wake-up goes round the loop with the time that is left. A break returns
    // RETURN_WARN, which is below kFailAt, so a script goes on with its next line.
    if (kvh_wait_fds(SIGBREAKF_CTRL_C, nullptr, 0, left, nullptr) & SIGBREAKF_CTRL_C) {
      set_err(ERROR_BREAK);
      return RETURN_WARN;
    }
  }
}

// A command started asynchronously that this interpreter runs itself (a script, Wait) goes on a process of
// its own, with its own copies of the streams.
struct Job {
  // A copy, because the caller's string may be gone before the new process reads it. The whole
  // record passes to job_main, which closes both streams and deletes it.
  std::string text;
  bool script;
  Streams s;
  size_t stack;
  int depth;
};

std::atomic<int> g_jobs{0};

void job_main(void* arg) {
  Job* j = static_cast<Job*>(arg);
  struct Process* pr = self_process();
  pr->pr_CIS = j->s.in;
  pr->pr_COS = j->s.out;
  if (j->script)
    run_script(j->text, j->s, j->stack, j->depth);
  else
    run_line(j->text, j->s, false, j->stack, j->depth);
  // The process must stop naming these handles before they are closed. The count goes down last,
  // so drain_jobs does not take the job for finished while its output is still open.
  pr->pr_CIS = pr->pr_COS = 0;
  Close(j->s.in);
  Close(j->s.out);
  delete j;
  g_jobs--;
}

// A restart script ("Wait 3", then Run of the program) must outlive the program that started it: the end of
// the host process waits for such jobs, a while at most.
void drain_jobs() {
  const int64_t until = kvh_clock_us() + 60 * int64_t(1000000);
  while (g_jobs.load() > 0 && kvh_clock_us() < until) kvh_sleep_until_us(kvh_clock_us() + 20000);
}

LONG start_job(const std::string& text, bool script, const Streams& s, size_t stack, int depth, const char* name) {
  static std::once_flag once;
  std::call_once(once, [] { atexit(drain_jobs); });
  Job* j = new Job{text, script, {dup_handle(s.in), dup_handle(s.out)}, stack, depth};
  if (!j->s.in || !j->s.out) {
    Close(j->s.in);
    Close(j->s.out);
    delete j;
    return -1;
  }
  // Counted before the process exists, since a short job could end and count itself down before
  // kvh_create_process returns.
  g_jobs++;
  // Once this succeeds job_main may already have deleted j, so only the failure path may touch it.
  if (!kvh_create_process(name, 0, stack, job_main, j)) {
    g_jobs--;
    Close(j->s.in);
    Close(j->s.out);
    delete j;
    set_err(ERROR_NO_FREE_STORE);
    return -1;
  }
  return 0;
}

LONG run_cmd(const Cmd& c, const std::string& host, const Streams& s, bool async, size_t stack, int depth) {
  if (is_builtin(c, "Run")) {
    if (c.args.empty()) {
      set_err(ERROR_REQUIRED_ARG_MISSING);
      return -1;
    }
    // Run reports only whether the command started, so any return code becomes 0. In "Run >log
    // prog" the file is opened for Run's own line and handed down in s; in "Run prog >log" the
    // inner run_line opens it.
    return run_line(c.args, s, true, stack, depth + 1) < 0 ? -1 : 0;
  }
  if (is_builtin(c, "Execute")) {
    size_t p = 0;
    std::string name;
    bool q;
    if (!read_word(c.args, p, name, q) || name.empty()) {
      set_err(ERROR_REQUIRED_ARG_MISSING);
      return -1;
    }
    std::string text;
    if (!read_script(name, text)) return -1;
    if (async) return start_job(text, true, s, stack, depth + 1, "Execute");
    return run_script(text, s, stack, depth + 1);
  }
  if (is_builtin(c, "Wait")) {
    if (async) return start_job("Wait " + c.args, false, s, stack, depth + 1, "Wait");
    return do_wait(c.args);
  }
  if (kvh_is_module(host.c_str())) {
    if (!async) {
      LONG rc = 0;
      return kvh_module_start(host.c_str(), c.args.c_str(), stack, s.in, s.out, 0, &rc) < 0 ? -1 : rc;
    }
    // run_line closes its redirection files as soon as this returns, so the module needs handles
    // of its own. After a successful start they are left to it; otherwise they are closed here.
    const BPTR in = dup_handle(s.in), out = dup_handle(s.out);
    if (in && out && kvh_module_start(host.c_str(), c.args.c_str(), stack, in, out, 1, nullptr) == 0) return 0;
    Close(in);
    Close(out);
    return -1;
  }
  if (access(host.c_str(), X_OK) != 0) {
    set_err(ERROR_NOT_EXECUTABLE);
    return -1;
  }
  return spawn_host(host, c, s, async);
}

LONG run_line(const std::string& line, const Streams& s, bool async, size_t stack, int depth) {
  if (depth > kMaxDepth) {
    set_err(ERROR_TOO_MANY_LEVELS);
    return -1;
  }
  Cmd c;
  if (!parse_cmd(line, c)) return -1;
  // The program is found before any redirection file is made.
  std::string host;
  // A mistyped name therefore leaves an existing output file alone, which MODE_NEWFILE would have
  // emptied.
  if (!is_builtin(c, "Run") && !is_builtin(c, "Execute") && !is_builtin(c, "Wait") && !find_command(c.name, host)) {
    set_err(ERROR_OBJECT_NOT_FOUND);
    return -1;
  }
  Streams use = s;
  BPTR opened_in = 0, opened_out = 0;
  if (c.has_in) {
    opened_in = Open(c.in_file.c_str(), MODE_OLDFILE);
    if (!opened_in) return -1;
    use.in = opened_in;
  }
  if (c.has_out) {
    opened_out = Open(c.out_file.c_str(), c.append ? MODE_READWRITE : MODE_NEWFILE);
    if (!opened_out) {
      Close(opened_in);
      return -1;
    }
    if (c.append) Seek(opened_out, 0, OFFSET_END);
    use.out = opened_out;
  }
  const LONG rc = run_cmd(c, host, use, async, stack, depth);
  // Closing can change the error code, so the command's own is saved and put back.
  const LONG err = IoErr();
  Close(opened_in);
  Close(opened_out);
  SetIoErr(err);
  return rc;
}

// Returns the next tag that is not a control tag and moves *list past it. TAG_SKIP with 2 moves on
// by 3 items, itself and the two after it; TAG_MORE with a null pointer ends the list.
const struct TagItem* next_tag(const struct TagItem** list) {
  while (*list) {
    const struct TagItem* t = *list;
    switch (t->ti_Tag) {
      case TAG_DONE: *list = nullptr; return nullptr;
      case TAG_MORE: *list = reinterpret_cast<const struct TagItem*>(t->ti_Data); continue;
      case TAG_IGNORE: (*list)++; continue;
      case TAG_SKIP: *list += 1 + t->ti_Data; continue;
      default: (*list)++; return t;
    }
  }
  return nullptr;
}

}  // namespace

bool kvdos::shell_words(const std::string& line, CmdWords& w) {
  Cmd c;
  if (!parse_cmd(line, c)) return false;
  w.name = c.name;
  w.in_file = c.in_file;
  w.out_file = c.out_file;
  w.argv.clear();
  return host_argv(c.args, w.argv);
}

extern "C" {

LONG SystemTagList(CONST_STRPTR command, const struct TagItem* tags) {
  if (!command) {
    set_err(ERROR_REQUIRED_ARG_MISSING);
    return -1;
  }
  BPTR in = 0, out = 0;
  bool async = false;
  size_t stack = 65536;
  const struct TagItem* list = tags;
  while (const struct TagItem* t = next_tag(&list)) {
    switch (t->ti_Tag) {
      case SYS_Input: in = BPTR(t->ti_Data); break;
      case SYS_Output: out = BPTR(t->ti_Data); break;
      case SYS_Asynch: async = t->ti_Data != 0; break;
      case NP_StackSize: stack = size_t(t->ti_Data); break;
      default: break;
    }
  }
  const Streams s{in ? in : Input(), out ? out : Output()};
  // Without its trailing newline "prog\n" is a single command, not a script. The result depends on
  // this: a single command that cannot start gives -1, while a script prints a message and gives
  // RETURN_FAIL.
  std::string cmd = command;
  while (!cmd.empty() && (cmd.back() == '\n' || blank(cmd.back()))) cmd.pop_back();
  LONG rc;
  if (cmd.find('\n') != std::string::npos)
    rc = async ? start_job(cmd, true, s, stack, 0, "System") : run_script(cmd, s, stack, 0);
  else
    rc = run_line(cmd, s, async, stack, 0);
  // An asynchronous command owns the streams it was given; it runs on copies, so these go now.
  if (async && rc != -1) {
    const LONG err = IoErr();
    // Only handles given by tag are closed, not the defaults from Input() and Output(), and one
    // handle given for both is closed once. After -1 the caller still owns them.
    if (in) Close(in);
    if (out && out != in) Close(out);
    SetIoErr(err);
  }
  return rc;
}

BOOL Execute(CONST_STRPTR command, BPTR input, BPTR output) {
  if (!command) return DOSFALSE;
  const Streams s{input ? input : Input(), output ? output : Output()};
  return run_line(command, s, false, 65536, 0) < 0 ? DOSFALSE : DOSTRUE;
}

}  // extern "C"
