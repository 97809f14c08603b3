// The browser's side of the script add-on: finding or starting Brimlox, completing an update of its program
// files, the requests it gets (run, event, close, quit), the wait for each reply while its network requests are
// served, the browser's own time limit, taking a hung add-on out of play, and the pacing of live steps.
#include <devices/timer.h>
#include <dos/dos.h>
#include <dos/dostags.h>
#include <proto/dos.h>
#include <proto/exec.h>
#include <proto/intuition.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "addon/js_plugin_amiga.h"
#include "base/crypto.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "net/areq.h"
#include "net/http.h"
#include "net/ws.h"
#include "render/amiga_page.h"
#include "ui/ui_int.h"

// A page's scripts run in a separate program, reached by messages to its public port.
// js_exec_amiga has js_ensure start that program and then passes a request to js_send, which
// copies it into one block, posts it and serves network requests and window input until the reply
// comes. Later events and the close request reuse the session the run returned, and live_step and
// mv_flush reach the scripts through the browser core. js_hung is set once the add-on fails to
// answer an abort; from then on no request is sent, and the blocks it may still touch are not
// freed. js_started says that this run has an add-on to talk to.
int js_hung;
// Set after the alert about an old add-on, which is shown once per run; the status line repeats it
// on each attempt.
int js_told;
// Milliseconds between each queued pointer move and the one before it, parallel to mv_pt.
uint16_t mv_dt[MV_MAX];
uint64_t mv_tl;
int js_live_steps;
// Holds the result of js_bcdir_abs, so the next call overwrites what an earlier one returned.
char js_bc_abs[256];

namespace {

constexpr const char* kOldPort = "KORVANE.JS.3.ARM64";
constexpr const char* kVersion = "0.9.598";
// Both files are updated before a start, but only the first one is launched.
constexpr const char* kProgFiles[2] = {"Plugins/Brimlox", "Plugins/Brimlox.fpu"};

// Blocks the add-on may still write into after it stopped answering: kept reachable for the rest of the run.
constexpr int kKept = 16;
void* kept[kKept];
int nkept;
void keep(void* p) {
  // Each unanswered quit uses two entries and a hung request three. When the table is full the
  // block goes unrecorded, but it is still not freed.
  if (p && nkept < kKept) kept[nkept++] = p;
}

uint64_t ms_now() { return uint64_t(plat_ms()); }

// The port's task under Forbid, or null.
struct Task* port_task(const char* name) {
  // Without Forbid the port could be removed between finding it and reading its task. The returned
  // pointer can be out of date as soon as Permit runs.
  Forbid();
  struct MsgPort* p = FindPort(reinterpret_cast<CONST_STRPTR>(name));
  struct Task* t = p ? static_cast<struct Task*>(p->mp_SigTask) : nullptr;
  Permit();
  return t;
}

bool port_there(const char* name) {
  Forbid();
  const bool there = FindPort(reinterpret_cast<CONST_STRPTR>(name)) != nullptr;
  Permit();
  return there;
}

// Looks for the port every 2 ticks, at most `looks` times, until it is gone; true when it went.
bool await_gone(const char* name, int looks) {
  for (int i = 0; i < looks; i++) {
    if (!port_there(name)) return true;
    // Two ticks are 40 ms at 50 ticks a second, so 100 looks wait about 4 seconds and 40 looks
    // about 1.6.
    Delay(2);
  }
  return !port_there(name);
}

// A quit request to the named port from a temporary reply port; the reply is waited for at most 1.6 s. A message
// left unanswered stays allocated with its port, since the add-on may still reply into it. 0 no port could be
// made, 1 sent, 2 the port was not there.
int send_quit(const char* name) {
  auto* m = static_cast<JsRequest*>(AllocVec(sizeof(JsRequest), MEMF_PUBLIC | MEMF_CLEAR));
  // A failed allocation skips the port, so one test covers both failures; FreeVec accepts null.
  struct MsgPort* reply = m ? CreateMsgPort() : nullptr;
  if (!reply) {
    FreeVec(m);
    return 0;
  }
  m->msg.mn_Node.ln_Type = NT_MESSAGE;
  m->msg.mn_ReplyPort = reply;
  m->msg.mn_Length = sizeof(JsRequest);
  m->command = JS_CMD_QUIT;
  // Finding the port and posting to it happen under one Forbid, or the port could vanish in
  // between.
  Forbid();
  struct MsgPort* p = FindPort(reinterpret_cast<CONST_STRPTR>(name));
  if (p) PutMsg(p, &m->msg);
  Permit();
  if (!p) {
    DeleteMsgPort(reply);
    FreeVec(m);
    return 2;
  }
  bool got = false;
  // There are 41 looks with 40 pauses of 40 ms between them, which makes the 1.6 seconds. Polling
  // keeps the wait bounded where WaitPort would not.
  for (int i = 0; i <= 40 && !got; i++) {
    if (GetMsg(reply)) got = true;
    else if (i < 40) Delay(2);
  }
  if (got) {
    DeleteMsgPort(reply);
    FreeVec(m);
  } else {
    keep(m);
    keep(reply);
  }
  return 1;
}

// The program folder's full name (256 bytes), else "PROGDIR:".
void prog_dir(char* out, size_t size) {
  // This lock belongs to the process and must not be unlocked here.
  BPTR lock = GetProgramDir();
  if (!lock || !NameFromLock(lock, reinterpret_cast<STRPTR>(out), LONG(size))) snprintf(out, size, "PROGDIR:");
}

// A name that does not fit leaves an empty string, which callers test through the first character.
void join(char* out, size_t size, const char* dir, const char* name) {
  if (snprintf(out, size, "%s", dir) >= int(size) || !AddPart(reinterpret_cast<STRPTR>(out), name, ULONG(size)))
    out[0] = 0;
}

// Two digits of either case become one byte: "3f" gives 3 * 16 + 15 = 63. Any other character
// fails.
bool hexbyte(const char* p, uint8_t* out) {
  auto v = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  const int hi = v(p[0]), lo = v(p[1]);
  if (hi < 0 || lo < 0) return false;
  *out = uint8_t(hi << 4 | lo);
  return true;
}

}  // namespace

