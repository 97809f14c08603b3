// The browser's side of internet radio: the "about:radio" control page and its commands, the radio feature's
// options as the player takes them, station texts for display and the station cells of the radio directory.
#include <cstdio>
#include <cstring>

#include "base/charset.h"
#include "base/lang.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "features/openfm.h"
#include "features/plugin.h"
#include "pelvaron/pelvaron.h"

namespace {

// Indexed by the radio option "fdiv", 0 to 2. radio_opts checks that range with a literal 2, so a
// longer table needs its check changed too.
constexpr int32_t kFdiv[] = {1, 2, 4};
// Seconds of buffering for the option "buf"; an option outside 0 to 2 takes the middle entry, 4.
constexpr int32_t kBufS[] = {2, 4, 8};
// The volume option is stored in steps, and the player gets step * 10, so the range is 0 to 100.
constexpr int kVolSteps = 10;

bool starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// Ends the page with an error paragraph.
void radio_error(StrBuf* sb, const char* text) {
  // The closing tags match the table, row and cell that radio_page opens at its top, so the caller
  // must return right after this and add nothing more.
  sb_raw(sb, "<p><b><font color=#C00000>");
  sb_esc(sb, TR(text));
  sb_raw(sb, "</font></b></p></td></tr></table>");
}

void not_startable(StrBuf* sb) {
  sb_add(sb, "<p><b>Nie moge uruchomic programu Plugins/Pelvaron.</b></p></td></tr></table>");
}

// The length of the well-formed UTF-8 sequence at p (before end), 0 when it is not one: no overlong forms, no
// surrogates, nothing above U+10FFFF.
int utf8_seq(const unsigned char* p, const unsigned char* end) {
  // The first byte is read unchecked, so p must be before end; both callers ensure that with their
  // loop condition.
  const unsigned c = p[0];
  int n;
  // These bounds apply to the second byte alone, where overlong forms, surrogates and too large
  // values show up; later bytes take the plain 80 to BF range.
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3;
  else if (c >= 0xF0 && c <= 0xF4) n = 4;
  else return 0;
  // For example, E0 80 80 would be an overlong zero and fails as 80 is below A0, while ED A0 80
  // would be the surrogate D800 and fails as A0 is above 9F.
  if (c == 0xE0) lo = 0xA0;
  else if (c == 0xED) hi = 0x9F;
  else if (c == 0xF0) lo = 0x90;
  else if (c == 0xF4) hi = 0x8F;
  // Must come before the reads of p[1] and beyond, as a text may end in the middle of a sequence.
  if (end - p < n) return 0;
  if (p[1] < lo || p[1] > hi) return 0;
  for (int i = 2; i < n; i++)
    if (p[i] < 0x80 || p[i] > 0xBF) return 0;
  return n;
}

void esc_station(StrBuf* sb, const char* text) {
  // radio_utf8 takes no size and may write up to 480 bytes, so this buffer must not be smaller.
  char u[480];
  radio_utf8(text, u);
  sb_esc(sb, u);
}

}  // namespace

void radio_opts(RadioOpts* out, int* paula_only) {
  memset(out, 0, sizeof *out);
  // The mask keeps the unit within 0 to 3 whatever the stored option holds.
  out->ahi_unit = plug_opt("radio", "unit") & 3;
  const int fdiv = plug_opt("radio", "fdiv");
  out->freq_div = kFdiv[fdiv >= 0 && fdiv <= 2 ? fdiv : 0];
  out->mono = plug_opt("radio", "mono") != 0;
  out->quality = plug_opt("radio", "quality");
  const int buf = plug_opt("radio", "buf");
  out->buffer_s = kBufS[buf >= 0 && buf <= 2 ? buf : 1];
  out->volume = plug_opt("radio", "vol") * 10;
  if (paula_only) *paula_only = plug_opt("radio", "out") == 1;
}

