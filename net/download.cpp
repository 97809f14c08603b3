// The download table and its pump. Transfers never ask for gzip, so a body is always written as it arrives;
// a part is resumed only against the validator it was fetched with.
#include "net/download.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "net/http.h"

namespace {

// Runs a table of downloads in small turns: each dl_step call moves about 64 KB at most per
// running transfer from its HTTP request to its file. dl_start takes over an open request,
// dl_fetch opens one first, and resume_d opens one again from the bytes on disk. A running
// transfer ends in finish, which releases request, file and buffer, while a break goes through
// net_broken, which either schedules a retry or ends it. Changes set a dirty flag, and the list is
// written through a temporary file. States are 0 running or waiting, 1 complete, 2 failed or
// interrupted, 3 cancelled and 4 file deleted.
char g_list[200];
// Cleared by write_list only once the new list is in place, so a failed write is tried again at
// the next step.
bool g_dirty;

constexpr int kMax = 64;
constexpr int kBuf = 8192;
constexpr int64_t kTurn = 65536;
constexpr int kRetries = 5;
constexpr int64_t kStallMs = 60000;  // a transfer that receives nothing this long counts as cut

void set_msg(Download* d, const char* text) { snprintf(d->message, sizeof d->message, "%s", text ? text : ""); }

// Tells whether a stopped transfer's file is worth keeping: it needs an address to ask again, some
// bytes, and a body that was not compressed. finish deletes by this answer and the status text
// offers resuming by it, so the two agree.
bool keep_part(const Download* d) { return d->url && d->url[0] && !d->gzip && d->received != 0; }

int index_of(DownloadTable* t, const Download* d) {
  for (int i = 0; i < t->dl_count; i++)
    if (t->downloads[i] == d) return i;
  return -1;
}

// Releases what the record owns but leaves the table and the file on disk alone. The caller must
// follow with take_out, or the table keeps a dangling pointer.
void free_dl(Download* d) {
  if (d->req) http_close(d->req);
  if (d->file) plat_fclose(d->file);
  if (d->buf) zone_free(d->buf);
  if (d->referer) zone_free(d->referer);
  if (d->url) zone_free(d->url);
  zone_free(d);
}

void take_out(DownloadTable* t, int i) {
  memmove(&t->downloads[i], &t->downloads[i + 1], sizeof(Download*) * size_t(t->dl_count - i - 1));
  t->dl_count--;
  t->downloads[t->dl_count] = nullptr;
}

// Shifts the entries before d down by one, over its old place, so the others keep their order.
// Nothing happens when d is already first or not in the table.
void to_front(DownloadTable* t, Download* d) {
  const int i = index_of(t, d);
  if (i > 0) {
    memmove(&t->downloads[1], &t->downloads[0], sizeof(Download*) * size_t(i));
    t->downloads[0] = d;
  }
}

// Room for one more: the oldest-listed download that is not running goes; 0 when all 64 run.
bool make_room(DownloadTable* t) {
  if (t->dl_count < kMax) return true;
  for (int i = 0; i < t->dl_count; i++) {
    if (t->downloads[i]->state == 0) continue;
    free_dl(t->downloads[i]);
    take_out(t, i);
    g_dirty = true;
    return true;
  }
  return false;
}

// Does not check for space: new_record must have called make_room before.
void push_front(DownloadTable* t, Download* d) {
  memmove(&t->downloads[1], &t->downloads[0], sizeof(Download*) * size_t(t->dl_count));
  t->downloads[0] = d;
  t->dl_count++;
  g_dirty = true;
}

// A path in the download directory no existing file has: name, then name(1) up to name(99) before the
// extension. 0 when all are taken: an existing file is never written over.
int unique_path(Download* d) {
  plat_join(d->path, sizeof d->path, d->dir, d->name);
  if (!plat_exists(d->path)) return 1;
  char base[108], ext[40] = "";
  snprintf(base, sizeof base, "%s", d->name);
  // The number goes before the last dot, unless that dot starts the name or the extension is 32
  // characters or longer; then it goes to the end.
  if (char* dot = strrchr(base, '.'); dot && dot != base && strlen(dot) < 32) {
    snprintf(ext, sizeof ext, "%s", dot);
    *dot = 0;
  }
  for (int i = 1; i <= 99; i++) {
    char name[108];
    // archive.tar.gz becomes archive.tar(1).gz. With the base cut to 70 characters and the
    // extension to 20, the number always fits in the buffer.
    snprintf(name, sizeof name, "%.70s(%d)%.20s", base, i, ext);
    plat_join(d->path, sizeof d->path, d->dir, name);
    if (!plat_exists(d->path)) {
      snprintf(d->name, sizeof d->name, "%s", name);
      return 1;
    }
  }
  // The empty path keeps finish from deleting a file that belongs to something else.
  d->path[0] = 0;
  return 0;
}

// Ends a transfer in the given state. The file is closed before it may be deleted: a complete one
// stays, and so does a part in state 2 that keep_part accepts, while a cancelled one goes. The
// message is left as the caller set it.
void finish(Download* d, int state) {
  d->finished = hist_now();
  g_dirty = true;
  d->retry_at = 0;
  if (d->req) http_close(d->req);
  d->req = nullptr;
  if (d->file) plat_fclose(d->file);
  d->file = 0;
  if (d->buf) zone_free(d->buf);
  d->buf = nullptr;
  d->state = state;
  if (d->path[0] && state != 1 && !(state == 2 && keep_part(d))) plat_fdelete(d->path);
}

// AmigaDOS quoting of one argument: the command interpreter hands it to the player as one word, whatever
// it holds.
void quote_arg(const char* s, char* out, size_t size) {
  size_t n = 0;
  if (size < 3) return;
  out[n++] = '"';
  // Inside AmigaDOS quotes the asterisk is the escape sign. The limit leaves room for an escaped
  // pair, the closing quote and the terminator, so a long text is cut but still closed.
  for (; *s && n + 4 < size; s++) {
    if (*s == '"' || *s == '*') {
      out[n++] = '*';
      out[n++] = *s;
    } else if (*s == '\n') {
      out[n++] = '*';
      out[n++] = 'N';
    } else {
      out[n++] = *s;
    }
  }
  out[n++] = '"';
  out[n] = 0;
}

// The wish to play is cleared even when no player is set, so it starts one player at most.
void start_player(DownloadTable* t, Download* d) {
  const bool want = d->play && t->video_player[0];
  d->play = 0;
  if (!want) return;
  char arg[620], cmd[800];
  quote_arg(d->path, arg, sizeof arg);
  snprintf(cmd, sizeof cmd, "%s %s", t->video_player, arg);
  if (!plat_run_async(cmd)) set_msg(d, TR("Nie moge uruchomic odtwarzacza"));
}

// Tabs and line breaks separate fields and entries in the list file.
void clean_line(char* s) {
  for (; *s; s++)
    if (*s == '\t' || *s == '\r' || *s == '\n') *s = ' ';
}

// (Re)starts the transfer of d from what its file holds. 1 when a transfer runs (or the part was complete).
int resume_d(DownloadTable* t, Download* d) {
  // Compressed data on disk cannot be continued, and a missing file has a negative size; both mean
  // starting at byte 0.
  int64_t existing = d->gzip ? 0 : plat_file_size(d->path);
  if (existing < 0) existing = 0;
  // Without a validator a range could splice a changed file onto the old part: start over instead.
  if (!d->validator[0]) existing = 0;
  if (!d->url || !d->url[0]) {
    set_msg(d, TR("Blad sieci"));
    return 0;
  }
  // A second round happens only after a 206 that did not fit. It goes out without a range, because
  // existing is 0 by then, so it cannot end the same way.
  for (int attempt = 0; attempt < 2; attempt++) {
    char xhdr[1736];
    size_t n = 0;
    xhdr[0] = 0;
    if (existing > 0) {
      // Offsets count from 0, so a part of 5000 bytes asks for bytes=5000-, the first one missing.
      // With If-Range the server sends the whole file instead if it has changed.
      n += size_t(snprintf(xhdr + n, sizeof xhdr - n, "Range: bytes=%ld-\n", static_cast<long>(existing)));
      n += size_t(snprintf(xhdr + n, sizeof xhdr - n, "If-Range: %s\n", d->validator));
    }
    if (d->referer && (strncmp(d->referer, "https://", 8) == 0 || strncmp(d->referer, "http://", 7) == 0) &&
        n < sizeof xhdr - 16) {
      // The 12 covers the header name, the line end and the terminator, with one byte to spare.
      int room = int(sizeof xhdr - n) - 12;
      if (room > 380) room = 380;
      n += size_t(snprintf(xhdr + n, sizeof xhdr - n, "Referer: %.*s\n", room, d->referer));
    }
    // These globals are set for this one call and put back before any return. Otherwise another
    // request would carry this range, and the pointer would outlive the local xhdr.
    const char* old_x = http_xhdr;
    const int old_gz = http_no_gzip;
    http_xhdr = xhdr[0] ? xhdr : nullptr;
    http_no_gzip = 1;
    HttpInfo info;
    HttpRequest* r = http_open(t->zone, d->url, &info);
    http_xhdr = old_x;
    http_no_gzip = old_gz;
    d->retry_at = 0;
    g_dirty = true;
    if (!r) {
      snprintf(d->message, sizeof d->message, "%.60s", info.error[0] ? info.error : TR("Blad sieci"));
      return 0;
    }
    // The part already holds the whole file, so the range began past its end: 5000 of 5000 bytes
    // asks for byte 5000, which does not exist. The download is complete.
    if (info.status == 416 && existing > 0 && d->total > 0 && d->total <= existing) {
      http_close(r);
      d->received = existing;
      finish(d, 1);
      return 1;
    }
    if (info.status < 200 || info.status > 299) {
      http_close(r);
      snprintf(d->message, sizeof d->message, "HTTP %d", int(info.status));
      return 0;
    }
    if (info.gzip) {
      // Asked without gzip and sent compressed anyway: nothing can be written as it arrives.
      http_close(r);
      set_msg(d, TR("Blad rozpakowania (gzip)"));
      return 0;
    }
    // A 206 without a validator is accepted; only a different one counts as a changed file.
    const bool same = !info.validator[0] || strcmp(info.validator, d->validator) == 0;
    // The answer must begin exactly where the part ends, or appending would leave a gap or an
    // overlap.
    const bool resumed = existing > 0 && info.status == 206 && info.range_start == existing;
    if (existing > 0 && info.status == 206 && !(resumed && same)) {
      // A part of something else: fetch the whole file again.
      http_close(r);
      existing = 0;
      continue;
    }
    // dl_start comes here with its file still open when the first answer was compressed.
    if (d->file) plat_fclose(d->file);
    d->file = 0;
    if (resumed) {
      d->file = plat_fopen_a(d->path);
      d->received = existing;
      // The full size from the range is preferred. Without it, the announced rest is added to the
      // part: 3000 to come after 2000 kept gives 5000. With neither, the size stays unknown as -1.
      d->total = info.range_total > 0 ? info.range_total : info.content_length >= 0 ? info.content_length + existing : -1;
    } else {
      // The server sent the whole file, so opening for writing empties the old part, and the count
      // and the validator start afresh.
      d->file = plat_fopen_w(d->path);
      d->received = 0;
      d->total = info.content_length;
      d->gzip = info.gzip;
      snprintf(d->validator, sizeof d->validator, "%s", info.validator);
    }
    // finish has freed the buffer, but net_broken leaves it for the retry.
    if (!d->buf) d->buf = static_cast<char*>(zone_alloc(t->zone, kBuf));
    if (!d->file || !d->buf) {
      http_close(r);
      if (d->file) plat_fclose(d->file);
      d->file = 0;
      snprintf(d->message, sizeof d->message, TR("Nie moge zapisac do %.40s"), d->dir);
      return 0;
    }
    d->req = r;
    d->message[0] = 0;
    d->state = 0;
    // best is the most the file ever held, and mark is that figure at the start of this try.
    // Together with unranged they let net_broken see whether a server that ignores ranges got any
    // further this time.
    if (d->received > d->best) d->best = d->received;
    d->mark = d->best;
    d->unranged = existing > 0 && !resumed;
    d->last_data = plat_ms();
    d->sample_time = plat_ms();
    d->speed = 0;
    d->sample_bytes = d->received;
    return 1;
  }
  set_msg(d, TR("Blad sieci"));
  return 0;
}

// Handles a cut transfer. If it may go on, it stays in state 0 without a request, which tells
// dl_step to call resume_d once retry_at has passed. Otherwise finish ends it, keeping a part that
// can be resumed by hand.
void net_broken(Download* d, const char* text) {
  set_msg(d, text);
  // A server that ignores the range and cuts the file again where it did before would be asked for ever.
  const bool stuck = d->unranged && d->received <= d->mark;
  if (stuck) set_msg(d, TR("Serwer nie wznawia pobierania"));
  if (!keep_part(d) || d->retries >= kRetries || stuck) {
    finish(d, 2);
    return;
  }
  if (d->req) http_close(d->req);
  d->req = nullptr;
  if (d->file) plat_fclose(d->file);
  d->file = 0;
  d->retries++;
  // The waits grow with each failure: 3 s, 6 s and so on up to 15 s for the fifth.
  d->retry_at = plat_ms() + int64_t(d->retries) * 3000;
  g_dirty = true;
}

// Returns a record that is not yet in the table, so a caller can still give it up; push_front
// lists it. The zeroed memory makes it state 0, running. make_room may already have thrown out
// another entry.
Download* new_record(DownloadTable* t, const HttpInfo* info, const char* referer) {
  if (!t || !t->zone || !make_room(t)) return nullptr;
  Download* d = static_cast<Download*>(zone_calloc(t->zone, 1, sizeof(Download)));
  if (!d) return nullptr;
  snprintf(d->dir, sizeof d->dir, "%s", t->dl_dir);
  plat_mkdir(d->dir);
  dl_filename(info, d->name, sizeof d->name);
  if (referer && referer[0]) {
    // Sent again as a header line at every resume and kept as one field of the list: no line breaks.
    d->referer = zone_strdup(t->zone, referer);
    if (d->referer) clean_line(d->referer);
  }
  d->started = d->sample_time = plat_ms();
  return d;
}

// Sets the state directly, as there is no request or file of its own to release through finish.
void exists_failure(Download* d) {
  snprintf(d->message, sizeof d->message, TR("Plik %.40s juz istnieje"), d->name);
  d->state = 2;
  d->finished = hist_now();
}

// Writes one tab-separated line per download, then replaces the list only if every write
// succeeded. The fields are copied first because clean_line changes text in place.
void write_list(DownloadTable* t) {
  if (!g_list[0]) return;
  char tmp[210];
  snprintf(tmp, sizeof tmp, "%s.tmp", g_list);
  PlatFile f = plat_fopen_w(tmp);
  if (!f) return;
  bool ok = true;
  for (int i = 0; i < t->dl_count && ok; i++) {
    const Download* d = t->downloads[i];
    char name[108], path[300], dir[200], ref[1600], url[1600], val[80], msg[64];
    snprintf(name, sizeof name, "%s", d->name);
    snprintf(path, sizeof path, "%s", d->path);
    snprintf(dir, sizeof dir, "%s", d->dir);
    snprintf(ref, sizeof ref, "%s", d->referer ? d->referer : "");
    snprintf(url, sizeof url, "%s", d->url ? d->url : "");
    snprintf(val, sizeof val, "%s", d->validator);
    snprintf(msg, sizeof msg, "%s", d->message);
    for (char* s : {name, path, dir, ref, url, val, msg}) clean_line(s);
    char line[1600];
    // The referer gives way first, then the resume address: the entry itself is always kept.
    for (int pass = 0; pass < 3; pass++) {
      const int k = snprintf(line, sizeof line, "%d\t%s\t%s\t%s\t%lu\t%lu\t%s\t%s\t%ld\t%s\t%d\t%s\n", int(d->state),
                             name, path, dir, static_cast<unsigned long>(d->received),
                             static_cast<unsigned long>(d->finished), ref, url, static_cast<long>(d->total), val,
                             int(d->gzip), msg);
      if (k > 0 && k < int(sizeof line)) {
        ok = plat_fwrite(f, line, k) == k;
        break;
      }
      if (pass == 0) {
        // k is the length the full line needs. At 1700 with a buffer of 1600, over is 101 and the
        // referer loses its last 101 characters, or all of them if it has fewer.
        const size_t over = size_t(k) - (sizeof line - 1);
        const size_t rl = strlen(ref);
        ref[rl > over ? rl - over : 0] = 0;
      } else {
        // Dropped whole, since a shortened address would point somewhere else. The entry then
        // cannot be resumed after a reload.
        url[0] = 0;
      }
    }
  }
  plat_fclose(f);
  if (!ok) {
    plat_fdelete(tmp);
    return;
  }
  if (plat_replace(tmp, g_list)) g_dirty = false;
}

// The resume address goes into Downloads.txt: a password in it stays out (the login is remembered).
void resume_url(DownloadTable* t, Download* d, const char* url) {
  char plain[1536];
  UrlParts u;
  const bool secret = url_parse(url, &u) && u.password[0];
  if (secret) url_format(&u, plain, sizeof plain);
  memset(&u, 0, sizeof u);
  if (d->url) zone_free(d->url);
  d->url = zone_strdup(t->zone, secret ? plain : url);
}

}  // namespace