// A ".new" program file is promoted only when it looks like a program (4,096 bytes or more, an ELF or hunk
// header) and matches the SHA-256 the installer wrote beside it as "<file>.new.sha256" (64 hex digits).
int js_new_ok(const char* fresh) {
  const int64_t size = plat_file_size(fresh);
  // Size is tested before the file is loaded, so a stub or an oversized file costs no memory.
  if (size < 4096 || size > (int64_t(1) << 31)) return 0;
  char rec[sizeof "X.new.sha256" + 300];
  if (snprintf(rec, sizeof rec, "%s.sha256", fresh) >= int(sizeof rec)) return 0;
  char hex[80] = {};
  const int64_t hn = plat_read_file(rec, hex, sizeof hex - 1);
  if (hn < 64) return 0;
  uint8_t want[32];
  for (int i = 0; i < 32; i++)
    if (!hexbyte(hex + 2 * i, &want[i])) return 0;
  // Only line ends and spaces may follow the 64 digits; a record with a file name after the digest
  // is refused.
  for (int64_t i = 64; i < hn; i++)
    if (hex[i] != '\n' && hex[i] != '\r' && hex[i] != ' ') return 0;
  char* data = static_cast<char*>(malloc(size_t(size)));
  if (!data) return 0;
  int ok = plat_read_file(fresh, data, size) == size;
  if (ok) {
    const auto* u = reinterpret_cast<const uint8_t*>(data);
    const bool elf = u[0] == 0x7F && u[1] == 'E' && u[2] == 'L' && u[3] == 'F';
    const bool hunk = u[0] == 0 && u[1] == 0 && u[2] == 0x03 && u[3] == 0xF3;
    uint8_t got[32];
    sha256(data, size_t(size), got);
    // Differences of all 32 bytes are gathered with OR, so the result is zero only when every byte
    // matches.
    uint8_t diff = 0;
    for (int i = 0; i < 32; i++) diff |= uint8_t(got[i] ^ want[i]);
    ok = (elf || hunk) && diff == 0;
  }
  free(data);
  return ok;
}

// Completes an update unpacked while the add-on ran: the old file goes to ".old", ".new" into its place, and
// ".old" back when that fails. A ".new" that fails the check is deleted. 1 promoted, 0 failed, -1 nothing to do.
int js_promote(const char* file) {
  char fresh[300], old[300], rec[310];
  if (snprintf(fresh, sizeof fresh, "%s.new", file) >= int(sizeof fresh) ||
      snprintf(old, sizeof old, "%s.old", file) >= int(sizeof old) ||
      snprintf(rec, sizeof rec, "%s.sha256", fresh) >= int(sizeof rec))
    return -1;
  if (!plat_exists(fresh)) return -1;
  if (!js_new_ok(fresh)) {
    // The rejected file goes together with its digest, so the next start does not check the same
    // pair again.
    DeleteFile(reinterpret_cast<CONST_STRPTR>(fresh));
    DeleteFile(reinterpret_cast<CONST_STRPTR>(rec));
    return 0;
  }
  // An old backup must go first, because Rename fails when the target name exists.
  DeleteFile(reinterpret_cast<CONST_STRPTR>(old));
  const bool had = plat_exists(file);
  if (had && !Rename(reinterpret_cast<CONST_STRPTR>(file), reinterpret_cast<CONST_STRPTR>(old))) return 0;
  if (!Rename(reinterpret_cast<CONST_STRPTR>(fresh), reinterpret_cast<CONST_STRPTR>(file))) {
    if (had) Rename(reinterpret_cast<CONST_STRPTR>(old), reinterpret_cast<CONST_STRPTR>(file));
    return 0;
  }
  // The digest and the backup are removed only now, when the new file is in place and no way back
  // is needed.
  DeleteFile(reinterpret_cast<CONST_STRPTR>(rec));
  DeleteFile(reinterpret_cast<CONST_STRPTR>(old));
  return 1;
}

// "Run >NIL: <NIL: "path"" with the path's quotation marks and asterisks escaped (*" and **); false when the
// command would not fit.
bool run_command(const char* path, char* out, size_t size) {
  size_t o = 0;
  const char* head = "Run >NIL: <NIL: \"";
  const size_t hn = strlen(head);
  if (hn + 2 >= size) return false;
  memcpy(out, head, hn);
  o = hn;
  for (const char* p = path; *p; p++) {
    const bool esc = *p == '"' || *p == '*';
    // A line break would end the shell command early, so such a path is refused.
    if (*p == '\n' || *p == '\r') return false;
    // Two bytes stay reserved for the closing quotation mark and the terminator; an escaped
    // character needs two more, a plain one needs one more.
    if (o + (esc ? 2 : 1) + 2 > size) return false;
    if (esc) out[o++] = '*';
    out[o++] = *p;
  }
  out[o++] = '"';
  out[o] = 0;
  return true;
}

