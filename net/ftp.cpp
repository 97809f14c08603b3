// FTP over a control connection and passive data connections.
#include "net/ftp.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "net/http.h"
#include "net/net_amiga.h"

namespace {

// One remembered login. An empty host marks a free slot, and values too long for a field are cut
// when stored.
struct Cred {
  char host[128];
  char user[64];
  char password[64];
};
// Ordered with the login set last at index 0. ftp_cred_set keeps at most one entry per host,
// compared without regard to case.
Cred g_cred[8];

struct Ctrl {
  NetConn* conn;
  char buf[1024];
  // Bytes pos to fill-1 have arrived but are not yet read; they can belong to the next reply, so
  // they must survive between calls.
  int pos, fill;
  int64_t until;  // the deadline of the reply being read
  int64_t taken;  // its bytes so far
  int why;        // why the last reply could not be read: 0, or a limit, the deadline or Stop
};

// What one reply may take: a server sending endless continuation lines, or one endless line, is cut off.
constexpr int64_t kReplyMs = 30000;
// Counts every byte of all lines of one reply, dropped ones included, while kLineMax bounds a
// single line.
constexpr int64_t kReplyMax = 65536;
constexpr int kLineMax = 8192;
// The longest wait for more listing data; it is renewed for each read, unlike the reply deadline,
// which covers a whole reply.
constexpr int64_t kIdleMs = 60000;
enum { kNone, kTimedOut, kStopped, kTooLong };

// The text for a reply that could not be read, or null when the server just closed.
const char* why_text(const Ctrl* c) {
  switch (c->why) {
    case kTimedOut: return TR("Serwer FTP nie odpowiada");
    case kStopped: return TR("Przerwano");
    case kTooLong: return TR("Za dluga odpowiedz serwera FTP");
    default: return nullptr;
  }
}

void cut(char* out, size_t size, const char* s) { snprintf(out, size, "%s", s ? s : ""); }

// The user is compared exactly, and a null user accepts the first entry for the host. Returns -1
// when nothing matches.
int cred_find(const char* host, const char* user) {
  for (int i = 0; i < 8; i++) {
    if (!g_cred[i].host[0] || strcasecmp(g_cred[i].host, host) != 0) continue;
    if (user && strcmp(g_cred[i].user, user) != 0) continue;
    return i;
  }
  return -1;
}

// One line, CR dropped, at most 511 characters kept; -1 when nothing could be read or a limit of the reply
// was passed (c->why tells).
int rd_line(Ctrl* c, char* out) {
  // n counts the characters kept, all those consumed. A 600-character line is accepted with 511
  // kept; a line still without its newline at byte 8193 fails.
  int n = 0, all = 0;
  bool any = false;
  for (;;) {
    if (c->pos >= c->fill) {
      // Reads only when the buffer is used up, so a reply that arrived together with the previous
      // one is not lost.
      const int k = net_read_by(c->conn, c->buf, sizeof c->buf, c->until);
      if (k <= 0) {
        if (k == NET_TIMEOUT) c->why = kTimedOut;
        if (k == NET_STOPPED) c->why = kStopped;
        out[n] = 0;
        // Text cut off by a closing connection still counts as a line, but not when the deadline
        // or Stop ended the read.
        return any && n > 0 && !c->why ? n : -1;
      }
      c->pos = 0;
      c->fill = k;
    }
    const char ch = c->buf[c->pos++];
    any = true;
    if (++c->taken > kReplyMax || ++all > kLineMax) {
      c->why = kTooLong;
      return -1;
    }
    if (ch == '\n') break;
    if (ch != '\r' && n < 511) out[n++] = ch;
  }
  out[n] = 0;
  return n;
}

// The code of the next reply (multi-line replies read to their last line) with its text; -1 when none.
int reply(Ctrl* c, char* text, size_t size) {
  char line[512];
  if (text && size) text[0] = 0;
  // Set once per reply and not per line, so continuation lines share one deadline and one byte
  // count.
  c->until = plat_ms() + kReplyMs;
  c->taken = 0;
  c->why = kNone;
  const int n = rd_line(c, line);
  // The length test comes first: after a failure n is -1 and the line may not even be terminated.
  if (n < 3 || !isdigit(static_cast<unsigned char>(line[0])) || !isdigit(static_cast<unsigned char>(line[1])) ||
      !isdigit(static_cast<unsigned char>(line[2])))
    return -1;
  const int code = atoi(line);
  // Skips the code and its separator: "230 OK" has n = 6 and gives "OK".
  if (text && size) snprintf(text, size, "%s", n > 4 ? line + 4 : "");
  if (line[3] != '-') return code;
  for (;;) {
    const int k = rd_line(c, line);
    if (k < 0) return -1;
    // A multi-line reply ends at a line with the same code and a space. After "220-Hello", lines
    // such as "220-more" or "see 12 files" are passed over and "220 Ready" ends it.
    if (k >= 4 && atoi(line) == code && isdigit(static_cast<unsigned char>(line[0])) && line[3] == ' ') {
      if (text && size) snprintf(text, size, "%s", line + 4);
      return code;
    }
  }
}

// The error of a command that failed: why its reply could not be read, else what the server said.
void server_said(const Ctrl* c, HttpInfo* info, const char* text) {
  if (const char* why = why_text(c))
    snprintf(info->error, sizeof info->error, "%s", why);
  else
    snprintf(info->error, sizeof info->error, TR("Serwer FTP: %s"), text);
}

// Sends one command and waits for its reply, so commands and replies stay in step on the control
// connection. Returns the reply code, or -1 when the command was not sent or its reply could not
// be read.
int cmd(Ctrl* c, const char* verb, const char* arg, char* text, size_t size) {
  // A line break in the argument would end this command and start another one. Paths arrive here
  // percent-decoded, so "%0D%0A" in a URL can produce it.
  if (arg && strpbrk(arg, "\r\n")) return -1;
  char line[1200];
  const int n = arg ? snprintf(line, sizeof line, "%s %s\r\n", verb, arg) : snprintf(line, sizeof line, "%s\r\n", verb);
  // snprintf returns the length it needed; 1200 or more means the line was cut and lost its CRLF,
  // so it is not sent.
  if (n < 0 || n >= int(sizeof line)) return -1;
  if (net_write(c->conn, line, n) != n) return -1;
  return reply(c, text, size);
}

// Asks the server for a passive port and connects to it. It must run before LIST or RETR, which
// send their data over this connection. Returns null with info->error filled; otherwise the caller
// owns the connection.
NetConn* data_conn(Ctrl* c, const UrlParts* u, HttpInfo* info) {
  char text[512];
  long port = 0;
  if (cmd(c, "EPSV", nullptr, text, sizeof text) == 229) {
    // The port follows the third bar: "(|||6446|)" gives 6446, as strtol stops at the closing bar.
    if (const char* p = strstr(text, "|||")) port = strtol(p + 3, nullptr, 10);
  }
  // PASV is tried only when EPSV gave no usable port.
  if (port <= 0 && cmd(c, "PASV", nullptr, text, sizeof text) == 227) {
    const char* p = text;
    while (*p && !isdigit(static_cast<unsigned char>(*p))) p++;
    long v[6];
    int got = 0;
    // Collects up to six numbers, whatever separates them. The first four are the address and are
    // not used.
    while (got < 6 && *p) {
      char* end;
      v[got] = strtol(p, &end, 10);
      if (end == p) break;
      got++;
      p = end;
      while (*p && !isdigit(static_cast<unsigned char>(*p))) p++;
    }
    // Each number is one byte of an address or port; anything else is no port at all.
    const bool bytes = got == 6 && v[4] >= 0 && v[4] <= 255 && v[5] >= 0 && v[5] <= 255;
    // The port is sent high byte first: 19 and 137 give 19 * 256 + 137 = 5001.
    port = bytes ? v[4] * 256 + v[5] : 0;
  }
  if (port < 1 || port > 65535) {
    snprintf(info->error, sizeof info->error, "%s", TR("Serwer FTP nie otworzyl polaczenia danych"));
    return nullptr;
  }
  // Only the host the user asked for: a reply naming another address would aim the connection elsewhere.
  return net_open(u->host, int(port), 0, info->error, sizeof info->error);
}

// Returns -1 for anything but a hex digit, the string terminator included, so pct_path never looks
// beyond the end after a lone "%".
int hexv(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  ch = char(tolower(static_cast<unsigned char>(ch)));
  return ch >= 'a' && ch <= 'f' ? ch - 'a' + 10 : -1;
}

// The URL path without its leading slashes, cut at "?", percent-decoded, at most 1535 characters.
void pct_path(const char* path, char* out, size_t size) {
  while (*path == '/') path++;
  size_t n = 0;
  for (const char* p = path; *p && *p != '?' && n + 1 < size; p++) {
    // "%41" becomes 4 * 16 + 1 = 65, the letter A. An incomplete sequence such as "%4" is copied
    // unchanged.
    if (*p == '%' && hexv(p[1]) >= 0 && hexv(p[2]) >= 0) {
      out[n++] = char(hexv(p[1]) * 16 + hexv(p[2]));
      p += 2;
    } else {
      out[n++] = *p;
    }
  }
  out[n] = 0;
}

// ---- The listing page --------------------------------------------------------------------------------------
struct Buf {
  // The growing page text, kept terminated after each put; cap includes room for the terminator.
  char* p;
  size_t len, cap;
  // Set when growing fails. Later puts then do nothing, so make_list needs to check only once, at
  // the end.
  bool bad;
};

void put(Buf* b, const char* s, size_t n) {
  if (b->bad) return;
  if (b->len + n + 1 > b->cap) {
    // Doubling keeps reallocations rare: with 4090 bytes held and 100 to add, the 4096-byte buffer
    // grows to 4190 * 2 + 2 = 8382.
    const size_t want = (b->len + n) * 2 + 2;
    char* g = static_cast<char*>(zone_realloc(b->p, want));
    if (!g) {
      b->bad = true;
      return;
    }
    b->p = g;
    b->cap = want;
  }
  memcpy(b->p + b->len, s, n);
  b->len += n;
  b->p[b->len] = 0;
}
void put(Buf* b, const char* s) { put(b, s, strlen(s)); }

// File names and the URL come from outside, so characters with a meaning in HTML are replaced
// before they enter the page.
void put_esc(Buf* b, const char* s, size_t n) {
  for (size_t i = 0; i < n; i++) {
    switch (s[i]) {
      case '"': put(b, "&quot;"); break;
      case '&': put(b, "&amp;"); break;
      case '<': put(b, "&lt;"); break;
      case '>': put(b, "&gt;"); break;
      default: put(b, s + i, 1);
    }
  }
}

// Encodes one name as a single path segment. "/", "?", "#" and "%" are not in the list, so a name
// holding them cannot change the link's structure; a space becomes "%20".
void put_href(Buf* b, const char* s, size_t n) {
  for (size_t i = 0; i < n; i++) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (isalnum(c) || strchr("-._~!$'()*+,;=:@", c)) {
      put(b, s + i, 1);
    } else {
      char e[4];
      snprintf(e, sizeof e, "%%%02X", c);
      put(b, e, 3);
    }
  }
}

