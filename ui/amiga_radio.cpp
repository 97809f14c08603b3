// The browser's side of the radio player: Pelvaron started on the first play, one request outstanding at a
// time, replies collected without holding the interface up, the status polled every two seconds while the radio
// is in use, the station and title in the status line, and the quit at shutdown.
#include <proto/dos.h>
#include <proto/exec.h>

#include <cstdio>
#include <cstring>

#include "base/charset.h"
#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "pelvaron/pelvaron.h"

// The player's header declares its own program's globals (busy among them), which clash with the shell's
// private header: the few shell names used here are declared as ui/ui_int.h has them.
struct Window;
extern struct Window* win;
extern Browser br;
extern int loading;
extern char status_msg[160];
extern int radio_used;
extern struct MsgPort* radio_rport;
void draw_status();
bool run_program(const char* path);
void reload_bracketed(Tab* tab);

// A single message is reused for all requests. While radio_pending is 1 it is in the player's
// hands, and must not be refilled or freed until the reply has been fetched.
RadioRequest* radio_msg;
int radio_pending;
RadioStatus radio_last;
uint64_t radio_next;

namespace {

uint64_t ms_now() { return uint64_t(plat_ms()); }

// A text field of the player's status, read within its size.
size_t field_len(const char* s, size_t size) { return strnlen(s, size); }

}  // namespace

// The result only tells whether the player is running. Its port may vanish after Permit, so
// radio_put looks it up again instead of using this pointer.
struct MsgPort* radio_port() {
  Forbid();
  struct MsgPort* p = FindPort(reinterpret_cast<CONST_STRPTR>(RADIO_PORT_NAME));
  Permit();
  return p;
}

// Returns 1 when no request is outstanding any more and 0 when time runs out, with the request
// still pending. Delay(2) is two ticks of 1/50 second, or 40 ms, so 2000 ms means up to 50 waits;
// less than 40 ms is a single look.
int radio_collect(int ms) {
  if (!radio_pending) return 1;
  for (int i = 0;; i++) {
    if (radio_rport && GetMsg(radio_rport)) {
      radio_pending = 0;
      return 1;
    }
    if (i >= ms / 40) return 0;
    Delay(2);
  }
}

// Returns 0 if nothing was sent, 1 if the reply came within wait_ms and 2 if the request is still
// out. Only 1 updates radio_last.
int radio_put(int cmd, const char* url, const RadioOpts* opts, int arg, int wait_ms) {
  if (!radio_rport && !(radio_rport = CreateMsgPort())) return 0;
  if (!radio_msg && !(radio_msg = static_cast<RadioRequest*>(AllocVec(sizeof(RadioRequest), MEMF_PUBLIC | MEMF_CLEAR))))
    return 0;
  // The message cannot be reused before its last reply is in, so an earlier request gets up to two
  // seconds to finish.
  if (radio_pending && !radio_collect(2000)) return 0;
  memset(radio_msg, 0, sizeof *radio_msg);
  radio_msg->msg.mn_Node.ln_Type = NT_MESSAGE;
  radio_msg->msg.mn_ReplyPort = radio_rport;
  radio_msg->msg.mn_Length = sizeof(RadioRequest);
  radio_msg->command = cmd;
  if (url) snprintf(radio_msg->url, sizeof radio_msg->url, "%s", url);
  if (opts) radio_msg->opts = *opts;
  radio_msg->paula_only = arg;
  // Task switching stays off from the lookup to PutMsg, so the player cannot remove its port in
  // between.
  Forbid();
  struct MsgPort* p = FindPort(reinterpret_cast<CONST_STRPTR>(RADIO_PORT_NAME));
  if (p) {
    PutMsg(p, &radio_msg->msg);
    radio_pending = 1;
  }
  Permit();
  if (!p) return 0;
  if (wait_ms <= 0) return 2;
  if (radio_collect(wait_ms)) {
    radio_last = radio_msg->status;
    return 1;
  }
  return 2;
}