// Starts a companion program asynchronously with input and output on NIL:.
bool run_program(const char* path) {
  char cmd[600];
  if (!run_command(path, cmd, sizeof cmd)) return false;
  BPTR in = Open(reinterpret_cast<CONST_STRPTR>("NIL:"), MODE_OLDFILE);
  BPTR out = Open(reinterpret_cast<CONST_STRPTR>("NIL:"), MODE_NEWFILE);
  if (!in || !out) {
    if (in) Close(in);
    if (out) Close(out);
    return false;
  }
  // After an asynchronous start the system closes both handles itself. With -1 nothing was started
  // and they still belong to this function.
  if (SystemTags(reinterpret_cast<CONST_STRPTR>(cmd), SYS_Input, in, SYS_Output, out, SYS_Asynch, TRUE, TAG_DONE) ==
      -1) {
    Close(in);
    Close(out);
    return false;
  }
  return true;
}

// An address for the script log: without query, fragment and user info.
void js_log_addr(const char* url, char* out, size_t size) {
  log_url(url, out, size);
  char* s = strstr(out, "://");
  char* host = s ? s + 3 : out;
  // The search for user info ends at the first slash, so an '@' in the path is left alone.
  char* end = host + strcspn(host, "/");
  char* at = static_cast<char*>(memchr(host, '@', size_t(end - host)));
  if (!at) return;
  // The last '@' before the path ends the user info.
  for (char* q = at; q < end; q++)
    if (*q == '@') at = q;
  // Host and path slide over the user info together with the terminator: "u:a@b@host/x" becomes
  // "host/x".
  memmove(host, at + 1, strlen(at + 1) + 1);
}

// Returns true when an add-on is there to talk to. A running one from this session is used at
// once; otherwise leftovers are asked to quit, pending updates are completed, and the program is
// started and awaited.
bool js_ensure() {
  if (js_hung) return false;
  if (js_started && port_there(JS_PORT_NAME)) return true;
  if (port_there(kOldPort)) {
    send_quit(kOldPort);
    const bool gone = await_gone(kOldPort, 100);
    br_jslog("dodatek: stara wersja Brimlox z pamieci (port %s) %s", kOldPort,
             gone ? "zamknieta" : "dalej jest - nie przeszkadza (inny port)");
  }
  // A port that exists while js_started is 0 was not opened by an add-on this run has started or
  // adopted, so it is asked to quit first.
  if (port_there(JS_PORT_NAME) && !js_started) {
    // Only 0, when no message could be made, stops here and adopts the running add-on. A result of
    // 2 means it has already gone, and the wait below confirms that at once.
    if (!send_quit(JS_PORT_NAME)) {
      js_started = 1;
      return true;
    }
    const bool gone = await_gone(JS_PORT_NAME, 40);
    slog("JS: dodatek z poprzedniej sesji wylaczony%s", gone ? "" : " (port dalej jest)");
    if (!gone) {
      js_started = 1;
      return true;
    }
  }
  char dir[256], path[320];
  prog_dir(dir, sizeof dir);
  join(path, sizeof path, dir, "Plugins/KorvaneJS");
  if (path[0]) DeleteFile(reinterpret_cast<CONST_STRPTR>(path));
  // Updates come after the quit requests, while no add-on answers under the current port name.
  for (const char* name : kProgFiles) {
    join(path, sizeof path, dir, name);
    if (!path[0]) continue;
    const int r = js_promote(path);
    if (r >= 0) br_jslog("dodatek: dokonczona aktualizacja %s (.new -> plik): %s", name, r ? "ok" : "BLAD");
  }
  join(path, sizeof path, dir, kProgFiles[0]);
  if (!path[0] || !plat_exists(path)) {
    char text[400];
    snprintf(text, sizeof text, TR("JavaScript: brak programu %s"), path[0] ? path : kProgFiles[0]);
    set_status(&br, text);
    return false;
  }
  // Remembered because an old add-on may have survived its quit request; only an old port that
  // appears after the start shows that the file on disk is the old version.
  const bool old_before = port_there(kOldPort);
  br_jslog("dodatek: uruchamiam %s", path);
  if (!run_program(path)) return false;
  bool old_now = false;
  // Up to 100 looks 40 ms apart give the 4 seconds; the logged time follows from the count, so the
  // sixth look reports 5 * 40 = 200 ms.
  for (int i = 0; i < 100; i++) {
    if (struct Task* t = port_task(JS_PORT_NAME)) {
      (void)t;
      js_started = 1;
      br_jslog("dodatek: dziala (po %d ms)", i * 40);
      // The port is looked up again under Forbid, since the task found above may have ended.
      // Priority -1 puts the scripts below tasks at the usual 0.
      Forbid();
      if (struct MsgPort* p = FindPort(reinterpret_cast<CONST_STRPTR>(JS_PORT_NAME)))
        if (p->mp_SigTask) SetTaskPri(static_cast<struct Task*>(p->mp_SigTask), -1);
      Permit();
      return true;
    }
    if (!old_before && port_there(kOldPort)) {
      old_now = true;
      break;
    }
    Delay(2);
  }
  if (old_now) {
    br_jslog("dodatek: na dysku STARA wersja %s - skopiuj Plugins/Brimlox i Brimlox.fpu z paczki", path);
    const char* text = TR("JavaScript: stara wersja dodatku - skopiuj Plugins/Brimlox* z paczki Korvane");
    set_status(&br, text);
    if (!js_told) {
      js_told = 1;
      js_alert(&br, text);
    }
    send_quit(kOldPort);
  } else {
    br_jslog("dodatek: NIE wystartowal w 4 s (brak pamieci? zly procesor?)");
  }
  return false;
}

