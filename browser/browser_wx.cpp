// The start page's weather (one city, from the weather service's geocoding and forecast answers, its city kept in
// "PROGDIR:User/Weather.txt") and the maker's message of the day, with their commands and boxes.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/about_int.h"
#include "browser/browser.h"
#include "net/http.h"

// Keeps the weather and the message of the day in two globals and draws both as HTML for the start
// page. home_weather and home_motd never use the network: when data is missing or old they set a
// bit in home_due, and weather_fetch and motd_fetch do the requests. The "about:set" commands go
// through weather_set_cmd and motd_set_cmd, which change the settings, save them and fetch where
// needed. The JSON answers are not parsed but searched for quoted keys, and numbers are held as
// tenths in integers. weather_load has to run before weather_save or weather_fetch, since it fills
// the city and finds out whether the file may be written.
Weather wx;
Motd motd;

namespace {

constexpr const char* kWxFile = "PROGDIR:User/Weather.txt";
// uf_read refuses a file longer than this, so a weather file of 200 bytes or more counts as
// unreadable and sets g_bad.
constexpr int64_t kWxRead = 199;
// What a reading of the answers may hold, in tenths: beyond it a value is no weather.
constexpr int32_t kNumLimit = 10000;

// The weather file exists but could not be read whole: it is never written over in this run.
bool g_bad = false;

bool starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The text after "key" (with its quotation marks) and a colon, or null.
const char* after_key(const char* json, const char* key) {
  char q[64];
  snprintf(q, sizeof q, "\"%s\"", key);
  // The same text may also occur as a value; without a colon after it the search goes on to the
  // next occurrence.
  for (const char* p = strstr(json, q); p; p = strstr(p + 1, q)) {
    const char* v = p + strlen(q);
    while (*v == ' ' || *v == '\t' || *v == '\r' || *v == '\n') v++;
    if (*v == ':') return v + 1;
  }
  return nullptr;
}

// The start of the object "key":{ ... }, or null.
const char* object(const char* json, const char* key) {
  char q[64];
  snprintf(q, sizeof q, "\"%s\"", key);
  for (const char* p = strstr(json, q); p; p = strstr(p + 1, q)) {
    const char* v = p + strlen(q);
    while (*v == ' ' || *v == '\n' || *v == '\r' || *v == '\t') v++;
    if (*v != ':') continue;
    v++;
    while (*v == ' ' || *v == '\n' || *v == '\r' || *v == '\t') v++;
    if (*v == '{') return v;
  }
  return nullptr;
}

// A decimal number (with an optional exponent) as tenths, rounded half away from zero and held to +-kNumLimit,
// so that no answer can overflow a field.
int num_at(const char* p, int32_t* out) {
  const bool neg = *p == '-';
  if (*p == '-' || *p == '+') p++;
  char d[64];
  int n = 0;
  // Two values are special: -1 means no point was seen, -2 that the integer part has more than 64
  // digits.
  long point = -1;  // digits before the decimal point
  bool any = false;
  for (;; p++) {
    if (*p >= '0' && *p <= '9') {
      any = true;
      if (n < int(sizeof d)) d[n++] = *p;
      else if (point < 0) point = -2;  // too many integer digits: saturates below
    } else if (*p == '.' && point == -1) {
      point = n;
    } else {
      break;
    }
  }
  if (!any) return 0;
  long pos = point == -1 ? n : point == -2 ? 1000 : point;
  if (*p == 'e' || *p == 'E') {
    const char* e = p + 1;
    const bool eneg = *e == '-';
    if (*e == '-' || *e == '+') e++;
    long ex = 0;
    // The exponent stops growing once it reaches 100000, so a long row of digits cannot overflow
    // it.
    for (; *e >= '0' && *e <= '9'; e++)
      if (ex < 100000) ex = ex * 10 + (*e - '0');
    pos += eneg ? -ex : ex;
  }
  // Bounds the loop below. A number this large has long since hit the limit, and one this small is
  // 0 in tenths.
  if (pos > 1000) pos = 1000;
  if (pos < -1000) pos = -1000;
  // Digit k weighs 10^(pos - 1 - k) units; tenths take the digits down to weight -1, the next one rounds.
  int64_t t = 0;
  for (long k = 0; k <= pos; k++) {
    t = t * 10 + (k < n ? d[k] - '0' : 0);
    // One above the limit is enough to remember the excess, and it keeps the next multiplication
    // by ten small.
    if (t > kNumLimit) t = kNumLimit + 1;
  }
  const long r = pos + 1;
  // r can be 0 when no digit reached the tenths: "5e-2" has pos -1, the loop does not run, and the
  // 5 rounds 0 up to 1 tenth.
  if (r >= 0 && r < n && d[r] >= '5') t++;
  if (t > kNumLimit) t = kNumLimit;
  *out = int32_t(neg ? -t : t);
  return 1;
}

// Skipping "[" as well lets wx_arr start at the first element. A quotation mark is not skipped, so
// a number given as a string yields no digits and is refused by num_at.
const char* skip_to_value(const char* p) {
  while (*p == ' ' || *p == ':' || *p == '[' || *p == '\t' || *p == '\r' || *p == '\n') p++;
  return p;
}

// The city for the geocoding query: letters, digits, "-" and "." stay, every other byte as %XX.
void city_enc(const char* city, char* out, size_t size) {
  static const char hexd[] = "0123456789ABCDEF";
  size_t o = 0;
  // At most 146 characters are written, fewer if out is smaller; size must be at least 1.
  const size_t limit = size - 1 < 146 ? size - 1 : 146;
  for (const unsigned char* p = (const unsigned char*)city; *p; p++) {
    const bool keep = (*p >= '0' && *p <= '9') || (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') ||
                      *p == '-' || *p == '.';
    if (keep) {
      if (o + 1 > limit) break;
      out[o++] = char(*p);
    } else {
      // An escape is written whole or not at all, so the query cannot end in half of a "%XX".
      if (o + 3 > limit) break;
      out[o++] = '%';
      out[o++] = hexd[*p >> 4];
      out[o++] = hexd[*p & 15];
    }
  }
  out[o] = 0;
}

// The coordinate after key: at most 10 characters, cut at the first one that is no part of a decimal number.
bool coord(const char* body, const char* key, char* out, size_t size) {
  out[0] = 0;
  const char* v = after_key(body, key);
  if (!v) return false;
  while (*v == ' ' || *v == '\t' || *v == '\r' || *v == '\n') v++;
  char t[11];
  snprintf(t, sizeof t, "%.10s", v);
  t[strspn(t, "-0123456789.")] = 0;
  snprintf(out, size, "%s", t);
  return out[0] != 0;
}

// Asked before a new city is taken over, so that a setting which could not be saved leaves the
// current one as it was.
bool refuse(Browser* br) {
  if (weather_load()) return false;
  status(br, "Pogoda: nie moge przeczytac pliku %s", kWxFile);
  return true;
}

// Escaped text with its web addresses as links.
void linked(StrBuf* sb, const char* line) {
  char run[600];
  size_t r = 0;
  auto flush = [&] {
    run[r] = 0;
    sb_esc(sb, run);
    r = 0;
  };
  for (const char* p = line; *p;) {
    if (starts(p, "http://") || starts(p, "https://")) {
      size_t n = strcspn(p, "\t \"<>");
      while (n > 8 && strchr(".,;:!?)", p[n - 1])) n--;
      // The text gathered so far has to go out before the link to keep the order of the line.
      flush();
      char url[600];
      snprintf(url, sizeof url, "%.*s", int(n), p);
      sb_raw(sb, "<a href=\"");
      sb_esc(sb, url);
      sb_raw(sb, "\">");
      sb_esc(sb, url);
      sb_raw(sb, "</a>");
      p += n;
      continue;
    }
    // home_motd passes lines of at most 599 characters, which just fit with the terminator; beyond
    // that characters would be dropped.
    if (r + 1 < sizeof run) run[r++] = *p;
    p++;
  }
  flush();
}

// A section line "[code]" of 3 to 9 characters, its code into out.
bool section(const char* line, size_t n, char* out, size_t size) {
  if (n < 3 || n > 9 || line[0] != '[' || line[n - 1] != ']') return false;
  snprintf(out, size, "%.*s", int(n - 2), line + 1);
  return true;
}

// True only when the tag fills a whole line, ended by LF, CR LF or the end of the text: "[en] x"
// does not count. This matches motd_pick, which also drops one CR before it looks at a line.
bool has_section(const char* text, const char* code) {
  char tag[16];
  snprintf(tag, sizeof tag, "[%s]", code);
  const size_t n = strlen(tag);
  for (const char* p = text; p; p = strchr(p, '\n')) {
    if (*p == '\n') p++;
    if (strncmp(p, tag, n) == 0 && (p[n] == '\n' || p[n] == 0 || (p[n] == '\r' && (p[n + 1] == '\n' || !p[n + 1]))))
      return true;
  }
  return false;
}

}  // namespace

// Reads the file once per run. Returns 0 only when the file exists but could not be read; a
// missing file is a success with an empty city.
int weather_load() {
  if (wx.loaded) return g_bad ? 0 : 1;
  wx.loaded = 1;
  char buf[kWxRead + 1];
  int64_t got = 0;
  const int r = uf_read(kWxFile, buf, kWxRead, &got);
  g_bad = r < 0;
  if (r <= 0) return g_bad ? 0 : 1;
  buf[got] = 0;
  char* lines[3] = {buf, nullptr, nullptr};
  // Splits the text in place into city, latitude and longitude. Lines that are not there stay null
  // and are stored as empty fields, so a file with only a city makes weather_fetch look up the
  // coordinates.
  for (int i = 1; i < 3; i++) {
    char* e = lines[i - 1] ? strchr(lines[i - 1], '\n') : nullptr;
    if (e) {
      *e = 0;
      lines[i] = e + 1;
    }
  }
  if (lines[2]) lines[2][strcspn(lines[2], "\n")] = 0;
  auto put = [](char* out, size_t size, const char* v) { home_field(out, size, v ? v : "", strcspn(v ? v : "", "\r")); };
  put(wx.city, sizeof wx.city, lines[0]);
  put(wx.latitude, sizeof wx.latitude, lines[1]);
  put(wx.longitude, sizeof wx.longitude, lines[2]);
  return 1;
}

// Writes the three lines in the order weather_load reads them. The refusal depends on g_bad, which
// is known only after weather_load has run.
int weather_save() {
  if (g_bad) return 0;
  char out[128];
  const int n = snprintf(out, sizeof out, "%s\n%s\n%s\n", wx.city, wx.latitude, wx.longitude);
  if (!plat_exists("PROGDIR:User")) plat_mkdir("PROGDIR:User");
  return uf_write(kWxFile, out, size_t(n));
}

// Takes the first occurrence of the key from json on, so the caller picks the object by where it
// starts. The result is in tenths: 12.3 gives 123.
int wx_num(const char* json, const char* key, int32_t* out) {
  char q[64];
  snprintf(q, sizeof q, "\"%s\"", key);
  const char* p = json ? strstr(json, q) : nullptr;
  if (!p) return 0;
  return num_at(skip_to_value(p + strlen(q)), out);
}

int wx_arr(const char* json, const char* key, int index, int32_t* out) {
  char q[64];
  snprintf(q, sizeof q, "\"%s\"", key);
  const char* p = json ? strstr(json, q) : nullptr;
  if (!p || !(p = strchr(p + strlen(q), '['))) return 0;
  p++;
  // Elements are counted by commas, which holds for arrays of plain numbers: in "[12.3,14,9.9]"
  // index 1 gives 140. An index past the end meets "]" and returns 0.
  for (int i = 0; i < index; i++) {
    while (*p && *p != ',' && *p != ']') p++;
    if (*p != ',') return 0;
    p++;
  }
  return num_at(skip_to_value(p), out);
}

// Tenths to whole degrees, halves away from zero on both sides: 15 gives 2 and -15 gives -2, where
// (t + 5) / 10 alone would give -1.
int32_t wx_deg(int32_t t) { return t < 0 ? -((-t + 5) / 10) : (t + 5) / 10; }

// Expects the whole code, not tenths; weather_fetch has divided by ten and limited it to 0..99.
// Codes in the gaps, such as 4 or 50, give "?".
const char* wx_desc(int32_t c) {
  if (c == 0) return TR("Bezchmurnie");
  if (c > 0 && c < 3) return TR("Lekkie zachmurzenie");
  if (c == 3) return TR("Pochmurno");
  if (c == 45 || c == 48) return TR("Mgla");
  if (c >= 51 && c <= 57) return TR("Mzawka");
  if (c >= 61 && c <= 65) return TR("Deszcz");
  if (c == 66 || c == 67) return TR("Marznacy deszcz");
  if (c >= 71 && c <= 77) return TR("Snieg");
  if (c >= 80 && c <= 82) return TR("Przelotny deszcz");
  if (c == 85 || c == 86) return TR("Przelotny snieg");
  if (c >= 95) return TR("Burza");
  return "?";
}

// Does nothing when no city is set or a service address is empty. Up to two requests run one after
// the other: the city's coordinates, if not yet known, and then the forecast.
void weather_fetch(Browser* br) {
  Zone* z = zone_create("pogoda", 1u << 20);
  if (!z) return;
  FetchResult* fr = static_cast<FetchResult*>(zone_calloc(z, 1, sizeof(FetchResult)));
  if (!fr || !wx.city[0] || !svc_url(Svc::wx_geo)[0] || !svc_url(Svc::wx)[0]) {
    zone_destroy(z);
    return;
  }
  char url[512];
  // An empty latitude means the city has not been looked up; once found, the coordinates are saved
  // and this step is skipped on later calls.
  if (!wx.latitude[0]) {
    char enc[160];
    city_enc(wx.city, enc, sizeof enc);
    status(br, "Szukam miasta %s...", wx.city);
    snprintf(url, sizeof url, "%s/v1/search?name=%s&count=1&format=json", svc_url(Svc::wx_geo), enc);
    bool found = false;
    if (http_get(z, url, fr, 64u << 10, nullptr, nullptr) && fr->status == 200 && fr->body) {
      const bool lat = coord(fr->body, "latitude", wx.latitude, sizeof wx.latitude);
      const bool lon = coord(fr->body, "longitude", wx.longitude, sizeof wx.longitude);
      found = lat && lon;
    }
    zone_free(fr->body);
    if (!found) {
      // Both are cleared, so that half a pair cannot pass for a known place on the next call.
      // Error 2 also keeps home_weather from asking again by itself.
      wx.latitude[0] = wx.longitude[0] = 0;
      wx.have_data = 0;
      wx.error = 2;
      zone_destroy(z);
      return;
    }
    weather_save();
  }
  status(br, "Pobieram pogode...%s", "");
  snprintf(url, sizeof url,
           "%s/v1/forecast?latitude=%s&longitude=%s&current=temperature_2m,weather_code,wind_speed_10m&daily="
           "weather_code,temperature_2m_max,temperature_2m_min&timezone=auto&forecast_days=3",
           svc_url(Svc::wx), wx.latitude, wx.longitude);
  // The result is used a second time: without clearing, the first answer's status and its freed
  // body would still be in it.
  memset(fr, 0, sizeof *fr);
  bool ok = false;
  if (http_get(z, url, fr, 64u << 10, nullptr, nullptr) && fr->status == 200 && fr->body) {
    const char* cur = object(fr->body, "current");
    const char* daily = object(fr->body, "daily");
    // The answer is gathered in a copy and taken over only when every value was found, so wx does
    // not end up with a mix of two forecasts.
    Weather w = wx;
    int32_t code = 0, wind = 0;
    ok = cur && daily && wx_num(cur, "temperature_2m", &w.temperature) && wx_num(cur, "weather_code", &code) &&
         wx_num(cur, "wind_speed_10m", &wind);
    for (int d = 0; ok && d < 3; d++) {
      int32_t c = 0;
      ok = wx_arr(daily, "weather_code", d, &c) && wx_arr(daily, "temperature_2m_max", d, &w.day_max[d]) &&
           wx_arr(daily, "temperature_2m_min", d, &w.day_min[d]);
      // Codes too were read as tenths: 61 arrives as 610 and is divided back.
      w.day_code[d] = clamp(c / 10, 0, 99);
      w.day_max[d] = clamp(w.day_max[d], -1000, 1000);
      w.day_min[d] = clamp(w.day_min[d], -1000, 1000);
    }
    if (ok) {
      // The bounds are tenths as well, so temperatures stay within 100 degrees either way.
      w.temperature = clamp(w.temperature, -1000, 1000);
      w.code = clamp(code / 10, 0, 99);
      // Wind is kept in whole units, unlike the temperatures: 12.7 is read as 127 and stored as
      // 13.
      w.wind = clamp((wind + 5) / 10, 0, 1000);
      wx = w;
    }
  }
  wx.have_data = ok ? 1 : 0;
  wx.error = ok ? 0 : 1;
  wx.fetched = uint64_t(plat_time());
  zone_destroy(z);
}

void weather_set_cmd(Browser* br, const char* cmd) {
  if (!cmd) return;
  if (starts(cmd, "weather_city=")) {
    if (refuse(br)) return;
    const char* v = cmd + 13;
    char city[64];
    size_t n = strcspn(v, "&");
    if (n > 63) n = 63;
    memcpy(city, v, n);
    city[n] = 0;
    // The plus signs are turned into spaces before decoding, so that a real plus, sent as "%2B",
    // survives.
    for (char* p = city; *p; p++)
      if (*p == '+') *p = ' ';
    pct_decode(city);
    home_field(wx.city, sizeof wx.city, city, strlen(city));
    // The coordinates belong to the previous city; emptied, they make weather_fetch look up the
    // new one.
    wx.latitude[0] = wx.longitude[0] = 0;
    wx.have_data = 0;
    wx.error = 0;
    wx.fetched = 0;
    if (!weather_save()) status(br, "Pogoda: nie moge zapisac pliku %s", kWxFile);
    weather_fetch(br);
  } else if (starts(cmd, "weather_refresh=")) {
    // The result is not checked: a refresh also works when the file was unreadable.
    weather_load();
    weather_fetch(br);
  }
}

void home_weather(StrBuf* sb, int edit) {
  weather_load();
  if (edit) {
    sb_raw(sb, "<center><b>");
    sb_add(sb, "Pogoda");
    sb_raw(sb, "</b><form method=get action=\"about:set\">");
    sb_add(sb, "Miasto (puste = bez pogody)");
    sb_raw(sb, " <input type=text name=weather_city size=24 value=\"");
    sb_esc(sb, wx.city);
    sb_raw(sb, "\"> <input type=submit value=\"");
    sb_esc(sb, TR("Zapisz"));
    sb_raw(sb, "\"></form></center>");
    return;
  }
  if (!wx.city[0]) {
    sb_raw(sb, "<p align=center><small><a href=\"about:home?edit\">");
    sb_add(sb, "Dodaj pogode na stronie startowej");
    sb_raw(sb, "</a></small></p>");
    return;
  }
  const int64_t now = plat_time();
  // Old means more than 1800 since the fetch: with fetched at 5000, 6800 is still fresh and 6801
  // is not. A fetch time in the future, after the clock was set back, counts as old too.
  const bool old = wx.have_data && (now < int64_t(wx.fetched) || now - int64_t(wx.fetched) >= 1801);
  // After an error no new fetch is asked for, otherwise each drawing of the page would try again;
  // the refresh link or a new city gets out of that state. Old data is still drawn below in the
  // meantime.
  if (wx.error == 0 && (!wx.have_data || old)) home_due |= 2;
  sb_raw(sb, "<center><table width=92% style=\"max-width:900px\" cellpadding=8 cellspacing=0><tr><td "
             "bgcolor=#F0F0F4 align=left><b>");
  sb_esc(sb, wx.city);
  sb_raw(sb, "</b> &nbsp; ");
  char b[300];
  if (wx.have_data) {
    snprintf(b, sizeof b, "<big><b>%d&deg;C</b></big> &nbsp; %s, %s %d km/h", int(wx_deg(wx.temperature)),
             wx_desc(wx.code), TR("wiatr"), int(wx.wind));
    sb_raw(sb, b);
    const char* days[2] = {TR("jutro"), TR("pojutrze")};
    // Starts at 1, because element 0 of the daily arrays is the current day.
    for (int d = 1; d < 3; d++) {
      char name[40];
      snprintf(name, sizeof name, "%s", days[d - 1]);
      snprintf(b, sizeof b, " &nbsp; | &nbsp; <small>%s: %d / %d&deg;C, %s</small>", name,
               int(wx_deg(wx.day_max[d])), int(wx_deg(wx.day_min[d])), wx_desc(wx.day_code[d]));
      sb_raw(sb, b);
    }
  } else {
    sb_raw(sb, "<font color=#5B5B66>");
    sb_add(sb, wx.error == 0   ? "Pobieram pogode..."
               : wx.error == 2 ? "Nie znaleziono miasta - popraw nazwe (Edytuj)."
                               : "Nie udalo sie pobrac pogody.");
    sb_raw(sb, "</font>");
  }
  sb_raw(sb, "</td><td bgcolor=#F0F0F4 align=right><small><a href=\"about:set?weather_refresh=1\">");
  sb_add(sb, "Odswiez");
  sb_raw(sb, "</a></small></td></tr></table></center>");
}

// The steps and constants of 32-bit FNV-1a, but in 64 bits without cutting, so the values differ
// from the usual ones. Zero is kept free: it stands for no message in motd.hash and for nothing
// hidden in br->motd_hide.
uint64_t motd_hash(const char* text) {
  uint64_t h = 0x811C9DC5u;
  for (const unsigned char* p = (const unsigned char*)(text ? text : ""); *p; p++) h = (h ^ *p) * 0x01000193u;
  return h ? h : 1;
}

// Lines before the first section are for everyone; after that only the chosen language's lines are
// kept. With "pl", the text "Hi", "[pl]", "A", "[en]", "B" on separate lines gives "Hi" and "A".
void motd_pick(const char* text) {
  const char* want = lang_get();
  // Falls back to English, and to null when that section is missing too; then only the common
  // lines remain.
  if (!want || !has_section(text, want)) want = has_section(text, "en") ? "en" : nullptr;
  size_t o = 0;
  const size_t room = 2046;
  bool in_section = false, on = false;
  for (const char* line = text; line && *line;) {
    const char* nl = strchr(line, '\n');
    size_t n = nl ? size_t(nl - line) : strlen(line);
    const char* next = nl ? nl + 1 : nullptr;
    if (n && line[n - 1] == '\r') n--;
    char code[16];
    if (line[0] == '#') {
      // a comment
    } else if (section(line, n, code, sizeof code)) {
      in_section = true;
      on = want && strcmp(code, want) == 0;
    } else if (!in_section || on) {
      // Lines are taken whole, and the first one that does not fit ends the text. motd.text needs
      // at least 2047 bytes, counting the terminator.
      if (o + n + 1 > room) break;
      memcpy(motd.text + o, line, n);
      o += n;
      motd.text[o++] = '\n';
    }
    line = next;
  }
  while (o && (motd.text[o - 1] == ' ' || motd.text[o - 1] == '\n')) o--;
  motd.text[o] = 0;
  size_t lead = 0;
  while (motd.text[lead] == '\n') lead++;
  // The added 1 moves the terminator along. Trailing line ends went first, so a text of nothing
  // but empty lines is already empty here.
  if (lead) memmove(motd.text, motd.text + lead, o - lead + 1);
}

void motd_fetch(Browser* br) {
  Zone* z = zone_create("motd", 1u << 20);
  // Set before the attempt, so that a failed fetch also counts and home_motd waits before it asks
  // again.
  motd.fetched = uint64_t(plat_time());
  if (!z) return;
  FetchResult* fr = static_cast<FetchResult*>(zone_calloc(z, 1, sizeof(FetchResult)));
  if (fr && svc_url(Svc::update)[0]) {
    status(br, "Pobieram wiadomosc dla uzytkownikow...%s", "");
    char url[300];
    snprintf(url, sizeof url, "%s/korvane/motd.txt", svc_url(Svc::update));
    if (http_get(z, url, fr, 16u << 10, nullptr, nullptr) && (fr->status == 200 || fr->status == 404)) {
      // A 404 is a valid answer meaning no message, as are an empty body, one with a zero byte and
      // one that starts like an HTML page. Any other failure leaves the earlier message as it was.
      if (fr->status == 404 || !fr->body || !fr->length || memchr(fr->body, 0, size_t(fr->length)) ||
          fr->body[0] == '<')
        motd.text[0] = 0;
      else
        motd_pick(fr->body);
      motd.ok = 1;
      // Taken from the picked text, so a change in another language's section does not bring back
      // a message the user has hidden.
      motd.hash = motd.text[0] ? motd_hash(motd.text) : 0;
    }
  }
  zone_destroy(z);
}

void motd_set_cmd(Browser* br, const char* cmd) {
  if (!cmd) return;
  if (starts(cmd, "motd_hide=")) {
    // Hiding works by the message's hash, so the message has to be fetched first if this run does
    // not have it yet.
    if (!motd.ok) motd_fetch(br);
    br->motd_hide = motd.hash;
    br_prefs_save(br);
  } else if (starts(cmd, "motd_on=")) {
    const char* v = cmd + 8;
    // An empty value counts as on, "0" as off; text that is no number also reads as 0 and switches
    // off.
    const int n = *v ? atoi(v) : -1;
    br->motd = n != 0 ? 1 : 0;
    if (br->motd) {
      br->motd_hide = 0;
      // Makes home_motd ask for a fresh message at the next drawing, whatever the age of the last
      // one.
      motd.fetched = 0;
    }
    br_prefs_save(br);
  }
}

void home_motd(Browser* br, StrBuf* sb) {
  if (!br->motd) return;
  const int64_t now = plat_time();
  const int64_t age = now - int64_t(motd.fetched);
  // Tested before the return below, so an empty or hidden message is still renewed and a new one
  // can appear. A failed fetch is repeated after 1800, a good one after 10800, and at once if the
  // clock went back.
  if (!motd.fetched || (!motd.ok && age > 1800) || (motd.ok && age > 10800) || age < 0) home_due |= 1;
  if (!motd.text[0] || (br->motd_hide && br->motd_hide == motd.hash)) return;
  sb_raw(sb, "<center><table width=92% style=\"max-width:900px\" cellpadding=8 cellspacing=0><tr><td "
             "bgcolor=#E8F0FB align=left>");
  bool first = true;
  for (const char* line = motd.text; line && *line;) {
    const char* nl = strchr(line, '\n');
    size_t n = nl ? size_t(nl - line) : strlen(line);
    // The limit matches the buffers here and in linked; the rest of a longer line is not shown, as
    // the next round starts after its line end.
    if (n > 599) n = 599;
    char l[600];
    memcpy(l, line, n);
    l[n] = 0;
    if (!first) sb_raw(sb, "<br>");
    first = false;
    // A leading "!" makes the line bold and is not shown itself.
    if (l[0] == '!') {
      sb_raw(sb, "<b>");
      linked(sb, l + 1);
      sb_raw(sb, "</b>");
    } else {
      linked(sb, l);
    }
    line = nl ? nl + 1 : nullptr;
  }
  sb_raw(sb, "</td><td bgcolor=#E8F0FB align=right valign=top><small><a href=\"about:set?motd_hide=1\">");
  sb_add(sb, "Ukryj");
  sb_raw(sb, "</a></small></td></tr></table></center>");
}
