// The HTTP client. Requests go out with the jar's cookies; redirects are followed up to six times; idle
// connections wait 15 s in a pool of four for reuse; bodies are de-chunked and gzip bodies inflated whole.
#include "net/http.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "image/png.h"
#include "net/cookie.h"
#include "net/ftp.h"
#include "net/net_amiga.h"

// When set, replaces the POST or GET that open_once picks from whether a body is given.
const char* http_method;
const char* http_accept;
// Nonzero leaves the Accept-Encoding line out of the request. A gzip answer that comes anyway is
// still inflated, since that choice follows the response header.
int http_no_gzip;
// Extra request lines separated by '\n', with no '\r' in them. open_once skips a line that has no
// colon, is longer than 399 characters or no longer fits.
const char* http_xhdr;
const char* http_origin;
// Nonzero keeps the cookie jar out of an exchange once a redirect has left the first origin: from
// then on cookies are neither sent nor stored.
int http_own_cookies;
// Byte count of the POST body, which may then hold zero bytes; -1 means the body is a string
// measured with strlen.
int64_t http_post_len = -1;
const char* http_user_agent = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:128.0) Gecko/20100101 Firefox/128.0";
// A language code for Accept-Language; accept_lang treats null and the empty string as "pl".
const char* http_lang = "";
// While this is 0, open_file refuses file: addresses, so code that opens one has to set it first.
int http_file_ok;