namespace {

// The request and everything it points to, laid out in one block the add-on reads from its own task.
struct Packer {
  char* base = nullptr;
  size_t size = 0, at = 0;
  bool over = false;
  void add(size_t n) {
    // Sizes round up to a multiple of 8, so 13 becomes 16. The next line catches a sum that
    // wrapped round.
    const size_t a = (n + 7) & ~size_t(7);
    if (a < n || size + a < size) over = true;
    size += a;
  }
  void* take(size_t n) {
    void* p = base + at;
    at += (n + 7) & ~size_t(7);
    return p;
  }
  const char* text(const char* s) {
    if (!s) return nullptr;
    const size_t n = strlen(s) + 1;
    char* p = static_cast<char*>(take(n));
    memcpy(p, s, n);
    return p;
  }
  // Copies a given length, which may include zero bytes, and adds a terminator that the measuring
  // counts as one more byte.
  const char* bytes(const char* s, uint64_t n) {
    if (!s) return nullptr;
    char* p = static_cast<char*>(take(size_t(n) + 1));
    memcpy(p, s, size_t(n));
    p[n] = 0;
    return p;
  }
};

// Must match Packer::text: null takes no space, and other texts need their terminator too.
void measure(Packer& k, const char* s) {
  if (s) k.add(strlen(s) + 1);
}

// The block's size for a request: the record, then the texts and tables it points to.
JsRequest* pack(const JsRequest* rq) {
  Packer k;
  k.add(sizeof(JsRequest));
  if (rq->html) k.add(size_t(rq->html_len) + 1);
  if (rq->html_len > (uint64_t(1) << 40)) k.over = true;
  measure(k, rq->url);
  const int ns = rq->scripts && rq->script_count > 0 ? rq->script_count : 0;
  k.add(sizeof(ScriptRef) * size_t(ns));
  for (int i = 0; i < ns; i++) {
    measure(k, rq->scripts[i].url);
    if (rq->scripts[i].data) {
      if (rq->scripts[i].length < 0) k.over = true;
      else k.add(size_t(rq->scripts[i].length) + 1);
    }
  }
  const JsConfig& c = rq->config;
  for (const char* s : {c.cookies, c.local_storage, c.version, c.user_agent, c.bcdir, c.log_path}) measure(k, s);
  const int nf = rq->fields && rq->field_count > 0 ? rq->field_count : 0;
  k.add(sizeof(JsEventField) * size_t(nf));
  for (int i = 0; i < nf; i++)
    for (const char* s : {rq->fields[i].id, rq->fields[i].name, rq->fields[i].value}) measure(k, s);
  // AllocVec takes a 32-bit size, so a larger sum must be refused before the cast would cut it.
  if (k.over || k.size > 0xFFFFFFF0u) return nullptr;
  // Not cleared: every byte the add-on may read is written below, and clearing a page of megabytes first would
  // double the cost of the copy.
  k.base = static_cast<char*>(AllocVec(ULONG(k.size), MEMF_PUBLIC));
  if (!k.base) return nullptr;
  auto* m = static_cast<JsRequest*>(k.take(sizeof(JsRequest)));
  // The whole record is copied first, which brings the plain values across; the pointers into the
  // browser's data are then replaced by pointers into the block.
  memcpy(static_cast<void*>(m), rq, sizeof *m);
  m->html = k.bytes(rq->html, rq->html_len);
  m->url = k.text(rq->url);
  if (ns) {
    auto* refs = static_cast<ScriptRef*>(k.take(sizeof(ScriptRef) * size_t(ns)));
    for (int i = 0; i < ns; i++) {
      refs[i].url = k.text(rq->scripts[i].url);
      refs[i].data = rq->scripts[i].data ? k.bytes(rq->scripts[i].data, uint64_t(rq->scripts[i].length)) : nullptr;
      // A script without text gets length 0 whatever the caller had set, so length and pointer
      // agree.
      refs[i].length = rq->scripts[i].data ? rq->scripts[i].length : 0;
    }
    m->scripts = refs;
  } else {
    m->scripts = nullptr;
    // The count is cleared with the table, so the add-on does not walk a null pointer.
    m->script_count = 0;
  }
  JsConfig& mc = m->config;
  mc.cookies = k.text(c.cookies);
  mc.local_storage = k.text(c.local_storage);
  mc.version = k.text(c.version);
  mc.user_agent = k.text(c.user_agent);
  mc.bcdir = k.text(c.bcdir);
  mc.log_path = k.text(c.log_path);
  if (nf) {
    auto* f = static_cast<JsEventField*>(k.take(sizeof(JsEventField) * size_t(nf)));
    for (int i = 0; i < nf; i++) {
      f[i] = rq->fields[i];
      f[i].id = k.text(rq->fields[i].id);
      f[i].name = k.text(rq->fields[i].name);
      f[i].value = k.text(rq->fields[i].value);
    }
    m->fields = f;
  } else {
    m->fields = nullptr;
    m->field_count = 0;
  }
  return m;
}

// Seconds allowed before scripts are aborted: option 1 gives 30, option 2 gives 60 and any other
// value 15.
int js_limit_s() {
  const int t = plug_opt("js", "timeout");
  return t == 1 ? 30 : t == 2 ? 60 : 15;
}

// The add-on's task can look at this flag while the browser sets it, hence the atomic access.
void abort_set(JsRequest* m) { __atomic_store_n(&m->abort, 1, __ATOMIC_SEQ_CST); }
bool abort_is(JsRequest* m) { return __atomic_load_n(&m->abort, __ATOMIC_SEQ_CST) != 0; }

}  // namespace

JsRequest* js_pack(const JsRequest* rq) { return pack(rq); }