int radio_launch() {
  if (radio_port()) return 1;
  char dir[256], path[320];
  // The lock from GetProgramDir belongs to the system and must not be unlocked.
  BPTR lock = GetProgramDir();
  if (!lock || !NameFromLock(lock, reinterpret_cast<STRPTR>(dir), sizeof dir)) snprintf(dir, sizeof dir, "PROGDIR:");
  if (snprintf(path, sizeof path, "%s", dir) >= int(sizeof path) ||
      !AddPart(reinterpret_cast<STRPTR>(path), "Plugins/Pelvaron", sizeof path) || !plat_exists(path))
    return 0;
  if (!run_program(path)) return 0;
  // Starting the program does not mean that its port exists yet, so this looks for it for up to
  // 100 * 40 ms = 4 seconds.
  for (int i = 0; i < 100; i++) {
    if (radio_port()) return 1;
    Delay(2);
  }
  return radio_port() ? 1 : 0;
}

int radio_amiga(Browser*, int cmd, const char* url, const RadioOpts* opts, int paula_only, RadioStatus* out) {
  RadioStatus dummy;
  RadioStatus* o = out ? out : &dummy;
  // Only the play command starts the player. With no player running, other commands succeed with a
  // cleared status that keeps just the last address.
  if (cmd == RADIO_CMD_PLAY) {
    if (!radio_launch()) return 0;
    radio_used = 1;
    radio_next = ms_now() + 1500;
  } else if (!radio_port()) {
    memset(o, 0, sizeof *o);
    memcpy(o->url, radio_last.url, sizeof o->url);
    o->url[sizeof o->url - 1] = 0;
    return 1;
  }
  const int r = radio_put(cmd, url, opts, paula_only, 2000);
  if (r == 0) {
    if (cmd == RADIO_CMD_PLAY) return 0;
    memset(o, 0, sizeof *o);
    return 1;
  }
  // The request went out but the answer is late, so the last known status stands in. For play it
  // is shown as connecting to the new address.
  if (r == 2) {
    *o = radio_last;
    if (cmd == RADIO_CMD_PLAY) {
      o->state = RADIO_CONNECTING;
      snprintf(o->url, sizeof o->url, "%s", url ? url : "");
    }
    return 1;
  }
  *o = radio_msg->status;
  // The player may answer before it has begun to connect; showing idle then would look as if play
  // had failed.
  if (cmd == RADIO_CMD_PLAY && o->state == RADIO_IDLE) o->state = RADIO_CONNECTING;
  return 1;
}

// The title counts as UTF-8 only when every high byte belongs to a whole 2- or 3-byte sequence.
int radio_title_utf8(const char* t, size_t n) {
  // Plain ASCII passes. A lone 0xB9, a letter in CP1250, is no valid lead byte and gives 0, as do
  // lead bytes of 4-byte sequences.
  const auto* u = reinterpret_cast<const uint8_t*>(t);
  for (size_t i = 0; i < n;) {
    if (u[i] < 0x80) {
      i++;
      continue;
    }
    const auto cont = [&](size_t k) { return k < n && (u[k] & 0xC0) == 0x80; };
    if (u[i] >= 0xC0 && u[i] <= 0xDF && cont(i + 1)) {
      i += 2;
    } else if (u[i] >= 0xE0 && u[i] <= 0xEF && cont(i + 1) && cont(i + 2)) {
      i += 3;
    } else {
      return 0;
    }
  }
  return 1;
}

void radio_title_conv(const char* title, size_t n, int latin2, char* out, size_t size) {
  const int cs = radio_title_utf8(title, n) ? CS_UTF8 : CS_CP1250;
  const char* p = title;
  const char* end = title + n;
  size_t o = 0;
  const size_t cap = size < 128 ? size : 128;
  // Stops while 8 bytes are still free, the size of b, so a converted character is not cut in
  // half. size must be at least 1, as the terminator is written in any case.
  while (p < end && o + 8 <= cap) {
    char b[8];
    const int k = cs_out(cs_next(cs, &p, end), latin2, b);
    for (int i = 0; i < k && o + 1 < cap; i++) out[o++] = b[i];
  }
  out[o] = 0;
}