// Returns 1 for content to be saved. An attachment disposition outranks the type; text, markup,
// scripts, JSON, images and an empty type give 0, and what remains, such as application/zip, gives
// 1.
int dl_should_download(const HttpInfo* info) {
  if (!info) return 0;
  if (strcasestr(info->disposition, "attachment")) return 1;
  const char* t = info->content_type;
  if (!t[0]) return 0;
  if (strncasecmp(t, "text/", 5) == 0 || strcasestr(t, "html") || strcasestr(t, "xml") || strcasestr(t, "json") ||
      strcasestr(t, "javascript"))
    return 0;
  if (strncasecmp(t, "image/", 6) == 0) return 0;
  return 1;
}

// Returns -1 for anything but a hex digit, the terminator included, so the test of p[1] in
// dl_filename stops before p[2] could lie past the end.
static int hexv(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

void dl_filename(const HttpInfo* info, char* out, size_t size) {
  if (!out || size == 0) return;
  char raw[1536] = "";
  const char* fn = info ? strcasestr(info->disposition, "filename=") : nullptr;
  if (fn) {
    fn += 9;
    if (*fn == '"') fn++;
    const size_t n = strcspn(fn, "\";");
    snprintf(raw, sizeof raw, "%.*s", int(n), fn);
  } else if (info) {
    char u[1536];
    snprintf(u, sizeof u, "%s", info->url);
    u[strcspn(u, "?#")] = 0;
    const char* sch = strstr(u, "://");
    if (!strchr(u, '/')) {
      snprintf(raw, sizeof raw, "%s", u);
    } else {
      char* path = sch ? strchr(const_cast<char*>(sch) + 3, '/') : u;
      if (path) {
        size_t n = strlen(path);
        while (n > 0 && path[n - 1] == '/') path[--n] = 0;
        const char* seg = strrchr(path, '/');
        snprintf(raw, sizeof raw, "%s", seg ? seg + 1 : path);
      }
    }
  }
  char name[200];
  size_t n = 0;
  for (const char* p = raw; *p && n < 199; p++) {
    unsigned char c = static_cast<unsigned char>(*p);
    if (c == '%' && hexv(p[1]) >= 0 && hexv(p[2]) >= 0) {
      c = static_cast<unsigned char>(hexv(p[1]) * 16 + hexv(p[2]));
      p += 2;
    }
    // The check follows the decoding: %2F first becomes a slash and then an underscore. In the
    // other order an encoded slash or colon would end up in the file name and act as a path.
    if (c < 32 || c == 127 || strchr("\"#*/:?\\", c)) c = '_';
    name[n++] = char(c);
  }
  name[n] = 0;
  const char* s = name;
  while (*s == ' ' || *s == '.') s++;
  if (!*s) s = "pobrany_plik";
  snprintf(out, size, "%.100s", s);
}

// Makes an entry without a transfer, in state 0 if a free name was found. The caller must settle
// the state before the next dl_step, which would take it for a download waiting to be retried.
Download* dl_new(DownloadTable* t, const HttpInfo* info, const char* referer) {
  Download* d = new_record(t, info, referer);
  if (!d) return nullptr;
  if (!unique_path(d)) exists_failure(d);
  push_front(t, d);
  return d;
}

// Takes over req: each path keeps it in the record or closes it, also when null is returned. The
// record that comes back may already be in state 2.
Download* dl_start(DownloadTable* t, HttpRequest* req, const char* referer) {
  if (!req) return nullptr;
  const HttpInfo* info = http_info(req);
  Download* d = new_record(t, info, referer);
  if (d) d->buf = static_cast<char*>(zone_alloc(t->zone, kBuf));
  if (!d || !d->buf) {
    if (d) zone_free(d);
    http_close(req);
    return nullptr;
  }
  // file: and data: addresses are not stored, so such a download cannot be resumed and its part is
  // not kept.
  if (info->url[0] && strncmp(info->url, "file:", 5) != 0 && strncmp(info->url, "data:", 5) != 0)
    d->url = zone_strdup(t->zone, info->url);
  snprintf(d->validator, sizeof d->validator, "%s", info->validator);
  d->total = info->content_length;
  // Listed before the file is opened, so a failure below still shows up in the table with its
  // message.
  push_front(t, d);
  if (!unique_path(d)) {
    exists_failure(d);
    http_close(req);
    zone_free(d->buf);
    d->buf = nullptr;
    return d;
  }
  d->last_data = plat_ms();
  d->file = plat_fopen_w(d->path);
  if (!d->file) {
    d->state = 2;
    snprintf(d->message, sizeof d->message, TR("Nie moge zapisac do %.40s"), d->dir);
    http_close(req);
    zone_free(d->buf);
    d->buf = nullptr;
    return d;
  }
  if (info->gzip) {
    // A compressed body would be inflated whole in the request's zone: fetch it again uncompressed.
    http_close(req);
    // A failed resume_d leaves the state at 0, and without finish dl_step would go on trying.
    if (!resume_d(t, d)) finish(d, 2);
    return d;
  }
  d->req = req;
  return d;
}

// Opens the address and passes the request to dl_start. A failed open or a status from 400 up
// still makes an entry in state 2, so the reason can be shown. Null comes back when no record
// could be made.
Download* dl_fetch(DownloadTable* t, const char* url, const char* referer) {
  if (!t || !url) return nullptr;
  char xhdr[400] = "";
  if (referer && (strncmp(referer, "https://", 8) == 0 || strncmp(referer, "http://", 7) == 0) &&
      !strpbrk(referer, "\r\n"))
    snprintf(xhdr, sizeof xhdr, "Referer: %.380s", referer);
  const char* old_x = http_xhdr;
  const int old_gz = http_no_gzip;
  http_xhdr = xhdr[0] ? xhdr : nullptr;
  http_no_gzip = 1;
  HttpInfo info;
  HttpRequest* r = http_open(t->zone, url, &info);
  http_xhdr = old_x;
  http_no_gzip = old_gz;
  // dl_new takes the file name from this field, so it must not be empty.
  if (!info.url[0]) snprintf(info.url, sizeof info.url, "%s", url);
  if (!r || info.status >= 400) {
    if (r) http_close(r);
    Download* d = dl_new(t, &info, referer);
    if (!d) return nullptr;
    if (r) {
      snprintf(d->message, sizeof d->message, "HTTP %d", int(info.status));
    } else {
      snprintf(d->message, sizeof d->message, "%.60s", info.error);
      // Not reached at all: the user may try again by hand.
      if (strncmp(url, "file:", 5) != 0 && strncmp(url, "data:", 5) != 0) resume_url(t, d, url);
    }
    d->state = 2;
    d->finished = hist_now();
    return d;
  }
  Download* d = dl_start(t, r, referer);
  // Later tries go to the address asked for, not the one in the answer, and without a password.
  // The url is null for file: and data:, and stays so.
  if (d && d->url) resume_url(t, d, url);
  return d;
}

// Saves bytes already in memory. The state leaves 0 within the call, so dl_step does not see this
// entry as waiting. After a short write the file is deleted.
Download* dl_save_mem(DownloadTable* t, const char* url, const void* data, uint64_t length, const char* referer) {
  HttpInfo info;
  memset(&info, 0, sizeof info);
  snprintf(info.url, sizeof info.url, "%s", url ? url : "");
  Download* d = dl_new(t, &info, referer);
  if (!d || d->state == 2) return d;
  d->total = int64_t(length);
  PlatFile f = plat_fopen_w(d->path);
  const bool ok = f && plat_fwrite(f, data, int64_t(length)) == int64_t(length);
  if (f) plat_fclose(f);
  if (ok) {
    d->received = int64_t(length);
    d->state = 1;
  } else {
    plat_fdelete(d->path);
    d->state = 2;
    snprintf(d->message, sizeof d->message, TR("Nie moge zapisac do %.40s"), d->dir);
  }
  d->finished = hist_now();
  g_dirty = true;
  return d;
}

// Gives each running download one turn and returns 1 if there was any, so the caller knows to come
// back. The list is written at most once per call, after all turns.
int dl_step(DownloadTable* t) {
  if (!t) return 0;
  int busy = 0;
  for (int i = 0; i < t->dl_count; i++) {
    Download* d = t->downloads[i];
    if (d->state != 0) continue;
    busy = 1;
    const int64_t now = plat_ms();
    if (!d->req) {
      if (now < d->retry_at) continue;
      if (!resume_d(t, d) && d->state == 0) {
        // A try that could not connect uses up a retry like a broken transfer does; after five the
        // download ends.
        if (d->retries < kRetries) {
          d->retries++;
          d->retry_at = now + int64_t(d->retries) * 3000;
        } else {
          finish(d, 2);
        }
      }
      continue;
    }
    int64_t moved = 0;
    // Stops once net_broken or finish has cleared the request, when nothing is ready to read, or
    // after 64 KB, which is eight full buffers. That keeps one fast transfer from holding up the
    // rest.
    while (d->req && moved < kTurn && http_ready(d->req)) {
      const int k = http_read(d->req, d->buf, kBuf);
      if (k < 0) {
        const char* why = http_fail_text(d->req);
        net_broken(d, why[0] ? why : TR("Blad sieci"));
        break;
      }
      if (k == 0) {
        // A body cut short (fewer bytes than announced, or a chunked body without its end) is a break.
        if ((d->total > 0 && d->received < d->total) || !http_complete(d->req)) {
          const char* why = http_fail_text(d->req);
          net_broken(d, why[0] ? why : TR("Polaczenie przerwane"));
          break;
        }
        finish(d, 1);
        start_player(t, d);
        break;
      }
      // A full disk is no network break, so it is not retried. finish keeps a part that can be
      // resumed, and the next resume goes by the real file size.
      if (plat_fwrite(d->file, d->buf, k) != k) {
        set_msg(d, TR("Brak miejsca na dysku?"));
        finish(d, 2);
        break;
      }
      d->received += k;
      d->last_data = now;
      // Only bytes beyond the most the file ever held earn the retries back.
      if (d->received > d->best) {
        d->best = d->received;
        d->retries = 0;
      }
      moved += k;
    }
    // resume_d and dl_start set last_data, so a new request gets its full minute before it counts
    // as stalled.
    if (d->req && now - d->last_data >= kStallMs) net_broken(d, TR("Serwer przestal wysylac dane"));
    if (now - d->sample_time >= 1000) {
      // Bytes per second since the last sample, averaged with the earlier figure to calm the
      // display: 1000 before and 3000 now give 2000. The first sample is taken as it is.
      const int64_t v = (d->received - d->sample_bytes) * 1000 / (now - d->sample_time);
      d->speed = d->speed ? (d->speed + v) / 2 : v;
      d->sample_time = now;
      d->sample_bytes = d->received;
    }
  }
  if (g_dirty) write_list(t);
  return busy;
}

// Pausing is an ending: state 2 if the part can be continued later, else 3, where finish deletes
// the file.
void dl_pause(DownloadTable* t, int i) {
  if (!t || i < 0 || i >= t->dl_count || t->downloads[i]->state != 0) return;
  Download* d = t->downloads[i];
  set_msg(d, TR("Wstrzymano"));
  finish(d, keep_part(d) ? 2 : 3);
  write_list(t);
}

// Treats running and waiting downloads as dl_pause does, but writes the list just once, at the
// end.
void dl_suspend_all(DownloadTable* t) {
  if (!t) return;
  for (int i = 0; i < t->dl_count; i++) {
    Download* d = t->downloads[i];
    if (d->state != 0) continue;
    set_msg(d, TR("Wstrzymano"));
    finish(d, keep_part(d) ? 2 : 3);
  }
  write_list(t);
}

int dl_can_resume(const Download* d) { return d && d->url && d->url[0] && (d->state == 2 || d->state == 3) ? 1 : 0; }

int dl_resume(DownloadTable* t, int i) {
  if (!t || i < 0 || i >= t->dl_count) return 0;
  Download* d = t->downloads[i];
  int ok = 0;
  // The download is waiting for its next try: this one starts at once, with the retries counted
  // from zero.
  if (d->state == 0 && !d->req) {
    d->retries = 0;
    ok = resume_d(t, d);
    if (!ok) finish(d, 2);
  } else if (dl_can_resume(d)) {
    d->retries = 0;
    // Its file went when it ended; one there now belongs to a later download of the same name.
    if ((d->state == 3 || !keep_part(d)) && plat_exists(d->path) && !unique_path(d)) {
      exists_failure(d);
      write_list(t);
      return 0;
    }
    ok = resume_d(t, d);
    if (!ok) {
      // A failed resume_d does not touch the state. State 2 makes the status text show the reason,
      // where a download left in state 3 would only say it was cancelled.
      d->state = 2;
      if (d->buf) zone_free(d->buf);
      d->buf = nullptr;
    } else {
      // The index i no longer stands for this download afterwards.
      to_front(t, d);
    }
  }
  write_list(t);
  return ok;
}

// finish deletes the partial file for state 3. The list is only marked dirty here, and dl_step or
// dl_list_sync writes it.
void dl_cancel(DownloadTable* t, int i) {
  if (!t || i < 0 || i >= t->dl_count || t->downloads[i]->state != 0) return;
  finish(t->downloads[i], 3);
}

void dl_cancel_all(DownloadTable* t) {
  if (!t) return;
  for (int i = 0; i < t->dl_count; i++) dl_cancel(t, i);
}

int dl_delete_file(DownloadTable* t, int i) {
  if (!t || i < 0 || i >= t->dl_count || t->downloads[i]->state != 1) return 0;
  Download* d = t->downloads[i];
  // A file that is already gone counts as deleted; only one that is still there makes this fail.
  if (!plat_fdelete(d->path) && plat_exists(d->path)) return 0;
  d->state = 4;
  g_dirty = true;
  write_list(t);
  return 1;
}

void dl_remove(DownloadTable* t, int i) {
  if (!t || i < 0 || i >= t->dl_count) return;
  // Cancelling first removes the partial file of a running transfer, which free_dl alone would
  // leave on disk. In other states it does nothing and the file stays.
  dl_cancel(t, i);
  free_dl(t->downloads[i]);
  take_out(t, i);
  g_dirty = true;
  write_list(t);
}

void dl_clear(DownloadTable* t) {
  if (!t) return;
  // Runs downwards, because take_out shifts the later entries into the gap.
  for (int i = t->dl_count - 1; i >= 0; i--) {
    if (t->downloads[i]->state == 0) continue;
    free_dl(t->downloads[i]);
    take_out(t, i);
    g_dirty = true;
  }
  write_list(t);
}

int dl_running(DownloadTable* t) {
  int n = 0;
  for (int i = 0; t && i < t->dl_count; i++) n += t->downloads[i]->state == 0;
  return n;
}

// Progress of all running downloads together in thousandths, or -1 if none runs or one has no
// known size. The + 1 prevents a division by zero for totals under 1000; 500000 of 1000000 bytes
// gives 500000 / 1001 = 499.
int dl_progress(DownloadTable* t) {
  int64_t got = 0, total = 0;
  int n = 0;
  for (int i = 0; t && i < t->dl_count; i++) {
    const Download* d = t->downloads[i];
    if (d->state != 0) continue;
    if (d->total <= 0) return -1;
    got += d->received;
    total += d->total;
    n++;
  }
  if (!n) return -1;
  return int(got / (total / 1000 + 1));
}

// Kilobytes are rounded down, and megabytes get one digit after a comma: 1572864 bytes gives "1,5
// MB".
void dl_size_text(int64_t bytes, char* out, size_t size) {
  if (bytes < 0) bytes = 0;
  const unsigned long v = static_cast<unsigned long>(bytes);
  if (v < 1024)
    snprintf(out, size, "%lu B", v);
  else if (v >= 1048576)
    snprintf(out, size, "%lu,%lu MB", v / 1048576, (v % 1048576) * 10 / 1048576);
  else
    snprintf(out, size, "%lu KB", v / 1024);
}

void dl_status_text(const Download* d, char* out, size_t size) {
  if (!out || size == 0) return;
  out[0] = 0;
  if (!d) return;
  char s[32], t[32], v[32];
  dl_size_text(d->received, s, sizeof s);
  switch (d->state) {
    case 1:
      snprintf(out, size, TR("%s - Ukonczono"), s);
      return;
    case 2:
      if (keep_part(d)) {
        if (d->total > 0) {
          dl_size_text(d->total, t, sizeof t);
          snprintf(out, size, TR("%s z %s - %s, mozna wznowic"), s, t, d->message);
        } else {
          snprintf(out, size, TR("%s - %s, mozna wznowic"), s, d->message);
        }
      } else if (d->message[0]) {
        snprintf(out, size, TR("Nie powiodlo sie: %s"), d->message);
      } else {
        snprintf(out, size, "%s", TR("Polaczenie przerwane"));
      }
      return;
    case 3:
      snprintf(out, size, "%s", TR("Anulowano"));
      return;
    case 4:
      snprintf(out, size, "%s", TR("Plik usuniety"));
      return;
    default:
      break;
  }
  // State 0 without a request is the pause between two tries.
  if (!d->req) {
    const int64_t left = d->retry_at - plat_ms();
    // The wait is rounded up, so 2100 ms shows as 3 s and 0 appears only once the time is over.
    snprintf(out, size, TR("%s - %s, ponawiam za %lu s"), s, d->message,
             static_cast<unsigned long>(left > 0 ? (left + 999) / 1000 : 0));
    return;
  }
  dl_size_text(d->speed, v, sizeof v);
  if (d->total <= 0) {
    snprintf(out, size, "%s - %s/s", s, v);
    return;
  }
  dl_size_text(d->total, t, sizeof t);
  if (d->speed > 0) {
    const unsigned long secs = static_cast<unsigned long>((d->total - d->received) / d->speed);
    // Minutes are rounded to the nearest: 90 s shows as 2.
    if (secs > 59)
      snprintf(out, size, TR("%s z %s - %s/s - zostalo %lu min"), s, t, v, (secs + 30) / 60);
    else
      snprintf(out, size, TR("%s z %s - %s/s - zostalo %lu s"), s, t, v, secs);
  } else {
    snprintf(out, size, TR("%s z %s"), s, t);
  }
}

// Sets the list path first, so a new list can be written even when there is none to read yet; a
// null path turns saving off. Entries are appended in file order, which keeps the order of the
// table.
void dl_list_load(DownloadTable* t, const char* path) {
  snprintf(g_list, sizeof g_list, "%s", path ? path : "");
  if (!t || !g_list[0]) return;
  char from[220];
  if (!plat_replaced_name(g_list, from, sizeof from)) return;
  const int64_t size = plat_file_size(from);
  if (size < 1 || size > 262144) return;
  char* text = static_cast<char*>(malloc(size_t(size) + 1));
  if (!text) return;
  const int64_t got = plat_read_file(from, text, size);
  text[got > 0 ? got : 0] = 0;
  for (char* line = text; *line && t->dl_count < kMax;) {
    char* nl = strchr(line, '\n');
    if (nl) *nl = 0;
    char* next = nl ? nl + 1 : line + strlen(line);
    if (char* cr = strchr(line, '\r')) *cr = 0;
    char* f[12] = {};
    int nf = 0;
    for (char* p = line; nf < 12;) {
      f[nf++] = p;
      char* tab = strchr(p, '\t');
      if (!tab) break;
      *tab = 0;
      p = tab + 1;
    }
    line = next;
    // Six fields are enough. The checks on nf below leave the later ones at their zeroed defaults.
    if (nf < 6 || !f[1][0]) continue;
    Download* d = static_cast<Download*>(zone_calloc(t->zone, 1, sizeof(Download)));
    if (!d) break;
    d->state = atoi(f[0]);
    snprintf(d->name, sizeof d->name, "%s", f[1]);
    snprintf(d->path, sizeof d->path, "%s", f[2]);
    snprintf(d->dir, sizeof d->dir, "%s", f[3]);
    // The size stands in for the total until field 8 gives a positive one.
    d->received = d->total = strtoll(f[4], nullptr, 10);
    d->finished = strtoull(f[5], nullptr, 10);
    if (nf > 6 && f[6][0]) d->referer = zone_strdup(t->zone, f[6]);
    if (nf > 7 && f[7][0]) d->url = zone_strdup(t->zone, f[7]);
    if (nf > 8 && strtoll(f[8], nullptr, 10) > 0) d->total = strtoll(f[8], nullptr, 10);
    if (nf > 9) snprintf(d->validator, sizeof d->validator, "%s", f[9]);
    if (nf > 10) d->gzip = uint8_t(atoi(f[10]) != 0);
    if (nf > 11) snprintf(d->message, sizeof d->message, "%s", f[11]);
    if (d->state < 0 || d->state > 4) d->state = 3;
    if (d->state == 0) {
      // Running when the browser last stopped: interrupted, with whatever part reached the disk.
      const int64_t have = plat_file_size(d->path);
      d->received = have > 0 ? have : 0;
      d->state = keep_part(d) ? 2 : 3;
      if (d->state == 2 && !d->message[0]) set_msg(d, TR("Polaczenie przerwane"));
      if (d->state == 3 && d->path[0]) plat_fdelete(d->path);  // a part that cannot be resumed
    }
    if (d->state == 2) {
      // The size on disk counts, not the saved figure, as resume_d will continue from the file's
      // real end.
      const int64_t have = plat_file_size(d->path);
      d->received = have > 0 ? have : 0;
    }
    if (d->state == 1 && !plat_exists(d->path)) d->state = 4;
    t->downloads[t->dl_count++] = d;
  }
  free(text);
}

// Writes changes that were only marked, such as a cancel, without waiting for the next dl_step.
void dl_list_sync(DownloadTable* t) {
  if (t && g_dirty) write_list(t);
}