void js_net_serve(JsNetRequest* nr) {
  int status = 0;
  char* body = nullptr;
  uint64_t len = 0;
  char ctype[128] = "";
  const int ok = br_js_net(&br, nr->method ? nr->method : "GET", nr->url ? nr->url : "", nr->body, nr->body_len,
                           nr->headers, &status, ctype, sizeof ctype, &body, &len);
  nr->status = status;
  snprintf(nr->ctype, sizeof nr->ctype, "%s", ctype);
  nr->ok = ok;
  nr->reply_body = nullptr;
  nr->reply_len = 0;
  // The browser core's body is already an AllocVec block of length + 1 bytes: it goes to the add-on as it is.
  if (ok && body) {
    nr->reply_body = body;
    nr->reply_len = len;
  } else {
    // A failed request may still have left a body, which nobody else would free.
    FreeVec(body);
  }
  // The reply comes last: after it, the message belongs to the add-on again and must not be
  // touched.
  ReplyMsg(&nr->msg);
}

// Sends a copy of the request and waits for its reply; results come back in rq. False means
// nothing was sent or the add-on hung. While waiting, this loop takes over the window's input, so
// only stop, close, resize and refresh have an effect.
bool js_send(JsRequest* rq) {
  if (js_hung) return false;
  JsRequest* m = pack(rq);
  struct MsgPort* reply = m ? CreateMsgPort() : nullptr;
  struct MsgPort* service = reply ? CreateMsgPort() : nullptr;
  // Each step above is skipped when the one before it failed, so a null service port stands for
  // any of the three failures.
  if (!service) {
    if (reply) DeleteMsgPort(reply);
    FreeVec(m);
    return false;
  }
  m->msg.mn_Node.ln_Type = NT_MESSAGE;
  m->msg.mn_ReplyPort = reply;
  m->msg.mn_Length = sizeof(JsRequest);
  m->service = service;
  m->abort = 0;
  Forbid();
  struct MsgPort* port = FindPort(reinterpret_cast<CONST_STRPTR>(JS_PORT_NAME));
  if (port) PutMsg(port, &m->msg);
  Permit();
  // Nothing was posted, so all blocks still belong to this function and can be freed.
  if (!port) {
    DeleteMsgPort(service);
    DeleteMsgPort(reply);
    FreeVec(m);
    return false;
  }

  struct MsgPort* tport = CreateMsgPort();
  auto* treq = tport ? reinterpret_cast<struct timerequest*>(CreateIORequest(tport, sizeof(struct timerequest)))
                     : nullptr;
  bool timer = treq && OpenDevice(reinterpret_cast<CONST_STRPTR>(TIMERNAME), UNIT_MICROHZ,
                                  reinterpret_cast<struct IORequest*>(treq), 0) == 0;
  // One request is reused for every tick. A tick is 250,000 microseconds, so four of them make the
  // second counted below.
  auto start_timer = [&] {
    treq->tr_node.io_Command = TR_ADDREQUEST;
    treq->tr_time.tv_secs = 0;
    treq->tr_time.tv_micro = 250000;
    SendIO(reinterpret_cast<struct IORequest*>(treq));
  };
  if (timer) start_timer();
  const int limit = js_limit_s();
  char prefix[160];
  // The status text is saved before the progress display overwrites it, and is shown in front of
  // the spinner.
  snprintf(prefix, sizeof prefix, "%s", status_msg);
  int ticks = 0, secs = 0, abort_sec = -1;
  bool closed = false, stop_logged = false, hung = false;
  const uint64_t t0 = ms_now();

  auto set_abort = [&] {
    if (!abort_is(m)) abort_set(m);
  };
  for (;;) {
    // Tested before the first Wait too, since a quick reply may already be there.
    if (GetMsg(reply)) break;
    // One Wait covers the reply, network requests, the timer and the window, so none of them has
    // to be polled.
    ULONG mask = (1UL << reply->mp_SigBit) | (1UL << service->mp_SigBit);
    if (timer) mask |= 1UL << tport->mp_SigBit;
    if (win && win->UserPort) mask |= 1UL << win->UserPort->mp_SigBit;
    // Messages may have arrived before the signals were looked at: each source is drained after every wake.
    Wait(mask);
    while (auto* nr = reinterpret_cast<JsNetRequest*>(GetMsg(service))) {
      const char* meth = nr->method ? nr->method : "";
      // Repeated polls are left out of the log, or they would bury the other requests.
      if (strncmp(meth, "WS-POLL", 7) != 0 && strncmp(meth, "AX-POLL", 7) != 0) {
        char addr[256];
        js_log_addr(nr->url ? nr->url : "", addr, sizeof addr);
        br_jslog("siec dla skryptu: %s %.200s", meth, addr);
      }
      // The add-on may be waiting for this answer while the browser waits for the add-on, so
      // requests must be served inside the loop or both would stand still.
      js_net_serve(nr);
    }
    if (timer && CheckIO(reinterpret_cast<struct IORequest*>(treq))) {
      // WaitIO takes the finished request off its port; only then may the same request be sent
      // again.
      WaitIO(reinterpret_cast<struct IORequest*>(treq));
      ticks++;
      start_timer();
      if (ticks % 4 == 0) {
        secs++;
        if (secs % 5 == 0) br_jslog("czekam na dodatek JS: %d s", secs);
        // This limit only asks the scripts to stop. With 15 seconds allowed, the abort is set at
        // 15 and the add-on counts as hung at 30 if it still has not replied.
        if (secs >= limit && !abort_is(m)) {
          br_jslog("LIMIT CZASU %d s - przerywam skrypty", limit);
          abort_set(m);
          char text[160];
          snprintf(text, sizeof text, TR("JavaScript: przekroczony limit czasu (%d s) - strona bez skryptow"),
                   limit);
          set_status(&br, text);
        }
      }
      if (abort_is(m) && abort_sec < 0) abort_sec = secs;
      // After an abort the add-on has 15 seconds to reply, or 3 when the user is closing the
      // window.
      if (abort_sec >= 0 && secs - abort_sec >= (closed ? 3 : 15)) {
        hung = true;
        break;
      }
      // The spinner appears from the second tick, so a script that ends within half a second
      // leaves the status line alone.
      if (!abort_is(m) && ticks >= 2) {
        char text[200];
        snprintf(text, sizeof text, "%.150s [%c] %d s", prefix, "|/-\\"[ticks % 4], secs);
        set_status(&br, text);
      }
    }
    while (win && win->UserPort) {
      auto* im = reinterpret_cast<struct IntuiMessage*>(GetMsg(win->UserPort));
      if (!im) break;
      // The fields are copied out before ReplyMsg, because the message belongs to Intuition
      // afterwards.
      const ULONG cls = im->Class;
      const UWORD code = im->Code;
      const WORD x = im->MouseX, y = im->MouseY;
      ReplyMsg(&im->ExecMessage);
      const int32_t bx = btn_x(2);
      // Three inputs stop the scripts: a press inside button 2 of the navigation bar, Escape as a
      // character, and Escape as raw key 0x45.
      const bool stop = (cls == IDCMP_MOUSEBUTTONS && code == SELECTDOWN && x >= bx && x <= bx + btn_w &&
                         y >= nav_y0 && y <= nav_y1) ||
                        (cls == IDCMP_VANILLAKEY && code == 27) || (cls == IDCMP_RAWKEY && code == 0x45);
      if (stop) {
        if (!stop_logged && !abort_is(m)) {
          stop_logged = true;
          br_jslog("STOP/Esc - przerywam skrypty");
        }
        set_abort();
        set_status(&br, TR("Przerywam JavaScript..."));
      } else if (cls == IDCMP_CLOSEWINDOW) {
        br_jslog("zamkniecie okna w czasie skryptow - przerywam");
        set_abort();
        // The 3 seconds count from now, not from an earlier abort.
        if (!closed) abort_sec = secs;
        closed = true;
        quit_req = 1;
        set_status(&br, TR("Przerywam JavaScript..."));
      } else if (cls == IDCMP_NEWSIZE) {
        // The new size is only noted here; the page is not laid out again while its scripts are
        // running.
        resize_note();
      } else if (cls == IDCMP_REFRESHWINDOW) {
        // The refresh is acknowledged without drawing, so that Intuition does not keep the
        // window's damage pending.
        BeginRefresh(win);
        EndRefresh(win, TRUE);
      }
    }
  }
  if (timer) {
    // A timer request is still outstanding here, since every tick sends the next one. It must be
    // finished through WaitIO before its device and memory go.
    if (!CheckIO(reinterpret_cast<struct IORequest*>(treq))) AbortIO(reinterpret_cast<struct IORequest*>(treq));
    WaitIO(reinterpret_cast<struct IORequest*>(treq));
    CloseDevice(reinterpret_cast<struct IORequest*>(treq));
  }
  if (treq) DeleteIORequest(treq);
  if (tport) DeleteMsgPort(tport);

  if (hung) {
    br_jslog("dodatek JS NIE ODPOWIADA %d s po przerwaniu - JavaScript wylaczony do ponownego uruchomienia Korvane",
             secs - abort_sec);
    js_hung = 1;
    Forbid();
    if (struct MsgPort* p = FindPort(reinterpret_cast<CONST_STRPTR>(JS_PORT_NAME)))
      if (auto* t = static_cast<struct Task*>(p->mp_SigTask)) {
        // Lowered first, so that what it still runs on the break already runs at the low priority.
        SetTaskPri(t, -120);
        Signal(t, SIGBREAKF_CTRL_C);
      }
    Permit();
    br_jslog("dodatek JS: Ctrl+C i priorytet -120 (zawieszony proces nie blokuje systemu)");
    set_status(&br, TR("JavaScript: dodatek nie odpowiada - wylaczony do ponownego uruchomienia Korvane"));
    // The caller's result is emptied, so no leftover pointer is taken for a page the add-on
    // produced.
    rq->session = 0;
    memset(&rq->result, 0, sizeof rq->result);
    rq->ok = 0;
    keep(m);
    keep(reply);
    keep(service);
    return false;
  }
  const uint64_t waited = ms_now() - t0;
  if (waited > 4000) br_jslog("dodatek JS odpowiedzial po %d s", int(waited / 1000));
  // Results must be taken before the block is freed. Their html and storage texts are separate
  // allocations that js_free_amiga releases later.
  rq->result = m->result;
  rq->ok = m->ok;
  rq->session = m->session;
  rq->abort = m->abort;
  DeleteMsgPort(service);
  DeleteMsgPort(reply);
  FreeVec(m);
  return true;
}