// A negative size means unknown and gives empty text. 1572864 gives "1.5 MB".
void human(int64_t size, char* out, size_t n) {
  const double s = double(size);
  if (size < 0)
    out[0] = 0;
  else if (size < 1024)
    snprintf(out, n, "%.0f B", s);
  else if (size < 1048576)
    snprintf(out, n, "%.0f KB", s / 1024);
  else if (size < 1073741824)
    snprintf(out, n, "%.1f MB", s / 1048576);
  else
    snprintf(out, n, "%.1f GB", s / 1073741824);
}

struct Entry {
  // Points into the line given to parse_ent and is bounded by name_len, not by a terminator, so it
  // is valid only while that line is.
  const char* name;
  size_t name_len;
  int dir;
  // Left empty for directories, links and other special entries; make_list then shows no size.
  char size[24];
  char date[24];
};

// One LIST line in DOS or Unix form; 0 for anything else and for "." and "..".
int parse_ent(char* line, Entry* e) {
  memset(e, 0, sizeof *e);
  const char* f[9];
  size_t fl[9];
  int nf = 0;
  // Index of the name field: a DOS line starts with a digit and has the name fourth, a Unix line
  // has it ninth.
  const int last = isdigit(static_cast<unsigned char>(line[0])) ? 3 : 8;
  char* p = line;
  while (nf < 9) {
    while (*p == ' ' || *p == '\t') p++;
    if (!*p) break;
    f[nf] = p;
    // The name takes the rest of the line, so "My Files" stays whole in spite of its space.
    if (nf == last) {
      fl[nf] = strlen(p);
      nf++;
      break;
    }
    while (*p && *p != ' ' && *p != '\t') p++;
    fl[nf] = size_t(p - f[nf]);
    nf++;
  }
  // A line starting with a digit but holding no "-" goes to the Unix branch, which rejects it by
  // its first character.
  if (isdigit(static_cast<unsigned char>(line[0])) && strchr(line, '-')) {
    if (nf < 4) return 0;
    e->name = f[3];
    e->name_len = fl[3];
    if (fl[2] == 5 && strncmp(f[2], "<DIR>", 5) == 0)
      e->dir = 1;
    else
      snprintf(e->size, sizeof e->size, "%.*s", int(fl[2]), f[2]);
    snprintf(e->date, sizeof e->date, "%.*s %.*s", int(fl[0] < 10 ? fl[0] : 10), f[0], int(fl[1] < 8 ? fl[1] : 8), f[1]);
  } else {
    // Needs all nine fields, a known type letter and a full mode field of ten characters; this
    // drops the "total 24" line.
    if (nf < 9 || !strchr("-dlbcps", line[0]) || fl[0] < 10) return 0;
    e->name = f[8];
    e->name_len = fl[8];
    e->dir = line[0] == 'd';
    if (line[0] == 'l') {
      // For a link "docs -> pub/docs" only "docs" is the name. It is listed like a file, since
      // only type "d" counts as a directory.
      if (const char* arrow = strstr(f[8], " -> ")) e->name_len = size_t(arrow - f[8]);
    }
    if (line[0] == '-') snprintf(e->size, sizeof e->size, "%.*s", int(fl[4] < 23 ? fl[4] : 23), f[4]);
    snprintf(e->date, sizeof e->date, "%.*s %.*s %.*s", int(fl[5] < 3 ? fl[5] : 3), f[5], int(fl[6] < 2 ? fl[6] : 2),
             f[6], int(fl[7] < 5 ? fl[7] : 5), f[7]);
  }
  if ((e->name_len == 1 && e->name[0] == '.') || (e->name_len == 2 && strncmp(e->name, "..", 2) == 0)) return 0;
  return e->name_len > 0;
}