namespace {

// ---- The built-in benchmark page ---------------------------------------------------------------------------
constexpr char kBenchPage[] = R"KVB(<!DOCTYPE html>
<html lang="pl">
<head>
<meta charset="utf-8">
<title>Korvane – test wydajności: sześcian 3D</title>
<style>
html, body { margin: 0; padding: 0; background: #000; color: #0f0; font-family: monospace; }
body { display: flex; flex-direction: column; align-items: center; justify-content: center; min-height: 100vh; }
h1 { font-size: 18px; font-weight: normal; margin: 12px 0; letter-spacing: 2px; }
#ramka { position: relative; border: 2px solid #0f0; box-shadow: 0 0 12px #0a0; padding: 0; }
#fps { position: absolute; top: 6px; left: 8px; font-size: 14px; color: #0f0; background: rgba(0,0,0,0.6); padding: 2px 6px; }
canvas { display: block; background: #000; }
p { font-size: 13px; color: #0c0; margin: 10px 0; text-align: center; max-width: 640px; }

</style>
</head>
<body>
<h1>Sześcian 3D – test wydajności przeglądarki</h1>
<div id="ramka">
<canvas id="ekran" width="640" height="480"></canvas>
<div id="fps">FPS: --</div>
</div>
<p>Obracajacy sie szescian sprawdza dodatek skryptowy, plotno i malowanie strony. Liczba klatek na sekunde pokazuje, jak szybko przegladarka rysuje kolejne obrazy.</p>
<p>Szescian ma osiem wierzcholkow i dwanascie krawedzi. W kazdej klatce obraca sie wokol trzech osi: o 0,015 radiana wokol osi X, o 0,02 radiana wokol osi Y i o 0,01 radiana wokol osi Z. Wspolrzedne sa rzutowane perspektywicznie ze wspolczynnikiem 400 / (400 + z), dzieki czemu blizsze krawedzie wydaja sie wieksze.</p>
<p>Krawedzie rysowane sa zielona, swiecaca linia, a wierzcholki bialymi kwadratami o boku czterech pikseli. Kolejne klatki zamawiane sa przez requestAnimationFrame, a licznik w lewym gornym rogu ramki pokazuje liczbe klatek narysowanych w ostatniej sekundzie.</p>
<p>Wynik zalezy od szybkosci procesora, od trybu ekranu i od tego, czy dodatek skryptowy jest wlaczony. Bez skryptow strona pokazuje tylko pusta ramke.</p>
<p>Jak czytac wynik: okolo 50 klatek na sekunde oznacza plynny ruch, ponizej 15 klatek ruch staje sie wyraznie skokowy. Na wolniejszych maszynach warto zamknac inne karty, wylaczyc obrazy tla i sprawdzic, czy ekran ma mniej kolorow. Wynik mozna porownac po zmianie trybu ekranu, czcionek albo ustawien dodatku skryptowego; kazda zmiana, ktora przyspiesza rysowanie plotna, podnosi liczbe klatek. Test nie wysyla niczego do sieci i nie zapisuje zadnych plikow.</p>
<p>Strona jest wbudowana w przegladarke i dziala rowniez bez polaczenia z siecia.</p>
<p>Sterowanie: szescian obraca sie sam, nie trzeba niczego klikac. Odswiezenie strony zaczyna pomiar od nowa, a przejscie na inna karte wstrzymuje rysowanie az do powrotu na te karte. Wyniki z roznych maszyn najlepiej porownywac przy tym samym rozmiarze okna i tej samej glebi kolorow ekranu. Ekran o wiekszej glebi sie</p>
<script>
(function () {
  var ekran = document.getElementById('ekran');
  var ctx = ekran.getContext('2d');
  var licznik = document.getElementById('fps');
  var W = ekran.width, H = ekran.height;
  var wierzcholki = [
    [-120, -120, -120], [120, -120, -120], [120, 120, -120], [-120, 120, -120],
    [-120, -120, 120], [120, -120, 120], [120, 120, 120], [-120, 120, 120]
  ];
  var krawedzie = [
    [0, 1], [1, 2], [2, 3], [3, 0],
    [4, 5], [5, 6], [6, 7], [7, 4],
    [0, 4], [1, 5], [2, 6], [3, 7]
  ];
  var ax = 0, ay = 0, az = 0;
  var klatki = 0, ostatnio = Date.now();

  function obroc(p) {
    var x = p[0], y = p[1], z = p[2];
    var c = Math.cos(ax), s = Math.sin(ax);
    var y1 = y * c - z * s, z1 = y * s + z * c;
    c = Math.cos(ay); s = Math.sin(ay);
    var x2 = x * c + z1 * s, z2 = -x * s + z1 * c;
    c = Math.cos(az); s = Math.sin(az);
    var x3 = x2 * c - y1 * s, y3 = x2 * s + y1 * c;
    return [x3, y3, z2];
  }

  function rzutuj(p) {
    var f = 400 / (400 + p[2]);
    return [W / 2 + p[0] * f, H / 2 + p[1] * f];
  }

  function klatka() {
    ctx.fillStyle = '#000';
    ctx.fillRect(0, 0, W, H);
    var punkty = [];
    for (var i = 0; i < wierzcholki.length; i++) punkty.push(rzutuj(obroc(wierzcholki[i])));
    ctx.strokeStyle = '#0f0';
    ctx.lineWidth = 2;
    ctx.shadowColor = '#0f0';
    ctx.shadowBlur = 10;
    for (var k = 0; k < krawedzie.length; k++) {
      var a = punkty[krawedzie[k][0]], b = punkty[krawedzie[k][1]];
      ctx.beginPath();
      ctx.moveTo(a[0], a[1]);
      ctx.lineTo(b[0], b[1]);
      ctx.stroke();
    }
    ctx.shadowBlur = 0;
    ctx.fillStyle = '#fff';
    for (var j = 0; j < punkty.length; j++) ctx.fillRect(punkty[j][0] - 2, punkty[j][1] - 2, 4, 4);
    ax += 0.015;
    ay += 0.02;
    az += 0.01;
    klatki++;
    var teraz = Date.now();
    if (teraz - ostatnio >= 1000) {
      licznik.textContent = 'FPS: ' + klatki;
      klatki = 0;
      ostatnio = teraz;
    }
    window.requestAnimationFrame(klatka);
  }

  window.requestAnimationFrame(klatka);
})();
</script>
</body>
</html>
)KVB";
// Ties the page to the literal 4820 that http_open_post reports as its content length: an edit of
// the page has to change both numbers, or the build stops here. The closing zero byte is not
// counted.
static_assert(sizeof kBenchPage - 1 == 4820);

// ---- Connection pool ---------------------------------------------------------------------------------------
HttpPool g_pool;
// Compared with '>', so a connection put in at 1000 ms can still be taken at 16000 and is closed
// at 16001.
constexpr int64_t kPoolKeepMs = 15000;

}  // namespace

// Hands over an idle connection for exactly this host, port and TLS setting, or null. The slot is
// emptied first, so the caller owns the connection and must close it or put it back. The walk goes
// on after a match, which lets one call also close the expired connections in the remaining slots.
NetConn* http_pool_take(HttpPool* p, const char* host, int port, int tls) {
  const int64_t now = plat_ms();
  NetConn* got = nullptr;
  for (HttpPoolSlot& s : p->slot) {
    if (!s.conn) continue;
    // A clock that went backwards makes the age meaningless, so such a connection counts as
    // expired too.
    if (now - s.when > kPoolKeepMs || now < s.when) {
      net_close(s.conn);
      s = HttpPoolSlot{};
      continue;
    }
    if (!got && s.port == port && s.tls == tls && strcmp(s.host, host) == 0) {
      p->hits++;
      // An idle connection should have nothing to read; if it has, the server closed it or sent
      // bytes no request asked for. It is closed, and a later slot may still match.
      if (net_readable(s.conn)) net_close(s.conn);
      else got = s.conn;
      s = HttpPoolSlot{};
    }
  }
  return got;
}

// Takes ownership of c. One host may hold several slots, because no search for an equal entry is
// made.
void http_pool_put(HttpPool* p, NetConn* c, const char* host, int port, int tls) {
  HttpPoolSlot* slot = nullptr;
  for (HttpPoolSlot& s : p->slot)
    if (!s.conn) {
      slot = &s;
      break;
    }
  // With the slots full, the connection idle for longest gives way. It has to be closed before its
  // slot is overwritten, or its handle would be lost.
  if (!slot) {
    slot = &p->slot[0];
    for (HttpPoolSlot& s : p->slot)
      if (s.when < slot->when) slot = &s;
    net_close(slot->conn);
  }
  *slot = HttpPoolSlot{};
  slot->conn = c;
  snprintf(slot->host, sizeof slot->host, "%s", host);
  slot->port = port;
  slot->tls = tls;
  slot->when = plat_ms();
}

// Empties the slots as well as closing them, so the pool can be used again right after.
void http_pool_close(HttpPool* p) {
  for (HttpPoolSlot& s : p->slot) {
    if (s.conn) net_close(s.conn);
    s = HttpPoolSlot{};
  }
}

namespace {

// ---- Header text -------------------------------------------------------------------------------------------
int ieq_prefix(const char* s, const char* prefix) { return strncasecmp(s, prefix, strlen(prefix)) == 0; }

// The value of the first header line named name.
int header(const char* text, const char* name, char* out, size_t size) {
  // Emptied first because http_hdr_value leaves out untouched when no line matches; callers such
  // as the Location lookup rely on an empty string then.
  if (size) out[0] = 0;
  return http_hdr_value(text, strlen(text), name, out, size);
}

// Makes room in a full header buffer by dropping the longest line nobody reads (tracking, policies).
int hdr_squeeze(char* buf, int* len) {
  // Prefixes of lines that must survive; open_once or its callers may need them. Any other line
  // may go.
  static const char* const kKeep[] = {"set-cookie:", "location:",  "content-", "transfer-encoding:",
                                      "connection:", "keep-alive:", "date:",    "refresh:",
                                      "www-authenticate:", "icy-"};
  // The search starts after the first newline, so the status line can't be dropped.
  char* first = static_cast<char*>(memchr(buf, '\n', size_t(*len)));
  if (!first) return 0;
  char* best = nullptr;
  int best_len = 0;
  char* p = first + 1;
  char* end = buf + *len;
  while (p < end) {
    char* nl = static_cast<char*>(memchr(p, '\n', size_t(end - p)));
    // The last line is still being received; without its newline its length is not known, so it is
    // no candidate.
    if (!nl) break;
    const int ll = int(nl - p) + 1;
    if (ll <= 2) break;  // the blank line ending the header
    bool keep = false;
    for (const char* k : kKeep)
      if (ieq_prefix(p, k)) keep = true;
    // The prefix "content-" above would otherwise protect this line, which tends to be long and is
    // not used here.
    if (ieq_prefix(p, "content-security-policy")) keep = false;
    if (!keep && ll > best_len) {
      best = p;
      best_len = ll;
    }
    p = nl + 1;
  }
  // Dropping a line of fewer than 40 characters gains too little. The 0 makes read_header cut the
  // unfinished last line instead.
  if (!best || best_len - 1 < 40) return 0;
  memmove(best, best + best_len, size_t(end - (best + best_len)));
  *len -= best_len;
  return 1;
}

// Builds the Accept-Language value. A code without its own case is doubled into a region: "de"
// gives "de-DE,de;q=0.9,en-US;q=0.8,en;q=0.7".
void accept_lang(const char* code, char* out, size_t size) {
  if (!code || !*code || strcmp(code, "pl") == 0) {
    snprintf(out, size, "pl-PL,pl;q=0.9,en-US;q=0.8,en;q=0.7");
  } else if (strcmp(code, "en") == 0) {
    snprintf(out, size, "en-US,en;q=0.9");
  } else {
    // Room for seven characters and the zero; only the upper-case copy is cut for a longer code.
    char up[8];
    size_t i = 0;
    for (; code[i] && i < 7; i++) up[i] = char(toupper(static_cast<unsigned char>(code[i])));
    up[i] = 0;
    snprintf(out, size, "%s-%s,%s;q=0.9,en-US;q=0.8,en;q=0.7", code, up, code);
  }
}

// Finds the blank line after a head, with CRLF or bare LF line ends. Returns the '\n' of the last
// header line and sets body_at just past the blank line: in "A\r\n\r\nB" the result points at
// index 2 and body_at is 5. With no end found, body_at keeps the caller's value.
const char* find_hdr_end(const char* buf, int len, int* body_at) {
  for (int i = 0; i < len; i++) {
    if (buf[i] != '\n') continue;
    if (i + 1 < len && buf[i + 1] == '\n') {
      *body_at = i + 2;
      return buf + i;
    }
    if (i + 2 < len && buf[i + 1] == '\r' && buf[i + 2] == '\n') {
      *body_at = i + 3;
      return buf + i;
    }
  }
  return nullptr;
}

// Loops because net_write may take only part of the data. Pieces of at most 65536 bytes keep a
// 64-bit length within its int argument. A length of 0 succeeds without a write.
int write_all(NetConn* c, const char* p, int64_t n) {
  while (n > 0) {
    const int k = net_write(c, p, n > 65536 ? 65536 : int(n));
    if (k <= 0) return 0;
    p += k;
    n -= k;
  }
  return 1;
}

// Extra header lines that may follow a redirect to another scheme, host or port; every other line (the
// credentials and a page script's own lines) stays with the origin it was meant for.
bool xhdr_portable(const char* line) {
  // Compared by prefix with the colon included, so a longer name that merely starts the same does
  // not pass.
  return ieq_prefix(line, "range:") || ieq_prefix(line, "if-range:") || ieq_prefix(line, "referer:") ||
         ieq_prefix(line, "accept:") || ieq_prefix(line, "accept-language:");
}

// ---- One exchange ------------------------------------------------------------------------------------------
enum { HDR_MAX = 8191 };

// Limits on what a server may send before and around a body.
constexpr int64_t kHeadMs = 30000;   // the status line, the header lines and any informational answers
// Renewed for each read, unlike kHeadMs, which sets one deadline for everything up to the final
// head.
constexpr int64_t kIdleMs = 60000;   // a body that receives nothing this long has stalled
// The hundredth line still passes; the next one fails with kTooManyLines.
constexpr int kMaxHeadLines = 100;
constexpr int kMaxInterim = 20;
constexpr int kMaxLine = 8192;       // one header, chunk size or trailer line
constexpr int kMaxTrailer = 8192;

// Why a head was not read or a body ended short (HttpRequest::fail).
enum {
  // Negative, so read_header can return them beside its own 0 and 1.
  kCut = -10,
  kTimedOut = -11,
  kStopped = -12,
  kTooManyLines = -13,
  kLineLong = -14,
  kHeadLong = -15,
  kTooManyInterim = -16,
  kTrailerLong = -17,
  kBadGzip = -18,
  kBroken = -19,
  kStalled = -20,
};

// Text for the user. kCut has no case of its own and shares the default with unknown codes; 0
// means no failure and gives an empty text.
const char* fail_text(int why) {
  switch (why) {
    case kTimedOut: return TR("Serwer nie odpowiada");
    case kStalled: return TR("Serwer przestal wysylac dane");
    case kStopped: return TR("Przerwano");
    case kTooManyLines: return TR("Za duzo wierszy naglowka odpowiedzi");
    case kLineLong: return TR("Za dlugi wiersz od serwera");
    case kHeadLong: return TR("Za dlugi naglowek odpowiedzi");
    case kTooManyInterim: return TR("Za duzo odpowiedzi wstepnych serwera");
    case kTrailerLong: return TR("Za dlugie pola po tresci");
    case kBadGzip: return TR("Blad rozpakowania (gzip)");
    case kBroken: return TR("Zla tresc odpowiedzi");
    case 0: return "";
    default: return TR("Polaczenie przerwane");
  }
}

// The reason for a failed body read.
enum ChunkState { kChSize, kChExt, kChData, kChDataLf, kChTrailer, kChField, kChEnd };

// Turns a negative result of net_read_by into a fail code; whatever is neither a timeout nor Stop
// counts as a cut connection.
int body_fail(int k) { return k == NET_TIMEOUT ? kStalled : k == NET_STOPPED ? kStopped : kCut; }

// Reads a response head into r->buf from r->buf_len on: 1 with a head end, 0 when nothing at all came, else
// why it failed (the connection's end before the head's, a limit, the deadline, Stop).
int read_header(HttpRequest* r, int64_t deadline) {
  // The buffer may already hold text that arrived behind an informational answer. If that is a
  // whole head, the first pass returns without touching the network.
  int len = r->buf_len;
  // True while the rest of an overlong line is being thrown away. Its bytes are read behind len
  // and not added to it, so the kept text stays whole.
  bool skipping = false;
  int body_at = 0;
  int lines = 0, run = 0;
  for (;;) {
    if (!skipping && find_hdr_end(r->buf, len, &body_at)) break;
    if (len >= HDR_MAX) {
      // A dropped line frees room, and the loop starts over with the shorter text.
      if (hdr_squeeze(r->buf, &len)) continue;
      // Walks back to the start of the unfinished last line. Reaching 0 means that not even the
      // status line ended within the buffer.
      int ls = len;
      while (ls > 0 && r->buf[ls - 1] != '\n') ls--;
      if (ls == 0) return kLineLong;
      // A cut cookie line is dropped whole (it may have lost its Secure or HttpOnly); a redirect cannot be.
      if (ieq_prefix(r->buf + ls, "location:")) return kHeadLong;
      // Forgets the part of the line already stored; the skipping branch below discards what is
      // still to come, up to its newline.
      len = ls;
      skipping = true;
    }
    // Asks for no more than fits below HDR_MAX, so the zero written at buf[len] lands at index
    // HDR_MAX at the latest.
    const int k = net_read_by(r->conn, r->buf + len, HDR_MAX - len, deadline);
    if (k < 0 || (k == 0 && len == 0)) {
      r->buf_len = len;
      r->buf[len] = 0;
      if (k == NET_TIMEOUT) return kTimedOut;
      if (k == NET_STOPPED) return kStopped;
      // The 0 tells open_once that the connection gave nothing at all, which on a pooled one means
      // it had gone stale and the request may be sent again.
      return len > 0 ? kCut : 0;
    }
    if (k == 0) {
      r->buf_len = len;
      r->buf[len] = 0;
      return kCut;
    }
    // Lines are counted only while no head end is in sight, so a body read with the head is not.
    if (!find_hdr_end(r->buf, len + k, &body_at) || skipping) {
      // Discarded text is counted too, so an endless line or an endless run of lines ends at a
      // limit although the buffer no longer fills. run carries the current line's length from one
      // read to the next.
      for (int i = 0; i < k; i++) {
        if (r->buf[len + i] == '\n') {
          lines++;
          run = 0;
        } else {
          run++;
        }
      }
      if (lines > kMaxHeadLines) return kTooManyLines;
      if (run > kMaxLine) return kLineLong;
    }
    if (skipping) {
      char* nl = static_cast<char*>(memchr(r->buf + len, '\n', size_t(k)));
      // len has not moved, so the next read overwrites these discarded bytes.
      if (!nl) continue;
      const int rest = int(r->buf + len + k - (nl + 1));
      // Closes the gap: what follows the newline is the start of the next line and joins the kept
      // text.
      memmove(r->buf + len, nl + 1, size_t(rest));
      len += rest;
      skipping = false;
      continue;
    }
    len += k;
  }
  r->buf_len = len;
  r->buf[len] = 0;
  return 1;
}

// Sends one request and reads its response head, without following redirects. Returns 1 with info
// filled and buf_pos at the first body byte, or 0 with info.error set; r->conn may still be open
// then and is left to http_close. location must hold 1536 bytes. cross says that an earlier
// redirect left the first origin. Expects the state reset_exchange leaves.
int open_once(HttpRequest* r, const UrlParts* u, char* location, const char* body, int cross) {
  HttpInfo& info = r->info;
  snprintf(r->host, sizeof r->host, "%s", u->host);
  r->port = u->port;
  r->tls = strcmp(u->scheme, "https") == 0;
  r->mem_body = 0;
  location[0] = 0;
  const char* method = body ? "POST" : "GET";
  if (http_method) method = http_method;

  // The request text.
  char req[7576];
  char lang[96];
  accept_lang(http_lang, lang, sizeof lang);
  // A port other than the scheme's own goes with the host: servers build their own addresses from this line.
  char hostport[160];
  url_hostport(u, hostport, sizeof hostport);
  int n = snprintf(req, sizeof req,
                   "%s %s HTTP/1.1\r\nHost: %s\r\nUser-Agent: %s\r\nAccept: %s\r\n%sAccept-Language: %s\r\n"
                   "Upgrade-Insecure-Requests: 1\r\nConnection: keep-alive\r\n",
                   method, u->path, hostport, http_user_agent ? http_user_agent : "",
                   http_accept ? http_accept : "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8",
                   http_no_gzip ? "" : "Accept-Encoding: gzip\r\n", lang);
  // snprintf returns the length it wanted. A cut request gets n = 7575 here, which the size test
  // further down rejects, so it is never sent.
  if (n < 0 || n >= int(sizeof req)) n = int(sizeof req) - 1;
  {
    char ck[4096];
    // The 10 counts "Cookie: " and the line end. Cookies that would not fit are left out whole,
    // because half a cookie line would send a wrong value.
    if (!(cross && http_own_cookies) && cookie_header(u->host, u->path, r->tls, ck, sizeof ck) > 0 && n >= 1 &&
        n <= 7415 &&
        n + int(strlen(ck)) + 10 < 7404)
      n += snprintf(req + n, sizeof req - size_t(n), "Cookie: %s\r\n", ck);
  }
  if (http_xhdr) {
    const char* p = http_xhdr;
    while (*p && n < 7416) {
      const size_t ll = strcspn(p, "\n");
      // 399 characters and the zero just fill line[400]. A '\r' inside would end the header line
      // early and start another, so such a line is skipped.
      if (ll >= 1 && ll <= 399 && memchr(p, ':', ll) && !memchr(p, '\r', ll) && n + int(ll) + 2 < 7414) {
        char line[400];
        memcpy(line, p, ll);
        line[ll] = 0;
        if (!cross || xhdr_portable(line)) n += snprintf(req + n, sizeof req - size_t(n), "%s\r\n", line);
      }
      p += ll;
      if (*p == '\n') p++;
    }
  }
  int64_t body_len = 0;
  if (body) {
    if (http_origin && n >= 1 && n <= 7175) {
      const int k =
          snprintf(req + n, sizeof req - size_t(n), "Origin: %s\r\nReferer: %s/\r\n", http_origin, http_origin);
      // A value of sizeof req marks overflow. The next snprintf then gets a size of 0 and writes
      // nothing, and n stays too large for the test below.
      n = k < 0 || n + k >= int(sizeof req) ? int(sizeof req) : n + k;
    }
    body_len = http_post_len >= 0 ? http_post_len : int64_t(strlen(body));
    // Searched without the first letter, so "Content-" and "content-" both match. Any such line
    // from the caller suppresses the default form type.
    const bool typed = http_xhdr && strstr(http_xhdr, "ontent-");
    const int k = snprintf(req + n, sizeof req - size_t(n), "%sContent-Length: %lu\r\n",
                           typed ? "" : "Content-Type: application/x-www-form-urlencoded\r\n",
                           static_cast<unsigned long>(body_len));
    n = k < 0 || n + k >= int(sizeof req) ? int(sizeof req) : n + k;
  }
  // At n = 7573 the closing "\r\n" ends at 7575 and the zero takes the last byte of req; one
  // character more would cut the blank line and leave the head open.
  if (n > 7573) {
    snprintf(info.error, sizeof info.error, "Zapytanie za dlugie");
    return 0;
  }
  n += snprintf(req + n, sizeof req - size_t(n), "\r\n");

  // Send it, on a pooled connection first; a pooled connection the server has closed meanwhile is
  // replaced once by a new one.
  for (int attempt = 0; attempt < 2; attempt++) {
    bool pooled = false;
    if (attempt == 0) {
      // Only the first attempt looks in the pool. The second must open a new connection, or it
      // could meet another stale one.
      r->conn = http_pool_take(&g_pool, r->host, r->port, r->tls);
      pooled = r->conn != nullptr;
    }
    if (!r->conn) {
      r->conn = net_open(r->host, r->port, r->tls, info.error, sizeof info.error);
      if (!r->conn) return 0;
    }
    r->buf_len = 0;
    r->buf_pos = 0;
    // An idle connection with something to read holds the server's close or bytes no request asked for,
    // which would be taken as the answer to this one.
    bool dead = (pooled && net_readable(r->conn)) || !write_all(r->conn, req, n) ||
                (body_len > 0 && !write_all(r->conn, body, body_len));
    // A new connection that fails to send is a real error; only a pooled one earns the second
    // attempt.
    if (dead && !pooled) {
      net_close(r->conn);
      r->conn = nullptr;
      snprintf(info.error, sizeof info.error, "%s", TR("Nie moge wyslac zapytania"));
      return 0;
    }
    // Stays 1 when sending failed, so no read error is reported. If the user has pressed Stop, the
    // empty buffer then leads to the right text below.
    int got = 1;
    if (!dead) {
      // Set once, before the loop, so a stream of informational answers can't extend the wait.
      const int64_t deadline = plat_ms() + kHeadMs;
      int interim = 0;
      for (;;) {
        got = read_header(r, deadline);
        if (got == 0) {
          dead = true;
          break;
        }
        int lead = 0;
        while (lead < r->buf_len && (r->buf[lead] == '\r' || r->buf[lead] == '\n')) lead++;
        // Stray line ends ahead of the status line are removed, so the test for "HTTP/" sees the
        // first real text.
        if (lead) {
          memmove(r->buf, r->buf + lead, size_t(r->buf_len - lead));
          r->buf_len -= lead;
          r->buf[r->buf_len] = 0;
        }
        if (r->buf_len < 5 || strncmp(r->buf, "HTTP/", 5) != 0) {
          // Leftover text followed by a close on a reused connection is not an answer to this
          // request, so it is sent again on a new one.
          if (pooled && got == kCut) dead = true;
          break;
        }
        if (got != 1) break;
        // An informational answer (100 Continue, 103 Early Hints) is followed by the real one.
        int st = 0;
        int body_at = 0;
        // 101 is left out because it is a final answer: no further HTTP response follows it.
        if (sscanf(r->buf, "HTTP/%*s %d", &st) == 1 && st >= 100 && st <= 199 && st != 101 &&
            find_hdr_end(r->buf, r->buf_len, &body_at)) {
          if (++interim > kMaxInterim) {
            got = kTooManyInterim;
            break;
          }
          // The bytes behind the informational head may already belong to the next one;
          // read_header continues from them.
          memmove(r->buf, r->buf + body_at, size_t(r->buf_len - body_at));
          r->buf_len -= body_at;
          r->buf[r->buf_len] = 0;
          continue;
        }
        break;
      }
    }
    // After the user's Stop the request is not sent again: the server may already have it.
    if (dead && pooled && !net_stopped()) {
      // r->conn has to be null here, because the next attempt opens a connection only then.
      net_close(r->conn);
      r->conn = nullptr;
      continue;
    }
    // A cut head goes on to the checks below, which word it by what arrived; the other failures
    // are final here.
    if (got < 0 && got != kCut) {
      snprintf(info.error, sizeof info.error, "%s", fail_text(got));
      return 0;
    }
    break;
  }
  if (r->buf_len == 0) {
    if (net_stopped())
      snprintf(info.error, sizeof info.error, "%s", TR("Przerwano"));
    else
      snprintf(info.error, sizeof info.error, "%s", TR("Serwer nic nie odeslal"));
    return 0;
  }
  // A head the server's close cut short is no answer, whatever its first line says.
  int head_end = 0;
  if (!find_hdr_end(r->buf, r->buf_len, &head_end)) {
    snprintf(info.error, sizeof info.error, "%s", TR("To nie jest odpowiedz HTTP"));
    return 0;
  }
  if (sscanf(r->buf, "HTTP/%*s %d", &info.status) != 1) {
    snprintf(info.error, sizeof info.error, "%s", TR("To nie jest odpowiedz HTTP"));
    return 0;
  }
  // Preset for a head without an end; find_hdr_end writes it only on success.
  int body_at = r->buf_len;
  const char* end = find_hdr_end(r->buf, r->buf_len, &body_at);
  // Takes in the last header line's '\n' but not the blank line.
  const int hdr_len = end ? int(end - r->buf) + 1 : r->buf_len;
  // A copy ended by a zero, because header() measures with strlen and would otherwise search
  // through body bytes that came with the head.
  char hdr[HDR_MAX + 1];
  memcpy(hdr, r->buf, size_t(hdr_len));
  hdr[hdr_len] = 0;

  // Cookies, with the server's clock for their expiry.
  if (!(cross && http_own_cookies)) {
    char date[64];
    // A text of 63 characters may have been cut, so it is not parsed.
    if (header(hdr, "Date", date, sizeof date) && strlen(date) < 63) cookie_server_date = cookie_parse_date(date);
    // Walks the lines itself, since header() returns only the first match and a response may set
    // several cookies.
    for (const char* p = strchr(hdr, '\n'); p; p = strchr(p, '\n')) {
      p++;
      if (strncasecmp(p, "set-cookie:", 11) != 0) continue;
      const char* v = p + 11;
      while (*v == ' ' || *v == '\t') v++;
      const size_t vl = strcspn(v, "\r\n");
      // A line the header limit cut has lost its end, and with it perhaps Secure or HttpOnly.
      if (vl >= 4096 || !v[vl]) continue;
      char val[4096];
      memcpy(val, v, vl);
      val[vl] = 0;
      cookie_set(u->host, u->path, r->tls, val);
    }
    // Cleared, so a later response without a Date line is not judged by this server's clock.
    cookie_server_date = 0;
  }

  char tmp[1536];
  header(hdr, "Location", location, 1536);
  if (header(hdr, "Content-Type", tmp, sizeof tmp)) {
    // The charset is copied before the type is cut at the first ';': "text/html; charset=utf-8"
    // gives "utf-8" and then "text/html".
    if (const char* cs = strcasestr(tmp, "charset=")) {
      cs += 8;
      size_t cl = strcspn(cs, "; \t");
      if (cl > 23) cl = 23;
      memcpy(info.charset, cs, cl);
      info.charset[cl] = 0;
    }
    tmp[strcspn(tmp, ";")] = 0;
    snprintf(info.content_type, sizeof info.content_type, "%s", tmp);
  }
  header(hdr, "Content-Disposition", info.disposition, sizeof info.disposition);
  header(hdr, "Access-Control-Allow-Origin", info.allow_origin, sizeof info.allow_origin);
  if (header(hdr, "Transfer-Encoding", tmp, sizeof tmp) && ieq_prefix(tmp, "chunked")) r->chunked = 1;
  // -1 stands for an unknown length, and a negative number from the server is treated the same
  // way.
  info.content_length = header(hdr, "Content-Length", tmp, sizeof tmp) ? strtoll(tmp, nullptr, 10) : -1;
  if (info.content_length < 0) info.content_length = -1;
  // Reuse needs a body whose end can be seen without the server closing. Only the header's view is
  // settled here; release_conn also asks whether the body was read to its end.
  r->keep_alive = strncmp(hdr, "HTTP/1.1", 8) == 0 && (r->chunked || info.content_length >= 0);
  if (header(hdr, "Connection", tmp, sizeof tmp) && ieq_prefix(tmp, "close")) r->keep_alive = 0;
  if (header(hdr, "Content-Encoding", tmp, sizeof tmp) && (ieq_prefix(tmp, "gzip") || ieq_prefix(tmp, "x-gzip"))) {
    // Set while r->mem is still null: the first http_read sees this pair and inflates the whole
    // body.
    r->mem_body = 1;
    info.gzip = 1;
  }
  if (info.status == 206 && header(hdr, "Content-Range", tmp, sizeof tmp)) {
    const char* d = tmp;
    while (*d && !isdigit(static_cast<unsigned char>(*d))) d++;
    if (*d) info.range_start = strtoll(d, nullptr, 10);
    if (const char* sl = strchr(tmp, '/'); sl && isdigit(static_cast<unsigned char>(sl[1])))
      info.range_total = strtoll(sl + 1, nullptr, 10);
  }
  // A weak tag (W/) promises only an equivalent content, not the same bytes, so Last-Modified is
  // taken in its place.
  if (header(hdr, "ETag", tmp, sizeof tmp) && tmp[0] && strncmp(tmp, "W/", 2) != 0)
    snprintf(info.validator, sizeof info.validator, "%s", tmp);
  else if (header(hdr, "Last-Modified", tmp, sizeof tmp))
    snprintf(info.validator, sizeof info.validator, "%s", tmp);
  // Only the first 127 characters count. "no-store" wins over the others when several directives
  // are present.
  if (header(hdr, "Cache-Control", tmp, 128)) {
    for (char* c = tmp; *c; c++) *c = char(tolower(static_cast<unsigned char>(*c)));
    if (strstr(tmp, "no-store"))
      info.cache_policy = 2;
    else if (strstr(tmp, "no-cache") || strstr(tmp, "private"))
      info.cache_policy = 1;
    if (const char* ma = strstr(tmp, "max-age=")) info.max_age = strtoll(ma + 8, nullptr, 10);
  }
  // Counts bytes on the wire, so it has to be taken before the next line. For gzip the header
  // gives the packed length, which says nothing about the size the reader will get, and info then
  // reports it as unknown.
  r->remaining = r->chunked ? -1 : info.content_length;
  if (info.gzip) info.content_length = -1;
  // These answers have no body even when their header names a length; waiting for one would stall
  // until the idle limit.
  if (info.status == 204 || info.status == 304 || (info.status >= 100 && info.status <= 199) ||
      strcasecmp(method, "HEAD") == 0) {
    r->remaining = 0;
    r->chunked = 0;
    r->mem_body = 0;  // nothing to inflate: an empty body reads as the end, not as a broken gzip member
  }
  r->complete = r->remaining == 0;
  r->buf_pos = body_at;
  return 1;
}

// Clears what belongs to one response, so nothing of a redirect's answer shows in the next.
// release_conn must run before it, because it decides by keep_alive and complete. The connection
// and the URL are left alone.
void reset_exchange(HttpRequest* r) {
  r->fail = 0;
  r->chunked = 0;
  r->ended = 0;
  r->complete = 0;
  r->remaining = 0;
  r->chunks = HttpChunks{};
  r->keep_alive = 0;
  r->buf_len = r->buf_pos = 0;
  HttpInfo& i = r->info;
  i.status = 0;
  i.content_type[0] = i.charset[0] = i.disposition[0] = i.validator[0] = i.error[0] = i.allow_origin[0] = 0;
  i.content_length = -1;
  i.max_age = -1;
  i.cache_policy = 0;
  i.range_start = i.range_total = -1;
  i.gzip = 0;
}

// ---- Bodies ------------------------------------------------------------------------------------------------
// Reads of the connection after the head: each must bring something within the idle limit.
int conn_read(HttpRequest* r, void* buf, int n) {
  const int k = net_read_by(r->conn, buf, n, plat_ms() + kIdleMs);
  // The first reason is kept. A plain close (0) is not marked, because only the caller knows
  // whether the body could end there.
  if (k < 0 && !r->fail) r->fail = body_fail(k);
  return k;
}

// Gives out the body bytes that arrived with the head before it reads the connection; the other
// order would shuffle the body.
int raw_read(HttpRequest* r, void* buf, int n) {
  if (r->buf_pos < r->buf_len) {
    int k = r->buf_len - r->buf_pos;
    if (k > n) k = n;
    memcpy(buf, r->buf + r->buf_pos, size_t(k));
    r->buf_pos += k;
    return k;
  }
  if (!r->conn) return 0;
  return conn_read(r, buf, n);
}

// Delivers raw body bytes, still packed if gzip was used: a positive count, 0 at the end, or a
// failure with the reason in r->fail. ended stops any further read after a failure or close, while
// complete is set only when the body came whole.
int body_read(HttpRequest* r, void* buf, int n) {
  if (n < 1 || r->ended) return 0;
  if (r->chunked && r->complete) return 0;
  if (!r->chunked) {
    if (r->remaining == 0) return 0;
    int want = n;
    if (r->remaining < 0)
      r->keep_alive = 0;
    else if (r->remaining < want)
      want = int(r->remaining);
    const int k = raw_read(r, buf, want);
    if (k <= 0) {
      r->ended = 1;
      // Only the server's close ends a body of unknown length whole; a failed read cut it short.
      // An FTP server that cut the transfer short closes the data connection all the same and says so after.
      if (k == 0 && r->remaining < 0) r->complete = r->ftp_ctrl ? ftp_finished(r->ftp_ctrl, r->ftp_final) : 1;
      // Reached when the close came with bytes still owed, or when the FTP server reported a cut
      // transfer.
      if (!r->complete && !r->fail) r->fail = kCut;
      return k;
    }
    if (r->remaining > 0) {
      r->remaining -= k;
      if (r->remaining == 0) r->complete = 1;
    }
    return k;
  }
  // Alternates between two states: with chunks.left above 0, data is passed on; otherwise the
  // framing is scanned until the next chunk or the end.
  for (;;) {
    if (r->chunks.left > 0) {
      const int want = r->chunks.left < n ? int(r->chunks.left) : n;
      const int k = raw_read(r, buf, want);
      if (k <= 0) {
        r->ended = 1;
        if (!r->fail) r->fail = kCut;
        return k;
      }
      // Lowers left; once it is 0, the next call scans the line end behind the data and then the
      // next size line.
      http_chunks_took(&r->chunks, k);
      return k;
    }
    if (r->buf_pos >= r->buf_len) {
      if (!r->conn) {
        r->ended = 1;
        return 0;
      }
      // The buffer is refilled only when it has been used up, so bytes not yet scanned are not
      // overwritten.
      const int k = conn_read(r, r->buf, int(sizeof r->buf));
      if (k <= 0) {
        r->ended = 1;
        if (!r->fail) r->fail = kCut;
        return 0;
      }
      r->buf_pos = 0;
      r->buf_len = k;
    }
    int64_t used = 0;
    const int step = http_chunks_scan(&r->chunks, r->buf + r->buf_pos, r->buf_len - r->buf_pos, &used);
    // Bytes behind the final chunk stay in the buffer, and release_conn then closes the connection
    // instead of pooling it.
    r->buf_pos += int(used);
    if (step == HTTP_CHUNK_END) {
      r->complete = 1;
      return 0;
    }
    if (step == HTTP_CHUNK_MORE || step == HTTP_CHUNK_DATA) continue;
    r->ended = 1;
    r->fail = step == HTTP_CHUNK_LINE_LONG ? kLineLong : step == HTTP_CHUNK_TRAILER_LONG ? kTrailerLong : kBroken;
    return 0;
  }
}

// Built byte by byte, because gzip stores these numbers lowest byte first whatever the processor's
// own order.
uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Reads the whole raw body and inflates it into a zone buffer that becomes the memory body.
int gunzip_all(HttpRequest* r, Zone* z) {
  constexpr uint64_t kMaxIn = 8388608, kMaxOut = 33554432;
  uint64_t cap = 32768, len = 0;
  uint8_t* raw = static_cast<uint8_t*>(zone_alloc(z, cap));
  if (!raw) return 0;
  for (;;) {
    // Each read needs 4096 free bytes, so the buffer doubles before that runs out. At the largest
    // size, a packed body of more than 8384512 bytes is refused.
    if (cap - len < 4096) {
      if (cap * 2 > kMaxIn) {
        zone_free(raw);
        return 0;
      }
      uint8_t* g = static_cast<uint8_t*>(zone_realloc(raw, cap * 2));
      if (!g) {
        zone_free(raw);
        return 0;
      }
      raw = g;
      cap *= 2;
    }
    const int k = body_read(r, raw + len, 4096);
    // A failed read ends the loop like a normal end; the size and checksum tests below reject a
    // shortened body.
    if (k <= 0) break;
    len += uint64_t(k);
  }
  // 18 is the smallest possible frame: a header of 10 bytes and a trailer of 8. The third byte
  // names deflate as the method.
  if (len < 18 || raw[0] != 0x1F || raw[1] != 0x8B || raw[2] != 0x08) {
    zone_free(raw);
    return 0;
  }
  const uint8_t flags = raw[3];
  uint64_t at = 10;
  // The optional fields follow in a fixed order, extra data, name, comment, header checksum, so
  // the tests must keep this order. An extra field of 6 bytes moves at from 10 to 18.
  if (flags & 4) at = 12 + (uint64_t(raw[10]) | uint64_t(raw[11]) << 8);
  if (flags & 8) {
    while (at < len && raw[at]) at++;
    at++;
  }
  if (flags & 16) {
    while (at < len && raw[at]) at++;
    at++;
  }
  if (flags & 2) at += 2;
  // At least one byte of packed data must lie before the trailer. A false extra length that moved
  // at past the end is caught here as well.
  if (at + 8 >= len) {
    zone_free(raw);
    return 0;
  }
  // The last eight bytes hold the checksum and then the unpacked size. Both are copied out now,
  // because raw is freed before they are compared.
  const uint32_t want_crc = le32(raw + len - 8);
  const uint64_t isize = le32(raw + len - 4);
  if (isize > kMaxOut) {
    zone_free(raw);
    return 0;
  }
  uint64_t out_cap = isize;
  uint8_t* out = static_cast<uint8_t*>(zone_alloc(z, out_cap + 1));
  r->truncated = 0;
  // When memory is short, half the room is tried again and the body is marked truncated. A size of
  // 1000000 tries 500000, 250000 and 125000, then gives up, as the next half would be below 65536.
  while (!out && out_cap > 65536) {
    const bool go_on = out_cap > 131073;
    out_cap /= 2;
    r->truncated = 1;
    if (!go_on) break;
    out = static_cast<uint8_t*>(zone_alloc(z, out_cap + 1));
  }
  if (!out) {
    zone_free(raw);
    return 0;
  }
  // One byte of room more than the trailer promises, so that a stream giving more (or a size of 0 that is
  // not one) shows up as a mismatch instead of a full buffer.
  const int64_t got = inflate_raw(raw + at, len - 8 - at, out, r->truncated ? out_cap : out_cap + 1);
  zone_free(raw);
  // The trailer's size and checksum must agree with what came out; a short or damaged body is an error.
  bool ok = got >= 0 && !(got == 0 && isize != 0);
  // A truncated body can match neither the size nor the checksum, so neither is tested for it.
  if (ok && !r->truncated) ok = uint64_t(got) == isize && png_crc32(out, uint64_t(got), 0) == want_crc;
  if (!ok) {
    zone_free(out);
    return 0;
  }
  // Must follow the tests: they prove that got is at most out_cap, which leaves the extra byte
  // free for the zero.
  out[got] = 0;
  r->mem = reinterpret_cast<char*>(out);
  r->mem_len = got;
  r->mem_pos = 0;
  return 1;
}

}  // namespace

// Gives -1 for anything that is no hex digit, the string's closing zero included; open_file relies
// on it to stop at a '%' near the end of the address.
static int hexval(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = char(tolower(static_cast<unsigned char>(c)));
  return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// ---- Chunked bodies ----------------------------------------------------------------------------------------
// A size line: blanks, at most 15 hex digits (a longer size is broken, once its line has ended within the
// limit), then an extension after ';' or a blank, to the line's end. CRs within lines are dropped.
int http_chunks_scan(HttpChunks* c, const char* p, int64_t n, int64_t* used) {
  int64_t i = 0;
  int step = HTTP_CHUNK_MORE;
  for (; i < n && step == HTTP_CHUNK_MORE; i++) {
    const char ch = p[i];
    switch (c->state) {
      case kChSize:
      case kChExt:
        if (ch == '\n') {
          // Fifteen hex digits are 60 bits and fit a signed 64-bit size. Digits beyond that are
          // counted but not added, so size can't overflow.
          if (!c->digits || c->digits > 15) {
            step = HTTP_CHUNK_BROKEN;
            break;
          }
          c->left = c->size;
          // A size of 0 marks the last chunk, after which only trailer lines follow.
          c->state = c->size ? kChData : kChTrailer;
          c->size = 0;
          c->digits = 0;
          c->line = 0;
          if (c->left) {
            *used = i + 1;
            return HTTP_CHUNK_DATA;
          }
          break;
        }
        // Extension text counts as well, so a size line can't go on without end.
        if (++c->line > kMaxLine) {
          step = HTTP_CHUNK_LINE_LONG;
          break;
        }
        if (ch == '\r' || c->state == kChExt) break;
        if (isxdigit(static_cast<unsigned char>(ch))) {
          if (++c->digits <= 15) c->size = c->size * 16 + hexval(ch);
        } else if (ch == ' ' || ch == '\t') {
          // Blanks before the number are passed over; after it they end the number, so "1 2" reads
          // as size 1.
          if (c->digits) c->state = kChExt;
        } else if (ch == ';' && c->digits) {
          c->state = kChExt;
        } else {
          step = HTTP_CHUNK_BROKEN;
        }
        break;
      case kChData:  // the data was taken: the line end after it
        if (ch == '\r') c->state = kChDataLf;
        else if (ch == '\n') c->state = kChSize;
        else step = HTTP_CHUNK_BROKEN;
        break;
      case kChDataLf:
        if (ch == '\n') c->state = kChSize;
        else step = HTTP_CHUNK_BROKEN;
        break;
      case kChTrailer:  // at the start of a trailer line: an empty one ends the body
      case kChField:
        // The newline does not count towards the line but does count towards the trailer's total
        // below.
        if (ch != '\n' && ++c->line > kMaxLine) {
          step = HTTP_CHUNK_LINE_LONG;
          break;
        }
        if (++c->trailer > kMaxTrailer) {
          step = HTTP_CHUNK_TRAILER_LONG;
          break;
        }
        if (ch == '\n') {
          if (c->state == kChTrailer) {
            c->state = kChEnd;
            step = HTTP_CHUNK_END;
          } else {
            c->state = kChTrailer;
            c->line = 0;
          }
          break;
        }
        // A '\r' leaves the state alone, so a line of only "\r\n" still counts as empty and ends
        // the body.
        if (ch != '\r') c->state = kChField;
        break;
      default:
        step = HTTP_CHUNK_END;
        i--;  // nothing of this byte was taken
        break;
    }
  }
  *used = i;
  return step;
}

void http_chunks_took(HttpChunks* c, int64_t k) {
  // Clamped, so left can't fall below 0 even if k is too large.
  c->left -= k < c->left ? k : c->left;
}

// ---- Opening -----------------------------------------------------------------------------------------------
static const char* file_type(const char* path) {
  // Takes the last dot of the whole path. A dot in a directory name leaves a slash in the ending,
  // which matches no entry and gives plain text.
  const char* dot = strrchr(path, '.');
  if (!dot) return "text/plain";
  static const char* const kTypes[][2] = {{".png", "image/png"},   {".jpg", "image/jpeg"},
                                          {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
                                          {".webp", "image/webp"}, {".svg", "image/svg+xml"},
                                          {".htm", "text/html"},   {".html", "text/html"}};
  for (const auto& t : kTypes)
    if (strcasecmp(dot, t[0]) == 0) return t[1];
  return "text/plain";
}


// Loads the whole file into zone memory, which http_read then copies from. Returns 0 with
// info.error set on failure.
static int open_file(HttpRequest* r, const char* url) {
  HttpInfo& info = r->info;
  if (!http_file_ok) {
    snprintf(info.error, sizeof info.error, "%s", TR("Pliki z dysku mozna otwierac tylko z paska adresu"));
    return 0;
  }
  const char* p = url + 5;
  while (*p == '/') p++;
  char dec[1536];
  size_t n = 0;
  for (; *p && n < sizeof dec - 1; p++) {
    // The second digit is looked at only when the first is valid, so the test does not read past
    // the end of the address.
    if (*p == '%' && hexval(p[1]) >= 0 && hexval(p[2]) >= 0) {
      dec[n++] = char(hexval(p[1]) * 16 + hexval(p[2]));
      p += 2;
    } else {
      dec[n++] = *p;
    }
  }
  dec[n] = 0;
  char path[1540];
  const char* colon = strchr(dec, ':');
  const char* slash = strchr(dec, '/');
  // A colon ahead of the first slash names an Amiga volume, as in "Work:docs/a.html", and the path
  // is used as it is. Otherwise the leading slash removed above is put back.
  if (!colon || (slash && slash < colon))
    snprintf(path, sizeof path, "/%s", dec);
  else
    snprintf(path, sizeof path, "%s", dec);
  PlatFile f = plat_fopen_r(path);
  if (!f) {
    snprintf(info.error, sizeof info.error, TR("Nie moge otworzyc pliku %.100s"), path);
    return 0;
  }
  uint64_t cap = 65536, len = 0;
  // One byte more than cap, here and when growing, for the closing zero.
  char* buf = static_cast<char*>(zone_alloc(r->zone, cap + 1));
  while (buf) {
    if (cap - len < 32768) {
      if (cap >= 16u * 1024 * 1024) break;
      char* g = static_cast<char*>(zone_realloc(buf, cap + 65536 + 1));
      // A failed realloc keeps the old buffer, so buf is null after the loop only if the first
      // allocation failed.
      if (!g) break;
      buf = g;
      cap += 65536;
    }
    const int64_t k = plat_fread(f, buf + len, int64_t(cap - len));
    if (k <= 0) break;
    len += uint64_t(k);
  }
  plat_fclose(f);
  if (!buf) {
    snprintf(info.error, sizeof info.error, "%s", TR("Brak pamieci"));
    return 0;
  }
  buf[len] = 0;
  r->mem = buf;
  r->mem_len = int64_t(len);
  r->mem_body = 1;
  info.status = 200;
  info.content_length = int64_t(len);
  snprintf(info.content_type, sizeof info.content_type, "%s", file_type(path));
  return 1;
}

static void copy_out(HttpRequest* r, HttpInfo* out) {
  if (out && r) memcpy(out, &r->info, sizeof *out);
}

// Reads off what is left of a redirect's body, so that its connection can go back to the pool. A
// body of 64 KB or more is not worth it: the loop stops, and release_conn closes the connection
// unless the body had ended by then.
static void drain(HttpRequest* r) {
  char tmp[1024];
  int64_t total = 0;
  while (total < 65536) {
    const int k = body_read(r, tmp, sizeof tmp);
    if (k <= 0) break;
    total += k;
  }
}

static void release_conn(HttpRequest* r) {
  if (!r->conn) return;
  // A connection is reused only if the response was read exactly to its end. Unread or surplus
  // bytes would be taken for the next request's answer.
  if (r->keep_alive && r->complete && !r->fail && r->buf_pos >= r->buf_len && !r->ended)
    http_pool_put(&g_pool, r->conn, r->host, r->port, r->tls);
  else
    net_close(r->conn);
  // Cleared so that http_close can call this again after a redirect has already released the
  // connection.
  r->conn = nullptr;
}

// Opens about:benchmark, file:, ftp: or HTTP addresses behind one kind of request. The caller owns
// the result and ends it with http_close; on failure it gets null and the reason in out, if given.
// body is sent only with the first request, not after a redirect.
HttpRequest* http_open_post(Zone* zone, const char* url, HttpInfo* out, const char* body) {
  if (out) memset(out, 0, sizeof *out);
  // Zeroed, so http_close can be called at any later point: connections and memory not yet set are
  // null.
  HttpRequest* r = static_cast<HttpRequest*>(zone_calloc(zone, 1, sizeof(HttpRequest)));
  if (!r) {
    if (out) snprintf(out->error, sizeof out->error, "%s", TR("Brak pamieci"));
    return nullptr;
  }
  r->zone = zone;
  reset_exchange(r);
  if (!url) url = "";
  HttpInfo& info = r->info;
  if (strcmp(url, "about:benchmark") == 0) {
    // Copied because http_close frees r->mem as zone memory, which the constant page is not.
    char* copy = static_cast<char*>(zone_alloc(zone, sizeof kBenchPage));
    if (!copy) {
      if (out) snprintf(out->error, sizeof out->error, "%s", TR("Brak pamieci"));
      zone_free(r);
      return nullptr;
    }
    memcpy(copy, kBenchPage, sizeof kBenchPage);
    r->mem = copy;
    r->mem_len = sizeof kBenchPage - 1;
    r->mem_body = 1;
    snprintf(info.url, sizeof info.url, "about:benchmark");
    snprintf(info.content_type, sizeof info.content_type, "text/html");
    snprintf(info.charset, sizeof info.charset, "utf-8");
    info.content_length = 4820;
    info.status = 200;
    copy_out(r, out);
    return r;
  }
  if (strncmp(url, "file:", 5) == 0) {
    snprintf(info.url, sizeof info.url, "%s", url);
    if (!open_file(r, url)) {
      // Before http_close, which frees r and the info inside it.
      copy_out(r, out);
      http_close(r);
      return nullptr;
    }
    copy_out(r, out);
    return r;
  }
  UrlParts u;
  if (!url_parse(url, &u)) {
    snprintf(info.error, sizeof info.error, TR("Zly adres: %s"), url);
    copy_out(r, out);
    http_close(r);
    return nullptr;
  }
  if (strcmp(u.scheme, "ftp") == 0) {
    // A listing is a memory body; a file is read from its data connection until the server closes it.
    url_format(&u, info.url, sizeof info.url);
    FtpResult fr;
    if (!ftp_fetch(zone, &u, &info, &fr)) {
      copy_out(r, out);
      http_close(r);
      return nullptr;
    }
    // Kept open until http_close: body_read asks it for the final reply once the data connection
    // has closed.
    r->ftp_ctrl = fr.ctrl;
    r->ftp_final = fr.final_code;
    if (fr.listing) {
      r->mem = fr.listing;
      r->mem_len = fr.listing_len;
      r->mem_body = 1;
    } else {
      r->conn = fr.data;
      r->remaining = -1;
    }
    copy_out(r, out);
    return r;
  }
  char location[1536];
  int cross = 0;
  // The first request and six redirects make seven passes; a seventh answer that still redirects
  // is refused below.
  for (int hop = 0; hop < 7; hop++) {
    url_format(&u, info.url, sizeof info.url);
    if (!open_once(r, &u, location, hop == 0 ? body : nullptr, cross)) break;
    // A 3xx status without a Location, such as 304, is handed to the caller as the answer.
    if (info.status < 300 || info.status > 399 || !location[0]) {
      copy_out(r, out);
      return r;
    }
    // Draining comes first, because release_conn pools the connection only when the body was read
    // whole. The next hop may then pick it up again.
    drain(r);
    release_conn(r);
    if (hop == 6) {
      snprintf(info.error, sizeof info.error, "%s", TR("Za duzo przekierowan"));
      break;
    }
    char next[1536];
    UrlParts nu;
    // Only http and https are followed: a Location may not send the request to another kind of service.
    if (!url_resolve(&u, location, next, sizeof next) || !url_parse(next, &nu) || strcmp(nu.scheme, "ftp") == 0) {
      snprintf(info.error, sizeof info.error, "%s", TR("Zle przekierowanie"));
      break;
    }
    // Stays set for the rest of the chain, even if a later redirect leads back to the first
    // origin.
    if (strcmp(nu.scheme, u.scheme) != 0 || strcasecmp(nu.host, u.host) != 0 || nu.port != u.port) cross = 1;
    u = nu;
    char keep[1536];
    memcpy(keep, info.url, sizeof keep);
    reset_exchange(r);
    memcpy(info.url, keep, sizeof keep);
  }
  copy_out(r, out);
  http_close(r);
  return nullptr;
}

HttpRequest* http_open(Zone* zone, const char* url, HttpInfo* out) { return http_open_post(zone, url, out, nullptr); }

// Accepts null. The connection may go to the pool instead of being closed; the FTP control
// connection and the memory body end with the request.
void http_close(HttpRequest* r) {
  if (!r) return;
  release_conn(r);
  if (r->ftp_ctrl) net_close(r->ftp_ctrl);
  if (r->mem) zone_free(r->mem);
  zone_free(r);
}

// Borrowed: the request still owns the connection. Null when there is none, as with a memory body.
NetConn* http_conn(HttpRequest* r) { return r ? r->conn : nullptr; }
HttpInfo* http_info(HttpRequest* r) { return r ? &r->info : nullptr; }

void http_pool_flush() { http_pool_close(&g_pool); }

int http_pool_hits() { return g_pool.hits; }

// ---- Reading -----------------------------------------------------------------------------------------------
int http_read(HttpRequest* r, void* buf, int n) {
  if (!r || n < 1) return 0;
  if (!r->mem_body) return body_read(r, buf, n);
  // Only a gzip body gets here without memory; it is read and inflated whole by the first call.
  if (!r->mem) {
    if (!gunzip_all(r, r->zone)) {
      // Sends later calls to body_read, where ended makes them return 0; the inflation is not
      // tried twice.
      r->mem_body = 0;
      r->keep_alive = 0;
      if (!r->fail) r->fail = kBadGzip;
      r->ended = 1;
      return -1;
    }
  }
  int64_t k = r->mem_len - r->mem_pos;
  if (k > n) k = n;
  if (k <= 0) return 0;
  memcpy(buf, r->mem + r->mem_pos, size_t(k));
  r->mem_pos += k;
  return int(k);
}

// Tells whether the body is whole as far as known. For one without a length it returns 1 while
// reading still goes on, and only after the close does complete decide. A gzip body cut for lack
// of memory is not whole.
int http_complete(HttpRequest* r) {
  if (!r || r->fail) return 0;
  if (r->mem_body && r->truncated) return 0;
  if (!r->chunked && r->remaining == 0) return 1;
  if (!r->chunked && r->remaining == -1) return r->ended ? r->complete : 1;
  return r->complete;
}

// Answers 1 when the body has ended or bytes are already buffered, and otherwise asks the
// connection. A null request also gives 1, so a waiting caller goes on and meets the 0 of
// http_read.
int http_ready(HttpRequest* r) {
  if (!r) return 1;
  if (r->ended || r->mem_body || r->complete || (!r->chunked && r->remaining == 0) || r->buf_pos < r->buf_len)
    return 1;
  return r->conn ? net_readable(r->conn) : 1;
}

// Collects the body into out->body, which belongs to the caller and not to r. A short body still
// returns 1, with truncated or error telling about it; 0 means there is no body. A max of 0 sets
// no limit, and progress can stop the loop by returning 0.
int http_read_all(Zone* zone, HttpRequest* r, FetchResult* out, uint64_t max, HttpProgressFn progress, void* data) {
  memset(out, 0, sizeof *out);
  if (!r) return 0;
  const HttpInfo& i = r->info;
  out->status = i.status;
  snprintf(out->url, sizeof out->url, "%s", i.url);
  snprintf(out->content_type, sizeof out->content_type, "%s", i.content_type);
  snprintf(out->charset, sizeof out->charset, "%s", i.charset);
  out->max_age = i.max_age;
  out->cache_policy = i.cache_policy;
  if (r->mem_body && !r->mem && i.gzip) {
    // Inflates into the caller's zone, not r->zone, because the buffer itself is handed over
    // below.
    if (!gunzip_all(r, zone)) {
      r->mem_body = 0;
      r->keep_alive = 0;
      r->ended = 1;
      if (!r->fail) r->fail = kBadGzip;
      snprintf(out->error, sizeof out->error, "%s", fail_text(r->fail));
      return 0;
    }
  }
  // Nothing has been read yet, so the inflated buffer is passed on without a copy. Clearing r->mem
  // keeps http_close from freeing what the caller now owns.
  if (r->mem_body && r->mem && r->mem_pos == 0 && i.gzip) {
    out->body = r->mem;
    out->length = uint64_t(r->mem_len);
    r->mem = nullptr;
    r->mem_len = 0;
    out->truncated = r->truncated;
    if (max && max < out->length) {
      out->length = max;
      out->body[max] = 0;
      out->truncated = 1;
    }
    if (progress) progress(out->length, data);
    return 1;
  }
  uint64_t cap = 16384;
  // The extra 4097 bytes spare a realloc: for a length of 100000 the buffer gets 104097, and with
  // all of it read exactly 4097 are left, which the growth test accepts. Larger announced sizes
  // start small and double.
  if (i.content_length > 16383 && i.content_length <= 4194303) cap = uint64_t(i.content_length) + 4097;
  char* buf = static_cast<char*>(zone_alloc(zone, cap));
  if (!buf) {
    out->truncated = 1;
    snprintf(out->error, sizeof out->error, "%s", TR("Brak pamieci"));
    return 0;
  }
  uint64_t len = 0;
  for (;;) {
    // Tested before a read of up to 4096 bytes, so length can end up to 4095 above max.
    if (max && len >= max) {
      out->truncated = 1;
      break;
    }
    // Room for one read and the closing zero.
    if (cap - len < 4097) {
      char* g = static_cast<char*>(zone_realloc(buf, cap * 2));
      if (!g) {
        out->truncated = 1;
        break;
      }
      buf = g;
      cap *= 2;
    }
    const int k = http_read(r, buf + len, 4096);
    if (k <= 0) break;
    len += uint64_t(k);
    if (progress && !progress(len, data)) {
      snprintf(out->error, sizeof out->error, "%s", TR("Przerwano"));
      break;
    }
  }
  buf[len] = 0;
  out->body = buf;
  out->length = len;
  // An error noted in the loop, such as Stop, is kept. Otherwise a short body gets its reason
  // here, with kCut standing for an unrecorded one.
  if (!out->error[0] && !http_complete(r)) {
    out->truncated = 1;
    snprintf(out->error, sizeof out->error, "%s", fail_text(r->fail ? r->fail : kCut));
  }
  return 1;
}

const char* http_fail_text(HttpRequest* r) { return r ? fail_text(r->fail) : ""; }

int http_get(Zone* zone, const char* url, FetchResult* out, uint64_t max, HttpProgressFn progress, void* data) {
  HttpInfo info;
  HttpRequest* r = http_open(zone, url, &info);
  if (!r) {
    memset(out, 0, sizeof *out);
    snprintf(out->error, sizeof out->error, "%s", info.error);
    // info.url is empty if the open failed before the address was noted; the caller's own text is
    // used then.
    snprintf(out->url, sizeof out->url, "%s", info.url[0] ? info.url : (url ? url : ""));
    return 0;
  }
  const int ok = http_read_all(zone, r, out, max, progress, data);
  // The body stays valid after this, since http_read_all gave out a buffer that r does not own.
  http_close(r);
  return ok;
}

// Finds the first line whose name matches, ignoring case, and copies its value without surrounding
// blanks, cut to size. Works on text without a closing zero. out is untouched when 0 is returned.
int http_hdr_value(const char* head, size_t len, const char* name, char* out, size_t size) {
  const size_t nl = strlen(name);
  const char* end = head + len;
  for (const char* l = head; l < end;) {
    const char* e = static_cast<const char*>(memchr(l, '\n', size_t(end - l)));
    // A last line without a newline still counts.
    if (!e) e = end;
    // The length test comes first, so l[nl] lies within the line. The colon must follow the name
    // directly, so "Date" does not match "Date-X:".
    if (size_t(e - l) > nl && strncasecmp(l, name, nl) == 0 && l[nl] == ':') {
      const char* v = l + nl + 1;
      const char* ve = e;
      while (v < ve && (*v == ' ' || *v == '\t')) v++;
      while (ve > v && (ve[-1] == '\r' || ve[-1] == ' ' || ve[-1] == '\t')) ve--;
      snprintf(out, size, "%.*s", int(ve - v), v);
      return 1;
    }
    l = e + 1;
  }
  return 0;
}

// Looks for a whole entry in a comma-separated list, blanks around it ignored. In "gzip;q=1, br"
// the item "br" is found but "gzip" is not, because parameters count as part of the entry.
int http_list_has(const char* list, const char* item, int exact_case) {
  const size_t n = strlen(item);
  for (const char* p = list; *p;) {
    while (*p == ' ' || *p == '\t' || *p == ',') p++;
    const char* e = p;
    while (*e && *e != ',') e++;
    const char* t = e;
    while (t > p && (t[-1] == ' ' || t[-1] == '\t')) t--;
    if (size_t(t - p) == n && (exact_case ? strncmp(p, item, n) : strncasecmp(p, item, n)) == 0) return 1;
    p = e;
  }
  return 0;
}