void radio_status_line(const RadioStatus* s) {
  char text[160];
  const char* radio = TR("Radio:");
  switch (s->state) {
    case RADIO_CONNECTING: snprintf(text, sizeof text, "%s %s", radio, TR("Laczenie...")); break;
    case RADIO_BUFFERING: snprintf(text, sizeof text, "%s %s", radio, TR("Buforowanie...")); break;
    case RADIO_PLAYING: {
      char t[128];
      const size_t tn = field_len(s->title, sizeof s->title);
      if (tn) {
        radio_title_conv(s->title, tn, br.latin2, t, sizeof t);
      } else {
        const size_t sn = field_len(s->station, sizeof s->station);
        snprintf(t, sizeof t, "%.*s", int(sn), s->station);
      }
      snprintf(text, sizeof text, "%s %s", radio, t);
      break;
    }
    case RADIO_ERROR: {
      // The message is copied to get a terminator, which the field may lack, before it serves as a
      // key for TR.
      char m[sizeof s->message];
      snprintf(m, sizeof m, "%.*s", int(field_len(s->message, sizeof s->message)), s->message);
      snprintf(text, sizeof text, "%s %s", radio, TR(m));
      break;
    }
    default: text[0] = 0; break;
  }
  snprintf(status_msg, sizeof status_msg, "%s", text);
}

namespace {

bool same_show(const RadioStatus& a, const RadioStatus& b) {
  return a.state == b.state && strncmp(a.title, b.title, sizeof a.title) == 0 &&
         strncmp(a.station, b.station, sizeof a.station) == 0;
}

}  // namespace

// Never waits: a call either sends a status request or looks once for the reply to an earlier one.
void radio_tick() {
  if (!radio_used) return;
  if (!radio_pending) {
    const uint64_t now = ms_now();
    if (now < radio_next) return;
    radio_next = now + 2000;
    if (radio_port()) {
      radio_put(RADIO_CMD_STATUS, nullptr, nullptr, 0, 0);
    } else {
      // The player has gone away, so polling ends and its last text is taken off the status line.
      radio_used = 0;
      if (radio_last.state != RADIO_IDLE) {
        radio_last.state = RADIO_IDLE;
        status_msg[0] = 0;
        if (win) draw_status();
      }
    }
    return;
  }
  if (!GetMsg(radio_rport)) return;
  radio_pending = 0;
  const RadioStatus got = radio_msg->status;
  // The comparison must come before radio_last is overwritten. An unchanged status leaves the
  // status line and the page alone.
  const bool same = same_show(got, radio_last);
  radio_last = got;
  if (!same) {
    radio_status_line(&got);
    if (win) draw_status();
    Tab* t = br_cur(&br);
    if (t && !loading && strcmp(t->url, "about:radio") == 0) {
      reload_bracketed(t);
    }
  }
  // An idle or failed player is no longer polled; the next play command sets radio_used again.
  if (got.state == RADIO_IDLE || got.state == RADIO_ERROR) radio_used = 0;
}

void radio_quit() {
  // With no wait, radio_put returns 2 once the request is sent. The player then has about 1.5
  // seconds to reply.
  if (radio_port() && radio_put(RADIO_CMD_QUIT, nullptr, nullptr, 0, 0) == 2) radio_collect(1500);
  // A request still out may yet be replied into its message and port: both stay for the rest of the run.
  if (radio_pending) return;
  if (radio_rport) DeleteMsgPort(radio_rport);
  radio_rport = nullptr;
  FreeVec(radio_msg);
  radio_msg = nullptr;
}

void radio_hooks_install(Browser* b) { b->hooks.radio = radio_amiga; }