// Turns raw LIST output into an HTML page in zone memory, which the caller must free. Returns null
// when memory runs out. Its links are relative, so url should end in a slash.
char* make_list(Zone* z, const char* url, const char* data, int64_t len, int64_t* out_len) {
  Buf b{static_cast<char*>(zone_alloc(z, 4096)), 0, 4096, false};
  if (!b.p) return nullptr;
  b.p[0] = 0;
  const size_t ul = strlen(url);
  put(&b, "<html><head><title>");
  put_esc(&b, url, ul);
  put(&b, "</title><style>td,th{padding:2px 18px 2px 0}h3{margin:6px 0 10px}</style></head><body><h3>");
  put_esc(&b, url, ul);
  put(&b, "</h3><table cellspacing=\"0\"><tr><th align=\"left\">");
  put(&b, TR("Nazwa"));
  put(&b, "&nbsp;&nbsp;&nbsp;&nbsp;</th><th align=\"right\">");
  put(&b, TR("Rozmiar"));
  put(&b, "</th><th align=\"left\">&nbsp;&nbsp;&nbsp;&nbsp;");
  put(&b, TR("Data"));
  put(&b, "</th></tr>\n");
  UrlParts u;
  // The root has no parent, so its page gets no ".." row.
  if (url_parse(url, &u) && strcmp(u.path, "/") != 0 && u.path[0]) {
    put(&b, "<tr><td><a href=\"../\">..</a> (");
    put(&b, TR("katalog wyzej"));
    put(&b, ")</td><td></td><td></td></tr>\n");
  }
  // The data is read twice: the first pass writes directories, the second everything else, each in
  // the server's order.
  for (int pass = 0; pass < 2; pass++) {
    int64_t at = 0;
    while (at < len) {
      int64_t e = at;
      while (e < len && data[e] != '\n') e++;
      char line[1024];
      size_t n = 0;
      // An overlong line is cut at 1023 characters. The next one still starts after the newline,
      // so the remainder is not taken for another entry.
      for (int64_t i = at; i < e && n < sizeof line - 1; i++)
        if (data[i] != '\r') line[n++] = data[i];
      line[n] = 0;
      at = e + 1;
      Entry ent;
      if (!parse_ent(line, &ent) || ent.dir != (pass == 0)) continue;
      put(&b, "<tr><td><a href=\"");
      put_href(&b, ent.name, ent.name_len);
      if (ent.dir) put(&b, "/");
      put(&b, "\">");
      put_esc(&b, ent.name, ent.name_len);
      if (ent.dir) put(&b, "/");
      put(&b, "</a></td><td align=\"right\">");
      char hs[32];
      human(ent.size[0] ? strtoll(ent.size, nullptr, 10) : -1, hs, sizeof hs);
      put(&b, hs);
      put(&b, "</td><td>&nbsp;&nbsp;&nbsp;&nbsp;");
      put_esc(&b, ent.date, strlen(ent.date));
      put(&b, "</td></tr>\n");
    }
  }
  put(&b, "</table></body></html>\n");
  if (b.bad) {
    zone_free(b.p);
    return nullptr;
  }
  *out_len = int64_t(b.len);
  return b.p;
}