// The add-on is a process of its own and need not share the browser's current directory, so it
// gets the full name. Null means no folder is set or it cannot be found.
const char* js_bcdir_abs() {
  const char* d = br_js_bcdir();
  if (!d || !d[0]) return nullptr;
  BPTR lock = Lock(reinterpret_cast<CONST_STRPTR>(d), ACCESS_READ);
  if (!lock) return nullptr;
  const BOOL ok = NameFromLock(lock, reinterpret_cast<STRPTR>(js_bc_abs), sizeof js_bc_abs);
  UnLock(lock);
  return ok ? js_bc_abs : nullptr;
}

namespace {

// The fields both script requests fill alike.
void fill_common(JsRequest* rq) {
  rq->config.vw = br.metrics.view_w;
  // Both content edges belong to the view, hence the added row.
  rq->config.vh = cnt_y1 - cnt_y0 + 1;
  rq->config.cookies = br.cookie_text;
  rq->config.local_storage = br.local_storage;
  rq->config.canvas_off = plug_opt("js", "canvas") == 0 ? 1 : 0;
  rq->config.version = kVersion;
  rq->config.user_agent = http_user_agent;
  rq->config.log_path = br_js_log();
}

}  // namespace

int js_exec_amiga(Browser*, const char* html, size_t len, const char* url, const ScriptRef* scripts, int n,
                  JsResult* out, JsSession** session) {
  // Free memory is measured before js_ensure may load the add-on, so a new start does not lower
  // the figure.
  const uint64_t avail = AvailMem(MEMF_ANY);
  if (!js_ensure()) {
    br_jslog("dodatek JS niedostepny - strona bez skryptow");
    return 0;
  }
  JsRequest rq;
  memset(&rq, 0, sizeof rq);
  rq.command = JS_CMD_RUN;
  rq.html = html;
  rq.html_len = len;
  rq.url = url;
  rq.scripts = scripts;
  rq.script_count = n;
  // From 512 MB free the scripts get 256 MB, below that half: 300 MB free gives 150. The next line
  // keeps at least 512 KB.
  uint64_t limit = avail >= (uint64_t(512) << 20) ? uint64_t(268435456) : avail / 2;
  if (limit < 524288) limit = 524288;
  rq.config.mem_limit = limit;
  rq.config.time_limit = 90000;
  fill_common(&rq);
  rq.config.bcdir = js_bcdir_abs();
  // The busy state is ended only if it began here, so a load already in progress keeps showing it.
  const int was = loading;
  busy(1);
  const bool sent = js_send(&rq);
  if (!was) busy(0);
  if (!sent) return 0;
  // From here the caller owns the result's texts and hands them back through js_free_amiga.
  if (out) memcpy(out, &rq.result, sizeof *out);
  if (session) *session = reinterpret_cast<JsSession*>(uintptr_t(rq.session));
  if (pg_debug_on())
    pg_logf("js: wynik ok %d, na zywo %d, timer %d ms, sesja %s, blad '%.80s'", rq.ok, rq.result.live,
                 rq.result.next_timer, rq.session ? "tak" : "nie", rq.result.message);
  return rq.ok;
}