// Checks the whole text first and then picks one decoding for all of it: UTF-8 if every sequence
// is well formed, otherwise CP1250. A single stray byte such as BF, which cannot start a sequence,
// sends the whole text the second way. A null text gives an empty string.
void radio_utf8(const char* text, char* out) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(text ? text : "");
  const unsigned char* end = s + strlen(reinterpret_cast<const char*>(s));
  bool good = true;
  for (const unsigned char* p = s; p < end;) {
    if (*p < 0x80) {
      p++;
      continue;
    }
    const int n = utf8_seq(p, end);
    if (!n) {
      good = false;
      break;
    }
    p += n;
  }
  size_t o = 0;
  if (good) {
    // Cut at a character boundary so the copy stays well formed.
    for (const unsigned char* p = s; p < end;) {
      const int n = *p < 0x80 ? 1 : utf8_seq(p, end);
      // Byte 479 is kept for the final zero: at o = 478 a two-byte character would reach 480, so
      // the copy stops before it.
      if (o + size_t(n) > 479) break;
      memcpy(out + o, p, size_t(n));
      o += size_t(n);
      p += n;
    }
    out[o] = 0;
    return;
  }
  const char* p = reinterpret_cast<const char*>(s);
  const char* e = reinterpret_cast<const char*>(end);
  // Continues only with at least five bytes left, enough for a four-byte character and the final
  // zero.
  while (p < e && 480 - o > 4) {
    const uint32_t cp = cs_next(CS_CP1250, &p, e);
    o += size_t(cs_utf8(cp > 0xFFFF ? 0xFFFD : cp, out + o));
  }
  out[o] = 0;
}

void ofm_one(void* ctx, const char* slug, const char* name, int is_radio) {
  OfmRows* rows = static_cast<OfmRows*>(ctx);
  StrBuf* sb = is_radio ? &rows->radio : &rows->music;
  int32_t* count = is_radio ? &rows->n_radio : &rows->n_music;
  // A station skipped for lack of room is not counted, so the next cell still lands in the right
  // column.
  if (!sb->buf || sb->cap - sb->len < 300) return;
  // Three cells make a row: counts 0, 3 and 6 open one, the others add a cell. The last row is
  // left open here for whoever completes the table.
  if (*count == 0) sb_raw(sb, "<tr><td width=33%>");
  else if (*count % 3 == 0) sb_raw(sb, "</tr><tr><td width=33%>");
  else sb_raw(sb, "<td width=33%>");
  char enc[200];
  url_enc(slug, enc, sizeof enc);
  sb_raw(sb, "<a href=\"about:radio?openfm=");
  sb_esc(sb, enc);
  sb_raw(sb, "\">");
  sb_esc(sb, name);
  sb_raw(sb, "</a></td>");
  (*count)++;
}