// The list must end with a null pointer. The comparison is exact, so ext must already be in lower
// case.
bool ext_is(const char* ext, const char* const* list) {
  for (; *list; list++)
    if (strcmp(ext, *list) == 0) return true;
  return false;
}

// Derives the content type from the name's extension, as the server's replies used here carry
// none. An unrecognised name is marked as an attachment under that name.
void file_type(const char* name, HttpInfo* info) {
  char ext[12] = "";
  // The last dot counts: "a.tar.gz" gives ".gz". The extension with its dot is at most 10
  // characters, which fits ext; a longer one is ignored.
  if (const char* dot = strrchr(name, '.'); dot && strlen(dot) < 11) {
    size_t i = 0;
    for (; dot[i]; i++) ext[i] = char(tolower(static_cast<unsigned char>(dot[i])));
    ext[i] = 0;
  }
  static const char* const kText[] = {".txt", ".readme", ".md", ".nfo", ".log", ".diz", ".doc", ".guide", nullptr};
  static const char* const kHtml[] = {".html", ".htm", nullptr};
  static const char* const kJpeg[] = {".jpg", ".jpeg", nullptr};
  const char* type = "application/octet-stream";
  if (ext[0] && ext_is(ext, kText))
    type = "text/plain";
  else if (ext[0] && ext_is(ext, kHtml))
    type = "text/html";
  else if (strcmp(ext, ".gif") == 0)
    type = "image/gif";
  else if (strcmp(ext, ".png") == 0)
    type = "image/png";
  else if (ext[0] && ext_is(ext, kJpeg))
    type = "image/jpeg";
  snprintf(info->content_type, sizeof info->content_type, "%s", type);
  if (strcmp(type, "application/octet-stream") == 0)
    snprintf(info->disposition, sizeof info->disposition, "attachment; filename=\"%.150s\"", name);
}