// Does not start the add-on, because a session exists only inside the one that created it. A quiet
// browser skips the busy display.
int js_event_amiga(Browser* b, JsSession* s, int element, int kind, const JsEventField* fields, int n,
                   JsResult* out) {
  if (js_hung || !js_started) return 0;
  JsRequest rq;
  memset(&rq, 0, sizeof rq);
  rq.command = JS_CMD_EVENT;
  rq.config.time_limit = 30000;
  fill_common(&rq);
  rq.config.event_kind = kind;
  rq.session = uint64_t(uintptr_t(s));
  rq.event_id = element;
  rq.fields = fields;
  rq.field_count = n;
  const bool quiet = b && b->quiet;
  const int was = loading;
  if (!quiet) busy(1);
  const bool sent = js_send(&rq);
  if (!quiet && !was) busy(0);
  if (!sent) return 0;
  if (out) memcpy(out, &rq.result, sizeof *out);
  return rq.ok;
}

void js_close_amiga(Browser*, JsSession* s) {
  if (js_hung || !js_started || !s) return;
  JsRequest rq;
  memset(&rq, 0, sizeof rq);
  rq.command = JS_CMD_CLOSE;
  rq.session = uint64_t(uintptr_t(s));
  js_send(&rq);
}

// Frees the texts and clears their pointers, so a second call on the same result does nothing.
void js_free_amiga(Browser*, JsResult* res) {
  if (!res) return;
  FreeVec(res->html);
  FreeVec(res->local_storage);
  res->html = nullptr;
  res->local_storage = nullptr;
}

void js_stop() {
  // A hung add-on is not asked to quit, since that would only wait for a reply it does not give.
  if (js_hung) {
    js_started = 0;
    return;
  }
  send_quit(JS_PORT_NAME);
  js_started = 0;
  await_gone(JS_PORT_NAME, 40);
  // Sessions lived inside the add-on, so the tabs must forget them once it has been told to quit.
  for (int i = 0; i < br.tab_count; i++)
    if (br.tabs[i]) br.tabs[i]->session = nullptr;
}

namespace {
char fval[1024];
}