void radio_page(Browser* br, StrBuf* sb, const char* query, const char* stream) {
  RadioOpts opts;
  int paula = 0;
  radio_opts(&opts, &paula);
  RadioStatus st;
  // Fields the player does not fill in then read as zero or empty text below.
  memset(&st, 0, sizeof st);
  char station[96] = "";

  sb_add(sb, "<title>Radio</title>");
  sb_raw(sb, "<table width=100% cellpadding=16 cellspacing=0><tr><td><h2>");
  sb_add(sb, "Radio");
  sb_raw(sb, "</h2>");
  if (!plug_on("radio")) {
    sb_add(sb, "<p>Dodatek Radio jest wylaczony.</p><p><a href=\"about:addons\">Dodatki</a></p></td></tr></table>");
    return;
  }
  if (!br->hooks.radio) {
    sb_add(sb, "<p>Radio gra tylko na Amidze (program Plugins/Pelvaron).</p></td></tr></table>");
    return;
  }

  int got = 0;
  const char* q = query ? query : "";
  // A stream passed in wins over whatever the query says.
  if (!stream && starts(q, "openfm=")) {
    char slug[64];
    snprintf(slug, sizeof slug, "%s", q + 7);
    pct_decode(slug);
    Zone* zone = zone_create("openfm", 0);
    if (!zone) return radio_error(sb, "Za malo pamieci");
    status(br, "Open FM: szukam strumienia stacji %s...", slug);
    char url[1100], err[160];
    const int found = ofm_stream(zone, slug, station, sizeof station, url, sizeof url, err, sizeof err);
    // The lookup's results are in local arrays, so the zone can go before they are read, and one
    // call serves both success and failure.
    zone_destroy(zone);
    status(br, "", nullptr);
    if (!found) return radio_error(sb, err);
    if (!br->hooks.radio(br, RADIO_CMD_PLAY, url, &opts, paula, &st)) return not_startable(sb);
    sb_raw(sb, "<p>Open FM: <b>");
    sb_esc(sb, station);
    sb_raw(sb, "</b></p>");
    // The reply to the play command is dropped and a fresh status asked for, so the page shows the
    // state after the start.
    memset(&st, 0, sizeof st);
    got = br->hooks.radio(br, RADIO_CMD_STATUS, nullptr, &opts, paula, &st);
  } else if (stream || starts(q, "play=")) {
    char dec[BR_URL], url[512];
    snprintf(dec, sizeof dec, "%s", stream ? stream : q + 5);
    // Decoding comes before the length check because an encoded address can be up to three times
    // as long as the real one.
    if (!stream) pct_decode(dec);
    const size_t n = strlen(dec);
    if (n >= sizeof url) return not_startable(sb);  // a cut address would be another stream
    memcpy(url, dec, n + 1);
    got = br->hooks.radio(br, RADIO_CMD_PLAY, url, &opts, paula, &st);
    if (!got) return not_startable(sb);
  } else if (strcmp(q, "stop") == 0) {
    got = br->hooks.radio(br, RADIO_CMD_STOP, nullptr, &opts, paula, &st);
  } else if (starts(q, "vol=")) {
    // Only a minus lowers the volume; anything else after "vol=", even nothing, raises it. At step
    // 10 a raise gives 11, which is cut back to 10.
    int step = plug_opt("radio", "vol") + (q[4] == '-' ? -1 : 1);
    if (step < 0) step = 0;
    if (step > kVolSteps) step = kVolSteps;
    plug_opt_set("radio", "vol", step);
    br_prefs_save(br);
    // opts was read before the option changed, so it needs the new volume before it goes to the
    // player.
    opts.volume = step * 10;
    got = br->hooks.radio(br, RADIO_CMD_VOLUME, nullptr, &opts, paula, &st);
  } else {
    got = br->hooks.radio(br, RADIO_CMD_STATUS, nullptr, &opts, paula, &st);
  }
  if (!got) st.state = RADIO_IDLE;

  // Indexed by the player's state, so the order must follow the state values; an unknown state
  // shows the first text.
  static const char* const kState[] = {"Zatrzymane", "Laczenie...", "Buforowanie...", "Odtwarzanie", "Blad"};
  sb_raw(sb, "<p><b>");
  sb_add(sb, kState[st.state >= 1 && st.state <= 4 ? st.state : 0]);
  sb_raw(sb, "</b>");
  st.message[sizeof st.message - 1] = 0;
  if (st.message[0]) {
    sb_raw(sb, st.state == RADIO_ERROR ? "<br><font color=#C00000>" : "<br><small><font color=#8A6100>");
    sb_esc(sb, TR(st.message));
    sb_raw(sb, st.state == RADIO_ERROR ? "</font>" : "</font></small>");
  }
  sb_raw(sb, "</p>");

  st.station[sizeof st.station - 1] = 0;
  st.title[sizeof st.title - 1] = 0;
  st.url[sizeof st.url - 1] = 0;
  // The player's own station name comes first; the one found by the Open FM lookup fills in until
  // there is one.
  const char* name = st.station[0] ? st.station : station;
  if (st.state != RADIO_IDLE || name[0]) {
    sb_raw(sb, "<table cellpadding=2 cellspacing=0><tr><td><font color=#5B5B66>");
    sb_add(sb, "Stacja:");
    sb_raw(sb, "</font></td><td><b>");
    esc_station(sb, name);
    sb_raw(sb, "</b></td></tr><tr><td><font color=#5B5B66>");
    sb_add(sb, "Teraz gra:");
    sb_raw(sb, "</font></td><td>");
    esc_station(sb, st.title);
    sb_raw(sb, "</td></tr>");
    if (st.state == RADIO_BUFFERING || st.state == RADIO_PLAYING) {
      char fmt[120], t[300];
      // The translated text serves as the format, so a translation must keep the same conversions
      // in the same order.
      snprintf(fmt, sizeof fmt, "%s", TR("MP3, %d kb/s, %ld Hz, %s, bufor %d%%, %lu:%02lu"));
      // Both names have three letters, so the overwrite fits in place; a translation that starts
      // differently is left alone.
      if (st.layer == 0 && strncmp(fmt, "MP3", 3) == 0) memcpy(fmt, "AAC", 3);
      // The time is split into minutes and seconds: 125 seconds played shows as 2:05.
      snprintf(t, sizeof t, fmt, int(st.bitrate), long(st.out_rate), st.out_channels == 2 ? "stereo" : "mono",
               int(st.buffer_fill), (unsigned long)(st.played_s / 60), (unsigned long)(st.played_s % 60));
      sb_raw(sb, "<tr><td colspan=2><small>");
      sb_raw(sb, t);
      if (st.rebuffers) {
        snprintf(t, sizeof t, TR(", przerw: %lu"), (unsigned long)st.rebuffers);
        sb_raw(sb, t);
      }
      snprintf(t, sizeof t, TR(", odebrano %lu KB"), (unsigned long)st.received_kb);
      sb_raw(sb, t);
      sb_raw(sb, "</small></td></tr>");
    }
    sb_raw(sb, "</table>");
  }

  sb_raw(sb, "<p>");
  // The range test relies on the active states having consecutive values from connecting to
  // playing.
  if (st.state >= RADIO_CONNECTING && st.state <= RADIO_PLAYING) {
    sb_raw(sb, "<b><a href=\"about:radio?stop\">");
    sb_add(sb, "[ Stop ]");
    sb_raw(sb, "</a></b> &nbsp; ");
  } else if (st.url[0]) {
    // Encoded first, so that the query's percent-decoding gives back exactly this address.
    char enc[3 * sizeof st.url + 1];
    url_enc(st.url, enc, sizeof enc);
    sb_raw(sb, "<b><a href=\"about:radio?play=");
    sb_esc(sb, enc);
    sb_raw(sb, "\">");
    sb_add(sb, "[ Graj ]");
    sb_raw(sb, "</a></b> &nbsp; ");
  }
  sb_raw(sb, "<a href=\"about:radio?vol=-\">");
  sb_add(sb, "[ Ciszej ]");
  sb_raw(sb, "</a>");
  char t[120];
  snprintf(t, sizeof t, " &nbsp; %s %d%% &nbsp; ", TR("Glosnosc"), int(plug_opt("radio", "vol")) * 10);
  sb_raw(sb, t);
  sb_raw(sb, "<a href=\"about:radio?vol=+\">");
  sb_add(sb, "[ Glosniej ]");
  // Links without a query, so refreshing only asks for the status and does not repeat a volume
  // step or a play command.
  sb_raw(sb, "</a> &nbsp; <a href=\"about:radio\">");
  sb_add(sb, "[ Odswiez ]");
  sb_raw(sb, "</a></p>");

  if (st.url[0]) {
    sb_raw(sb, "<p><small><font color=#5B5B66>");
    sb_add(sb, "Strumien:");
    sb_raw(sb, " ");
    sb_esc(sb, st.url);
    sb_raw(sb, "</font></small></p>");
  }
  sb_raw(sb, "<p><small><a href=\"about:addon?id=radio\">");
  sb_add(sb, "Ustawienia radia");
  sb_raw(sb, "</a> ");
  sb_add(sb, "(wyjscie AHI/Paula, czestotliwosc, mono, jakosc, bufor)");
  sb_raw(sb, "</small></p></td></tr></table>");
}