// Does not wait for the answer to QUIT. Clearing conn makes a second call do nothing.
void quit(Ctrl* c) {
  if (!c->conn) return;
  net_write(c->conn, "QUIT\r\n", 6);
  net_close(c->conn);
  c->conn = nullptr;
}

// Ends a failed fetch and returns 0, so callers can return its result directly. c is freed here,
// so anything read from it, such as why, must be used before. A data connection is not known to c
// and must be closed by the caller.
int fail(Ctrl* c, int status, HttpInfo* info) {
  info->status = status;
  quit(c);
  zone_free(c);
  return 0;
}

}  // namespace

// Puts the login at the front, replacing the host's earlier one. The arguments are copied before
// the table is shifted.
void ftp_cred_set(const char* host, const char* user, const char* password) {
  if (!host || !host[0]) return;
  Cred keep{};
  cut(keep.host, sizeof keep.host, host);
  cut(keep.user, sizeof keep.user, user);
  cut(keep.password, sizeof keep.password, password);
  int at = -1;
  for (int i = 0; i < 8; i++)
    if (g_cred[i].host[0] && strcasecmp(g_cred[i].host, keep.host) == 0) at = i;
  // For a new host the last slot is given up: it is free, or holds the login set longest ago.
  if (at < 0) at = 7;
  // Moves the entries before "at" down by one, over the slot being replaced: with at = 2, entries
  // 0 and 1 go to 1 and 2.
  memmove(&g_cred[1], &g_cred[0], sizeof(Cred) * size_t(at));
  g_cred[0] = keep;
  memset(&keep, 0, sizeof keep);
}