// Runs one step of the page's timers and connections when enough time has passed, then redraws the
// tab if its document was replaced. Typed text, the focused field and the scroll position are
// carried over to the new document.
void live_step(Tab* t) {
  if (!t || !t->live || !t->session || loading) return;
  const uint64_t now = ms_now();
  const bool focus = url_focus || pg_focus;
  // A page timer due within 60 ms shortens the interval for smooth animation, but not while the
  // user is typing.
  const bool soon = t->timer_due && t->timer_due < now + 60 && !focus;
  uint64_t iv;
  if (focus) iv = 1000;
  else if (ws_pending(t->id) || areq_pending(t->id)) iv = 100;
  else if (soon) iv = 20;
  else iv = 250;
  // Slow steps spread themselves out: one that took 300 ms makes the next wait 600 ms from its
  // start, so about half the time stays free. When a timer is due soon the cost counts once, and 4
  // seconds is the most that cost can ask for.
  const uint64_t cost = soon ? live_cost : live_cost * 2;
  if (cost > iv) iv = cost > 4000 ? 4000 : cost;
  if (now - live_last < iv || now - ui_last_click < 700) return;
  // A non-null successor of the list's head means that window messages are waiting, and those go
  // before the scripts.
  if (win && win->UserPort && win->UserPort->mp_MsgList.lh_Head->ln_Succ) return;
  if (!br_js_live_due(&br, t)) return;
  live_last = now;
  // A different document pointer after the step is the sign of new content.
  Document* doc_before = t->doc;
  char title[sizeof t->title];
  snprintf(title, sizeof title, "%s", t->title);
  int pos = -1, el = 0, kind = -1;
  const bool cur = t == br_cur(&br);
  // The focused field may disappear with its document, so its place, type and text are noted
  // before the step.
  if (cur && pg_focus && pg_focus->value && t->doc) {
    int i = 0;
    for (FormField* f = t->doc->fields; f; f = f->next, i++)
      if (f == pg_focus) pos = i;
    el = pg_focus->el;
    kind = pg_focus->type;
    snprintf(fval, sizeof fval, "%.1023s", pg_focus->value);
  }
  js_live_steps++;
  br_js_live(&br, t);
  live_cost = ms_now() - now;
  const bool changed = t->doc != doc_before;
  if (br_js_log() && (js_live_steps == 1 || js_live_steps % 20 == 0 || getenv("KVLIVELOG")))
    br_jslog("krok na zywo %u: %lu ms (JS + strona), odstep %lu ms, nowa tresc %d", unsigned(js_live_steps),
             (unsigned long)live_cost, (unsigned long)iv, changed ? 1 : 0);
  uifont();
  if (cur && changed && t == br_cur(&br)) {
    const uint64_t d0 = ms_now();
    if (pg_focus) field_unfocus();
    if (pos >= 0 && t->doc) {
      FormField* hit = nullptr;
      int i = 0;
      for (FormField* f = t->doc->fields; f && !hit; f = f->next, i++)
        if (el ? f->el == el : i == pos) hit = f;
      const size_t n = strlen(fval);
      // The text goes back only into a field of the same type that can hold all of it with its
      // terminator.
      if (hit && hit->type == kind && hit->value && hit->cap > int32_t(n)) {
        memcpy(hit->value, fval, n + 1);
        field_focus(hit);
      }
    }
    // Layout must exist before the scroll limit is asked for, because that limit depends on the
    // page's height.
    if (t->doc && !t->layout.frags && !t->layout.boxes) relayout(t);
    const int32_t m = max_scroll(t);
    if (t->scroll_y > m) t->scroll_y = m;
    if (t->scroll_y < 0) t->scroll_y = 0;
    if (win) {
      if (t->timer_due && t->timer_due < ms_now() + 60) draw_content_frame();
      else draw_content_rows(cnt_y0, cnt_y1);
      draw_scrollbar();
    }
    if (getenv("KVLIVELOG")) br_jslog("  rysowanie %lu ms", (unsigned long)(ms_now() - d0));
  }
  // A password typed before the step never stays in memory after it.
  if (kind == FT_PASSWORD) memset(fval, 0, sizeof fval);
  else fval[0] = 0;
  if (win) {
    // The tab row is redrawn only when the step changed the title.
    if (strcmp(title, t->title) != 0) draw_tabs();
    draw_status();
  }
}

// Counts every reported move, including those that mv_add then drops.
int mv_added;

// A pointer move for the page script, kept in page coordinates with the gap since the previous one.
void mv_add(int32_t x, int32_t y) {
  mv_added++;
  Tab* t = br_cur(&br);
  if (!t || !t->wants_moves || ctx_open || panel || nsug || !t->session) return;
  if (x < cnt_x0 || x > cnt_x1 || y < cnt_y0 || y > cnt_y1) return;
  const int32_t px = x - pgx0(), py = y - cnt_y0 + t->scroll_y;
  // A move that stays on the same page point adds nothing and is dropped.
  if (mv_n && mv_pt[mv_n - 1][0] == px && mv_pt[mv_n - 1][1] == py) return;
  const uint64_t now = ms_now();
  if (mv_n == MV_MAX) {
    // When the queue is full the oldest point is given up, so the newest path is kept. The gap now
    // in first place refers to a lost point, and mv_flush sends 0 for it.
    memmove(mv_pt, mv_pt + 1, sizeof mv_pt[0] * (MV_MAX - 1));
    memmove(mv_dt, mv_dt + 1, sizeof mv_dt[0] * (MV_MAX - 1));
    mv_n--;
  }
  if (!mv_n) mv_t0 = now;
  const uint64_t gap = mv_n ? now - mv_tl : 0;
  mv_pt[mv_n][0] = px;
  mv_pt[mv_n][1] = py;
  // Gaps of 30 seconds or more are stored as 0, which also keeps the value within the 16 signed
  // bits of the batch.
  mv_dt[mv_n] = gap >= 30000 ? 0 : uint16_t(gap);
  mv_n++;
  mv_tl = now;
}

// Sends the queued moves as one batch of (x, y, ms) triples.
void mv_flush() {
  if (!mv_n) return;
  Tab* t = br_cur(&br);
  int16_t pts[MV_MAX * 3];
  const int n = mv_n;
  for (int i = 0; i < n; i++) {
    pts[3 * i] = int16_t(mv_pt[i][0]);
    pts[3 * i + 1] = int16_t(mv_pt[i][1]);
    pts[3 * i + 2] = int16_t(i ? mv_dt[i] : 0);
  }
  // The queue is emptied before the call, so moves added while the script runs begin a new batch.
  mv_n = 0;
  if (t) br_js_mouse(&br, t, pts, n);
}

// The browser core reaches the add-on only through these hooks; js_exec starts it when needed, and
// the event and close hooks then work with the session it returned.
void js_hooks_install(Browser* b) {
  b->hooks.js_exec = js_exec_amiga;
  b->hooks.js_event = js_event_amiga;
  b->hooks.js_close = js_close_amiga;
  b->hooks.js_free = js_free_amiga;
}