void ftp_cred_clear() { memset(g_cred, 0, sizeof g_cred); }

// Logs in, finds out whether the path is a directory, then either builds a listing page or opens
// the file's data connection. Returns 1 with the control connection and one of those two in res,
// all to be released with ftp_done. Returns 0 with info->error set and info->status 401, 404 or 0,
// the last for other failures.
int ftp_fetch(Zone* zone, const UrlParts* u, HttpInfo* info, FtpResult* res) {
  memset(res, 0, sizeof *res);
  res->size = -1;
  info->status = 0;
  info->content_length = -1;
  info->max_age = -1;
  info->cache_policy = 1;
  info->content_type[0] = info->charset[0] = info->disposition[0] = info->error[0] = 0;
  Ctrl* c = static_cast<Ctrl*>(zone_calloc(zone, 1, sizeof(Ctrl)));
  if (!c) {
    snprintf(info->error, sizeof info->error, "%s", TR("Brak pamieci"));
    return 0;
  }

  // Who logs in.
  char user[64], pass[64];
  cut(user, sizeof user, u->user);
  cut(pass, sizeof pass, u->password);
  // Taken before stored logins fill the gaps, so that only a login given completely in the URL is
  // remembered.
  const bool url_login = user[0] && pass[0];
  // Without a user in the URL, the stored login for the host is used, else an anonymous one. With
  // a user but no password, only a login stored for that same user will do.
  if (!user[0]) {
    const int s = cred_find(u->host, nullptr);
    if (s >= 0) {
      cut(user, sizeof user, g_cred[s].user);
      cut(pass, sizeof pass, g_cred[s].password);
    } else {
      cut(user, sizeof user, "anonymous");
      cut(pass, sizeof pass, "korvane@");
    }
  } else if (!pass[0]) {
    const int s = cred_find(u->host, user);
    if (s >= 0) cut(pass, sizeof pass, g_cred[s].password);
  }

  c->conn = net_open(u->host, u->port > 0 ? u->port : 21, 0, info->error, sizeof info->error);
  if (!c->conn) {
    zone_free(c);
    memset(pass, 0, sizeof pass);
    return 0;
  }
  char text[512];
  int code = reply(c, text, sizeof text);
  if (code != 220) {
    if (const char* why = why_text(c))
      snprintf(info->error, sizeof info->error, "%s", why);
    else
      snprintf(info->error, sizeof info->error, TR("Serwer FTP odmowil polaczenia: %s"), code < 0 ? "-" : text);
    memset(pass, 0, sizeof pass);
    return fail(c, 0, info);
  }
  code = cmd(c, "USER", user, text, sizeof text);
  // A server may accept the user alone with 230; the password is sent only when asked for.
  if (code == 331 || code == 332) {
    if (!pass[0]) {
      snprintf(info->error, sizeof info->error, "%s", TR("Serwer FTP wymaga hasla"));
      return fail(c, 401, info);
    }
    code = cmd(c, "PASS", pass, text, sizeof text);
  }
  if (code != 230 && code != 202) {
    memset(pass, 0, sizeof pass);
    // 331 or 332 here means the server still wants something after PASS, which counts as a refused
    // login.
    if (code == 331 || code == 332 || code == 530 || code == 430) {
      snprintf(info->error, sizeof info->error, TR("Logowanie FTP nieudane: %s"), text);
      return fail(c, 401, info);
    }
    if (const char* why = code < 0 ? why_text(c) : nullptr)
      snprintf(info->error, sizeof info->error, "%s", why);
    else
      snprintf(info->error, sizeof info->error, TR("Serwer FTP: %s"), code < 0 ? TR("polaczenie przerwane") : text);
    return fail(c, 0, info);
  }
  // Stored only now that the server has accepted it, so a mistyped password does not replace a
  // working one.
  if (url_login) ftp_cred_set(u->host, user, pass);
  memset(pass, 0, sizeof pass);

  char path[1536];
  pct_path(u->path, path, sizeof path);
  size_t pl = strlen(path);
  // "pub/docs/" demands a directory and is sent as "pub/docs"; "pub/docs" may be either. An empty
  // path is the login directory and needs no CWD.
  const bool want_dir = pl == 0 || path[pl - 1] == '/';
  if (pl && path[pl - 1] == '/') path[--pl] = 0;
  bool is_dir = pl == 0;
  if (pl) {
    // CWD serves as the test: 250 means a directory, and LIST then needs no argument. After a
    // refusal the working directory is unchanged, so the same path still works for SIZE and RETR.
    code = cmd(c, "CWD", path, text, sizeof text);
    if (code == 250) {
      is_dir = true;
      const size_t ul = strlen(info->url);
      // Without the final slash, the page's relative links would resolve against the parent
      // directory: "a.txt" listed in "pub" would point beside "pub".
      if (!want_dir && ul + 1 < sizeof info->url && (ul == 0 || info->url[ul - 1] != '/')) {
        info->url[ul] = '/';
        info->url[ul + 1] = 0;
      }
    } else if (want_dir) {
      snprintf(info->error, sizeof info->error, TR("Nie ma takiego katalogu: %s"), text);
      return fail(c, 404, info);
    }
  }

  if (is_dir) {
    cmd(c, "TYPE", "A", text, sizeof text);
    NetConn* d = data_conn(c, u, info);
    if (!d) return fail(c, 0, info);
    code = cmd(c, "LIST", nullptr, text, sizeof text);
    if (code != 150 && code != 125) {
      net_close(d);
      server_said(c, info, text);
      return fail(c, 0, info);
    }
    uint64_t cap = 16384, len = 0;
    char* data = static_cast<char*>(zone_alloc(zone, cap));
    while (data) {
      // Keeps at least 4096 bytes free for each read, doubling from 16 KiB up to 2 MiB. Past that,
      // or when memory runs out, the page is made from what has arrived.
      if (cap - len < 4096) {
        if (cap * 2 > 2097152) break;
        char* g = static_cast<char*>(zone_realloc(data, cap * 2));
        if (!g) break;
        data = g;
        cap *= 2;
      }
      const int k = net_read_by(d, data + len, int(cap - len), plat_ms() + kIdleMs);
      // The end of the data, an idle timeout and Stop all end the loop alike, and the listing
      // received so far is shown.
      if (k <= 0) break;
      len += uint64_t(k);
    }
    // Closed before the final reply is read: after an early exit from the loop the server may
    // still be sending and would not answer yet.
    net_close(d);
    reply(c, text, sizeof text);
    int64_t page_len = 0;
    char* page = data ? make_list(zone, info->url, data, int64_t(len), &page_len) : nullptr;
    if (data) zone_free(data);
    if (!page) {
      snprintf(info->error, sizeof info->error, "%s", TR("Brak pamieci"));
      return fail(c, 0, info);
    }
    res->listing = page;
    res->listing_len = page_len;
    snprintf(info->content_type, sizeof info->content_type, "text/html");
    info->content_length = page_len;
  } else {
    const char* name = strrchr(path, '/');
    name = name ? name + 1 : path;
    // Binary mode must come before SIZE as well as RETR, because the size a server reports depends
    // on the transfer type.
    cmd(c, "TYPE", "I", text, sizeof text);
    // When the server does not give a size, res->size stays -1 and the content length is passed on
    // as unknown.
    if (cmd(c, "SIZE", path, text, sizeof text) == 213) res->size = strtoll(text, nullptr, 10);
    NetConn* d = data_conn(c, u, info);
    if (!d) return fail(c, 0, info);
    code = cmd(c, "RETR", path, text, sizeof text);
    if (code != 125 && code != 150) {
      net_close(d);
      if (code == 550) {
        snprintf(info->error, sizeof info->error, TR("Nie ma takiego pliku: %s"), text);
        return fail(c, 404, info);
      }
      server_said(c, info, text);
      return fail(c, 0, info);
    }
    file_type(name, info);
    info->content_length = res->size;
    // From here the caller reads the file itself and owns the connection.
    res->data = d;
    // A small file's final reply may already sit behind the RETR reply in the buffer, which goes with c.
    res->final_code = c->pos < c->fill ? reply(c, text, sizeof text) : 0;
  }
  info->status = 200;
  // The control connection outlives c, because the server reports the end of a file transfer on
  // it.
  res->ctrl = c->conn;
  zone_free(c);
  return 1;
}

// Tells whether the server confirmed the transfer; call it once the data has been read to its end.
// It uses the code ftp_fetch already caught, else waits for the reply. Only 2xx counts, so 226
// gives 1, while 426 or no reply gives 0.
int ftp_finished(NetConn* ctrl, int32_t final_code) {
  int code = final_code;
  if (!code && ctrl) {
    Ctrl c{};
    c.conn = ctrl;
    code = reply(&c, nullptr, 0);
  }
  return code >= 200 && code < 300;
}

// Releases what ftp_fetch handed over. Clearing res afterwards means a second call finds nothing
// to close or free.
void ftp_done(FtpResult* res) {
  if (!res) return;
  if (res->data) net_close(res->data);
  if (res->ctrl) net_close(res->ctrl);
  if (res->listing) zone_free(res->listing);
  memset(res, 0, sizeof *res);
  res->size = -1;
}
