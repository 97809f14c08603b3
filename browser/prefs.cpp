// Settings: the key=value file, the settings commands of "about:set?", the hardware presets and the
// User-Agent and disk-cache configuration derived from them.
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "browser/browser.h"
#include "features/filter.h"
#include "features/plugin.h"
#include "net/cache.h"
#include "net/cookie.h"
#include "net/http.h"
#include "ui/theme.h"

namespace {

// On AmigaOS ENV: holds the settings of the running session and is filled from ENVARC: at boot.
// Loading therefore tries ENV: first, and saving writes both so that they agree after a restart.
const char* const kEnv = "ENV:Korvane.prefs";
const char* const kEnvarc = "ENVARC:Korvane.prefs";
// A file this program wrote holds every feature line, so it may pass the old 6 KB; anything larger is not ours
// to trust whole.
constexpr int64_t kPrefsMax = 65535;

const char kUaDesktop[] = "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:128.0) Gecko/20100101 Firefox/128.0";
const char kUaOwn[] = "Mozilla/5.0 (AROS; AArch64) Korvane/0.9.598";

int num(const char* v) { return atoi(v); }

void copy_text(char* out, size_t size, const char* v) { snprintf(out, size, "%s", v); }

// Texts go into one line of the file: TAB, CR and LF would split or corrupt it.
std::string clean(const char* t) {
  std::string s(t ? t : "");
  for (char& c : s)
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  return s;
}

// Handles one key and its value. Plain numbers go through the table, the rest through the chain
// below; an unknown key is passed over, and most numbers out of range fall back to a default.
void load_line(Browser* br, const char* key, const char* v, bool* saw_preset) {
  struct Word {
    const char* key;
    int32_t Browser::*field;
    int rule;  // 0 bool, 1 as is, 2 0..2 else 0
  };
  // These are the names in the file, which can differ from those of the set commands: hover2 and
  // favicons2 here are hover and favicons in apply_set.
  static const Word kWords[] = {
      {"images", &Browser::images, 0},       {"css", &Browser::css, 0},
      {"css_ext", &Browser::css_ext, 0},     {"latin2", &Browser::latin2, 0},
      {"cache", &Browser::cache, 0},         {"update", &Browser::update, 0},
      {"debug", &Browser::debug, 0},         {"png_own", &Browser::png_own, 0},
      {"screen_ask", &Browser::screen_ask, 0}, {"screen_w", &Browser::screen_w, 1},
      {"screen_h", &Browser::screen_h, 1},   {"screen_d", &Browser::screen_d, 1},
      {"favicons2", &Browser::favicons2, 1}, {"ui_font_size", &Browser::ui_font_size, 1},
      {"page_font_size", &Browser::page_font_size, 1}, {"gif_anim", &Browser::gif_anim, 1},
      {"url_sug", &Browser::url_sug, 1},     {"hover2", &Browser::hover2, 0},
      {"round", &Browser::round, 1},         {"bmbar", &Browser::bmbar, 1},
      {"qr", &Browser::qr, 1},               {"bmbtn", &Browser::bmbtn, 1},
      {"scroll_sync", &Browser::scroll_sync, 1}, {"tab_prev", &Browser::tab_prev, 1},
      {"blank_tab", &Browser::blank_tab, 0}, {"screen_oscan", &Browser::screen_oscan, 1},
      {"screen_gray", &Browser::screen_gray, 0}, {"feeds_auto", &Browser::feeds_auto, 0},
      {"bg_grid", &Browser::bg_grid, 0},     {"bg_grad", &Browser::bg_grad, 0},
      {"motd", &Browser::motd, 0},           {"hist_days2", &Browser::hist_days2, 1},
      {"win_mem", &Browser::win_mem, 0},     {"auto_safe", &Browser::auto_safe, 0},
      {"icon_set", &Browser::icon_set, 2},   {"cur_set", &Browser::cur_set, 2},
      {"page_tt", &Browser::page_tt, 0},     {"page_aa", &Browser::page_aa, 0},
      {"src_hl", &Browser::src_hl, 0},
  };
  for (const Word& w : kWords)
    if (strcmp(key, w.key) == 0) {
      int n = num(v);
      br->*w.field = w.rule == 0 ? (n ? 1 : 0) : w.rule == 1 ? n : (n >= 0 && n <= 2 ? n : 0);
      return;
    }
  int n = num(v);
  if (strcmp(key, "prefetch") == 0) {
    br->prefetch = n < 0 || n > 2 ? 1 : n;
  } else if (strcmp(key, "img_max") == 0) {
    // 0 means no limit and is kept. Other values below 20, negative ones included, become 20, so 5
    // loads as 20 and 300 as 300.
    br->img_max = n == 0 || n >= 20 ? n : 20;
  } else if (strcmp(key, "theme") == 0) {
    br->theme = n >= 0 && n <= 2 ? n : 0;
  } else if (strcmp(key, "theme_file") == 0) {
    // Kept only while the theme file is there and readable, which also gives its dark flag.
    char name[64];
    int dark = 0;
    // Cleared before the check, so a theme that is gone or unreadable leaves the field empty and
    // br->theme decides.
    br->theme_file[0] = 0;
    if (*v && strlen(v) < sizeof br->theme_file && theme_info("PROGDIR:Themes", v, name, sizeof name, &dark)) {
      copy_text(br->theme_file, sizeof br->theme_file, v);
      br->theme_dark = dark;
    }
  } else if (strcmp(key, "ua") == 0) {
    br->ua = strcmp(v, "korvane") == 0;
  } else if (strcmp(key, "cache_mb") == 0) {
    br->cache_mb = n <= 0 ? 16 : n;
  } else if (strcmp(key, "dl_dir") == 0) {
    if (*v) copy_text(br->dl.dl_dir, sizeof br->dl.dl_dir, v);
  } else if (strcmp(key, "video_player") == 0) {
    copy_text(br->dl.video_player, sizeof br->dl.video_player, v);
  } else if (strcmp(key, "lang") == 0) {
    // The saver writes an empty value while no language has been chosen, so an empty one must not
    // mark a choice.
    if (*v && lang_set(v)) lang_mark_chosen(1);
  } else if (strcmp(key, "cookies") == 0) {
    cookie_enable(n ? 1 : 0);
  } else if (strcmp(key, "history") == 0) {
    hist_enable(n ? 1 : 0);
  } else if (strcmp(key, "search") == 0) {
    br->search = strcmp(v, "ddg") == 0;
  } else if (strcmp(key, "screen") == 0) {
    br->screen = strcmp(v, "custom") == 0;
  } else if (strcmp(key, "screen_id") == 0) {
    br->screen_id = strtoull(v, nullptr, 16);
  } else if (strcmp(key, "screen_name") == 0) {
    copy_text(br->screen_name, sizeof br->screen_name, v);
  } else if (strcmp(key, "ui_font") == 0) {
    copy_text(br->ui_font, sizeof br->ui_font, v);
  } else if (strcmp(key, "page_font") == 0) {
    copy_text(br->page_font, sizeof br->page_font, v);
  } else if (strcmp(key, "sb_btn") == 0) {
    br->sb_btn = n >= 0 && n <= 3 ? n : 0;
  } else if (strcmp(key, "drag2") == 0) {
    br->drag2 = n < 0 || n > 1 ? 2 : n;
  } else if (strcmp(key, "motd_hide") == 0) {
    br->motd_hide = strtoull(v, nullptr, 10);
  } else if (strcmp(key, "preset_asked") == 0) {
    br->preset_asked = n ? 1 : 0;
    *saw_preset = true;
  } else if (strcmp(key, "win") == 0) {
    int x, y, w, h;
    if (sscanf(v, "%d,%d,%d,%d", &x, &y, &w, &h) == 4) {
      br->win_x = x, br->win_y = y, br->win_w = w, br->win_h = h;
    } else {
      // A width of 0 stands for no remembered window, so a line without all four numbers is
      // dropped as a whole.
      br->win_w = 0;
    }
  } else if (strcmp(key, "ddg_html") == 0) {
    plug_ddg_html = n ? 1 : 0;
  } else if (strncmp(key, "plugin_", 7) == 0) {
    const char* id = key + 7;
    if (strcmp(id, "youtube") == 0) return;
    // The youtube switch is stored as plugin_youtube2, which br_prefs_save writes too. A
    // plugin_youtube line is ignored, so it cannot override the stored one.
    if (strcmp(id, "youtube2") == 0) id = "youtube";
    if (SiteFeature* f = plug_find(id)) f->on = n ? 1 : 0;
  } else if (strncmp(key, "popt_", 5) == 0) {
    const char* id = key + 5;
    // The first underscore ends the feature id, so an id cannot contain one while an option key
    // can: popt_js_maxkb sets maxkb of js. An empty id, or one of 24 characters or more, is
    // refused.
    const char* us = strchr(id, '_');
    if (!us || us - id >= 24 || us == id) return;
    char feat[24];
    snprintf(feat, sizeof feat, "%.*s", int(us - id), id);
    plug_opt_set(feat, us + 1, n);
  } else if (strcmp(key, "js_sites") == 0) {
    plug_js_sites_parse(v);
  }
}

// Reads a settings file whole into text. 1 read, 0 no such file, -1 a file that exists but could not be read
// whole (unreadable or past the limit).
int read_prefs(const char* path, std::string& text) {
  const int64_t size = plat_file_size(path);
  if (size < 0) return plat_exists(path) ? -1 : 0;
  if (size > kPrefsMax) return -1;
  text.assign(size_t(size), '\0');
  // An empty file counts as read, so br_prefs_load does not go on to the second copy and keeps the
  // values already set.
  if (size == 0) return 1;
  const int64_t n = plat_read_file(path, text.data(), size);
  if (n != size) return -1;
  return 1;
}

// Writes beside the target and swaps the result in only once it is complete, so a full disk or a
// failed write leaves the old settings as they were and removes the partial file.
bool write_whole(const char* path, const std::string& text) {
  char tmp[300];
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  PlatFile f = plat_fopen_w(tmp);
  if (!f) return false;
  const int64_t n = plat_fwrite(f, text.data(), int64_t(text.size()));
  plat_fclose(f);
  if (n != int64_t(text.size())) {
    plat_fdelete(tmp);
    return false;
  }
  if (!plat_replace(tmp, path)) {
    plat_fdelete(tmp);
    return false;
  }
  return true;
}

void add(std::string& s, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
// One call adds at most 2047 characters and cuts the rest without a sign, so the lines put into a
// single call have to fit together.
void add(std::string& s, const char* fmt, ...) {
  char line[2048];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  s += line;
}

// The value of a command up to '&', '+' as spaces when asked, percent-decoded, cut to max characters.
void cmd_text(const char* v, char* out, size_t size, bool plus) {
  size_t n = strcspn(v, "&");
  if (n >= size) n = size - 1;
  memcpy(out, v, n);
  out[n] = 0;
  if (plus)
    for (char* p = out; *p; p++)
      if (*p == '+') *p = ' ';
  // Decoding comes after the '+' step, so an encoded plus survives: "a+b%2Bc" becomes "a b+c". The
  // size limit was applied to the encoded text, which decoding only makes shorter.
  pct_decode(out);
}

void trim_right(char* s) {
  size_t n = strlen(s);
  while (n && s[n - 1] == ' ') s[--n] = 0;
}

// The items are set commands parted by spaces, each run through apply_set. They therefore use
// command names such as hover, not the names of the settings file.
struct Preset {
  const char* id;
  const char* label;
  const char* items;
};
// preset_find walks exactly five entries, so its bound has to change with this table. An item also
// needs a row in the pkeys table of br_preset_text, or the user is not told about it.
const Preset presets[] = {
    {"pistorm", "PiStorm / Emu68",
     "gif_anim=1 img_max=0 prefetch=2 cache=1 cache_mb=256 page_tt=1 page_aa=1 css_ext=1 hover=1 images=1 "
     "tab_prev=1 bg_grid=1 bg_grad=1"},
    {"060", "68060",
     "gif_anim=1 img_max=2048 prefetch=1 cache=1 cache_mb=64 page_tt=1 page_aa=1 css_ext=1 hover=1 images=1"},
    {"040", "68040",
     "gif_anim=1 img_max=1024 prefetch=1 cache=1 cache_mb=32 page_tt=0 page_aa=0 css_ext=1 hover=1 images=1"},
    {"030", "68030",
     "gif_anim=0 img_max=512 prefetch=0 cache=1 cache_mb=16 page_tt=0 page_aa=0 css_ext=1 hover=1 images=1"},
    {"aga", "A1200 / 68020",
     "gif_anim=0 img_max=256 prefetch=0 cache=1 cache_mb=8 page_tt=0 page_aa=0 css_ext=1 hover=0 images=1"},
};

}  // namespace

// Passes the settings on to the network and cache code, which keep their own copies. Has to run
// after a change of ua, cache or cache_mb; 64 MB is handed over as 67108864 bytes.
void apply_ua(Browser* br) {
  http_user_agent = br->ua == 1 ? kUaOwn : kUaDesktop;
  cache_config(br->cache_dir, uint64_t(br->cache_mb > 0 ? br->cache_mb : 16) * 1048576u, br->cache);
}

void br_prefs_load(Browser* br) {
  std::string text;
  br->settings_unreadable = 0;
  int r = read_prefs(kEnv, text);
  if (r != 1) {
    const int r2 = read_prefs(kEnvarc, text);
    // A copy that exists but could not be read whole is never saved over.
    if (r < 0 || r2 < 0) br->settings_unreadable = 1;
    r = r2;
  }
  // Run before any line is parsed, so that the defaults are in force even when there is no
  // settings file.
  apply_ua(br);
  if (r != 1 || text.empty()) return;
  bool saw_preset = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    // The zero splits the line in place into key and value. Only the first '=' counts, so a value
    // may contain more of them.
    line[eq] = 0;
    load_line(br, line.c_str(), line.c_str() + eq + 1, &saw_preset);
  }
  // A file that has no preset_asked line while a language is chosen counts as answered, so the
  // preset question is not put to someone who is already set up.
  if (!saw_preset && lang_chosen()) br->preset_asked = 1;
  apply_ua(br);
}

// Writes nothing in safe mode, or when loading found a copy it could not read, as the defaults in
// memory would then replace the user's settings. Returns 1 only when both copies were written.
int br_prefs_save(Browser* br) {
  if (br->safe_mode || br->settings_unreadable) return 0;
  std::string s;
  s.reserve(8192);
  add(s, "images=%d\ncss=%d\ncss_ext=%d\nprefetch=%d\nimg_max=%d\nlatin2=%d\ntheme=%d\nua=%s\ncache=%d\n"
         "cache_mb=%d\ndl_dir=%s\nvideo_player=%s\n",
      br->images, br->css, br->css_ext, br->prefetch, br->img_max, br->latin2 == 1 ? 1 : 0, br->theme,
      br->ua == 1 ? "korvane" : "firefox", br->cache, br->cache_mb, clean(br->dl.dl_dir).c_str(),
      clean(br->dl.video_player).c_str());
  // The language goes out empty until one is chosen. The screen id is written in hexadecimal
  // without a prefix, which is how load_line reads it back.
  add(s, "lang=%s\ncookies=%d\nhistory=%d\nsearch=%s\nupdate=%d\ndebug=%d\npng_own=%d\nscreen=%s\nscreen_ask=%d\n"
         "screen_id=%llx\nscreen_w=%d\nscreen_h=%d\nscreen_d=%d\nscreen_name=%s\nfavicons2=%d\nui_font=%s\n"
         "ui_font_size=%d\npage_font=%s\npage_font_size=%d\ngif_anim=%d\nurl_sug=%d\nhover2=%d\n",
      lang_chosen() ? clean(lang_get()).c_str() : "", cookie_enabled(), hist_enabled(), br->search ? "ddg" : "google",
      br->update, br->debug, br->png_own, br->screen ? "custom" : "wb", br->screen_ask,
      (unsigned long long)br->screen_id, br->screen_w, br->screen_h, br->screen_d, clean(br->screen_name).c_str(),
      br->favicons2, clean(br->ui_font).c_str(), br->ui_font_size, clean(br->page_font).c_str(),
      br->page_font_size, br->gif_anim, br->url_sug, br->hover2);
  add(s, "theme_file=%s\nround=%d\nbmbar=%d\ndrag2=%d\nqr=%d\nbmbtn=%d\nscroll_sync=%d\ntab_prev=%d\nsb_btn=%d\n",
      clean(br->theme_file).c_str(), br->round, br->bmbar, br->drag2, br->qr, br->bmbtn, br->scroll_sync,
      br->tab_prev, br->sb_btn);
  add(s, "blank_tab=%d\nscreen_oscan=%d\nscreen_gray=%d\nfeeds_auto=%d\nbg_grid=%d\nbg_grad=%d\n", br->blank_tab,
      br->screen_oscan, br->screen_gray, br->feeds_auto, br->bg_grid, br->bg_grad);
  add(s, "motd=%d\nmotd_hide=%llu\npreset_asked=%d\n", br->motd, (unsigned long long)br->motd_hide,
      br->preset_asked);
  add(s, "hist_days2=%d\nwin_mem=%d\nwin=%d,%d,%d,%d\nauto_safe=%d\nicon_set=%d\ncur_set=%d\npage_tt=%d\n"
         "page_aa=%d\nsrc_hl=%d\nddg_html=%d\n",
      br->hist_days2, br->win_mem, br->win_x, br->win_y, br->win_w, br->win_h, br->auto_safe, br->icon_set,
      br->cur_set, br->page_tt, br->page_aa, br->src_hl, plug_ddg_html);
  for (const SiteFeature& f : plugins) {
    // Gives plugin_youtube2 for the youtube feature and the plain id for the others, matching the
    // mapping in load_line.
    add(s, "plugin_%s%s=%d\n", f.id, strcmp(f.id, "youtube") == 0 ? "2" : "", f.on);
    for (int k = 0; k < f.nopts; k++) add(s, "popt_%s_%s=%d\n", f.id, f.opts[k].key, f.opts[k].value);
  }
  char sites[2048];
  plug_js_sites_fmt(sites, sizeof sites);
  add(s, "js_sites=%s\n", sites);
  // Both writes run before the results are combined, so a failure on ENVARC: does not keep the
  // session copy from being updated.
  const bool a = write_whole(kEnvarc, s);
  const bool b = write_whole(kEnv, s);
  return a && b ? 1 : 0;
}

// Index into presets, or -1 for a null or unknown id.
int preset_find(const char* id) {
  for (int i = 0; i < 5; i++)
    if (id && strcmp(presets[i].id, id) == 0) return i;
  return -1;
}

// Formats a value the way the user reads it, for br_preset_text. The buffer must hold 48 bytes;
// keys without a unit of their own read as yes or no.
void preset_val(const char* key, int v, char* out) {
  if (strcmp(key, "img_max") == 0) {
    if (v > 0)
      snprintf(out, 48, "%d KB", v);
    else
      snprintf(out, 48, "%s", TR("bez limitu"));
  } else if (strcmp(key, "cache_mb") == 0) {
    snprintf(out, 48, "%d MB", v);
  } else if (strcmp(key, "prefetch") == 0) {
    // A value outside 0 to 2 shows the middle text, the same fallback to 1 that the setters of
    // prefetch use.
    static const char* const k[] = {"Tylko widoczne", "Ekran nad i pod widokiem", "Cala strona od razu"};
    snprintf(out, 48, "%s", TR(k[v < 0 || v > 2 ? 1 : v]));
  } else {
    snprintf(out, 48, "%s", TR(v ? "tak" : "nie"));
  }
}

// Feeds each item to apply_set as if the user had sent it. As apply_set saves after every item,
// preset_asked is set first and goes into the file with them. An unknown id changes nothing and
// returns 0.
int br_preset_apply(Browser* br, const char* id) {
  const int i = preset_find(id);
  if (i < 0) return 0;
  br->preset_asked = 1;
  const char* p = presets[i].items;
  while (*p) {
    while (*p == ' ') p++;
    size_t n = strcspn(p, " ");
    if (n && n < 40) {
      char item[40];
      memcpy(item, p, n);
      item[n] = 0;
      apply_set(br, item);
    }
    p += n;
  }
  return 1;
}

// Builds the question shown before a preset is applied: a line per item, with a star and the
// present value where it would change. Returns 0 for an unknown id or a buffer under 64 bytes.
int br_preset_text(Browser* br, const char* id, char* out, size_t size) {
  const int i = preset_find(id);
  if (size < 64 || i < 0) return 0;
  struct Label {
    const char* key;
    const char* label;
    int32_t Browser::*field;
    // When true only on and off are compared, so a gif_anim of 2 is no change against a preset's
    // 1. Sizes and levels are compared exactly: img_max 512 against 1024 is a change.
    bool zero_ness;
  };
  static const Label pkeys[] = {
      {"images", "Obrazki", &Browser::images, true},
      {"gif_anim", "Animowane GIF-y", &Browser::gif_anim, true},
      {"img_max", "Najwiekszy obrazek", &Browser::img_max, false},
      {"prefetch", "Obrazki z wyprzedzeniem", &Browser::prefetch, false},
      {"cache", "Pamiec podreczna na dysku", &Browser::cache, true},
      {"cache_mb", "Miejsce na dysku", &Browser::cache_mb, false},
      {"page_tt", "Czcionki TrueType na stronach", &Browser::page_tt, true},
      {"page_aa", "Wygladzanie czcionek", &Browser::page_aa, true},
      {"css_ext", "Zewnetrzne style CSS", &Browser::css_ext, true},
      {"hover", "Efekty po najechaniu mysza (:hover)", &Browser::hover2, true},
      {"tab_prev", "Podglad kart", &Browser::tab_prev, true},
      {"bg_grid", "Tlo w kratke z gradientow CSS", &Browser::bg_grid, true},
      {"bg_grad", "Gradienty w tle", &Browser::bg_grad, true},
  };
  snprintf(out, size, TR("Zestaw \"%s\" ustawi:\n\n"), presets[i].label);
  size_t len = strlen(out);
  const char* p = presets[i].items;
  while (*p && len + 1 < size) {
    while (*p == ' ') p++;
    size_t n = strcspn(p, " ");
    const char* eq = static_cast<const char*>(memchr(p, '=', n));
    if (eq && eq - p < 24) {
      char key[24];
      snprintf(key, sizeof key, "%.*s", int(eq - p), p);
      const int v = atoi(eq + 1);
      for (const Label& l : pkeys) {
        if (strcmp(l.key, key) != 0) continue;
        char nv[48], cv[48];
        preset_val(key, v, nv);
        const int cur = br->*l.field;
        const bool change = l.zero_ness ? (!v != !cur) : v != cur;
        if (change) {
          preset_val(key, cur, cv);
          snprintf(out + len, size - len, TR("* %s: %s (teraz: %s)\n"), TR(l.label), nv, cv);
        } else {
          snprintf(out + len, size - len, "  %s: %s\n", TR(l.label), nv);
        }
        // Measured again because snprintf returns the length it wanted, not what fitted; adding
        // that up would carry len past the end of the buffer.
        len = strlen(out);
        break;
      }
    }
    p += n;
  }
  if (len + 1 < size)
    snprintf(out + len, size - len, "%s",
             TR("\n* - zmiana. Kazda opcje mozna potem zmienic osobno.\nKorvane uruchomi sie ponownie z nowymi "
                "ustawieniami."));
  return 1;
}

// Runs one key=value command. Commands with their own handler return early; the others go through
// one long chain and end in the shared save at the bottom. A command without '=' has the value 0
// and an empty text.
void apply_set(Browser* br, const char* text) {
  if (!text) return;
  const char* eq = strchr(text, '=');
  const int v = eq ? atoi(eq + 1) : 0;
  const char* val = eq ? eq + 1 : "";
  // Matches the whole key up to its '=', so css does not match css_ext=1; pre, below, tests only
  // the beginning of the text.
  auto is = [&](const char* key) {
    const size_t n = strlen(key);
    return strncmp(text, key, n) == 0 && text[n] == '=';
  };
  auto pre = [&](const char* p) { return strncmp(text, p, strlen(p)) == 0; };

  // These groups are handed over whole and return at once, so the save at the end of this function
  // does not run for them.
  if (pre("tile_")) return tile_set_cmd(br, text);
  if (pre("feed")) return feed_set_cmd(br, text);
  if (pre("weather_")) return weather_set_cmd(br, text);
  if (pre("motd_")) return motd_set_cmd(br, text);
  if (pre("preset=")) {
    br_preset_apply(br, text + 7);
    return;
  }
  if (strcmp(text, "preset_skip=1") == 0) {
    br->preset_asked = 1;
    br_prefs_save(br);
    return;
  }
  if (pre("preset_ask=")) {
    // With an interface attached the question goes to the user first; without one there is nobody
    // to ask and the preset is applied directly.
    if (br->hooks.ui_action) {
      br->hooks.ui_action(br, text);
    } else {
      br_preset_apply(br, text + 11);
    }
    return;
  }

  // The rule numbers are not those of load_line: 0 stores the value as it is and 1 makes it a
  // switch, while there 0 is the switch and 1 the plain value.
  struct Cmd {
    const char* key;
    int32_t Browser::*field;
    int rule;  // 0 as is, 1 bool, 2 0..2 else 0, 3 0..3 else 0, 4 0..4 else 0
  };
  static const Cmd kFirst[] = {{"images", &Browser::images, 0}, {"css", &Browser::css, 0},
                               {"css_ext", &Browser::css_ext, 0}};
  // Tried only after the chain has found no match. The command hover sets hover2, and favicons
  // sets favicons2.
  static const Cmd kLater[] = {
      {"ua", &Browser::ua, 0},           {"cache", &Browser::cache, 0},         {"png_own", &Browser::png_own, 0},
      {"hover", &Browser::hover2, 0},    {"bg_grid", &Browser::bg_grid, 1},     {"bg_grad", &Browser::bg_grad, 1},
      {"auto_safe", &Browser::auto_safe, 1}, {"icon_set", &Browser::icon_set, 2}, {"sb_btn", &Browser::sb_btn, 3},
      {"cur_set", &Browser::cur_set, 2}, {"debug", &Browser::debug, 0},       {"update", &Browser::update, 0},
      {"search", &Browser::search, 0},   {"favicons", &Browser::favicons2, 0}, {"round", &Browser::round, 0},
      {"bmbar", &Browser::bmbar, 0},     {"qr", &Browser::qr, 0},               {"bmbtn", &Browser::bmbtn, 0},
      {"tab_prev", &Browser::tab_prev, 1}, {"scroll_sync", &Browser::scroll_sync, 1},
      {"gif_anim", &Browser::gif_anim, 0}, {"blank_tab", &Browser::blank_tab, 1},
      {"screen_oscan", &Browser::screen_oscan, 4}, {"screen_gray", &Browser::screen_gray, 1},
      {"url_sug", &Browser::url_sug, 0},
  };
  auto set_word = [&](const Cmd& c) {
    int x = v;
    switch (c.rule) {
      case 1: x = x ? 1 : 0; break;
      case 2: x = x >= 0 && x <= 2 ? x : 0; break;
      case 3: x = x >= 0 && x <= 3 ? x : 0; break;
      case 4: x = x >= 0 && x <= 4 ? x : 0; break;
      default: break;
    }
    br->*c.field = x;
  };

  // A match in the first table skips the chain below but not the end of the function, so the value
  // is still saved.
  bool done = false;
  for (const Cmd& c : kFirst)
    if (is(c.key)) set_word(c), done = true;
  if (done) {
  } else if (is("prefetch")) {
    br->prefetch = v < 0 || v > 2 ? 1 : v;
  } else if (is("img_max")) {
    // Anything below 1 lifts the limit and 1 to 20 becomes 20: -3 gives 0, 7 gives 20 and 300
    // stays 300.
    br->img_max = v < 1 ? 0 : v <= 20 ? 20 : v;
  } else if (is("latin2")) {
    br->latin2 = v ? 1 : 0;
  } else if (is("page_tt") || is("page_aa")) {
    (is("page_tt") ? br->page_tt : br->page_aa) = v ? 1 : 0;
    if (br->hooks.ui_action) br->hooks.ui_action(br, "page_fonts");
  } else if (is("src_hl")) {
    br->src_hl = v ? 1 : 0;
  } else if (is("theme")) {
    br->theme = v >= 0 && v <= 2 ? v : 0;
    // A theme file takes precedence over the number, so choosing a built-in theme has to clear it.
    br->theme_file[0] = 0;
  } else if ((is("themex") || is("theme_del")) && *val) {
    // The pages encode the id; a longer one cut to the field would name another theme.
    char id[100];
    cmd_text(val, id, sizeof id, false);
    // Checked after decoding, so an encoded slash is seen as well. On AmigaOS '/' and ':' separate
    // the parts of a path, and without them the id can only name an entry directly in the themes
    // drawer.
    if (strlen(id) <= 31 && !strchr(id, '/') && !strchr(id, ':')) {
      char path[300], name[64];
      int dark = 0;
      if (is("theme_del")) {
        if (theme_path("PROGDIR:Themes", id, path)) plat_fdelete(path);
        // Deleting the theme in use falls back to the built-in one, as its name would no longer
        // lead to a file.
        if (strcmp(br->theme_file, id) == 0) br->theme_file[0] = 0;
      } else if (theme_info("PROGDIR:Themes", id, name, sizeof name, &dark)) {
        copy_text(br->theme_file, sizeof br->theme_file, id);
        br->theme_dark = dark;
      }
    }
  } else if ((is("theme_url") || is("theme_get")) && *val) {
    char t[BR_URL];
    cmd_text(val, t, sizeof t, true);
    theme_from_url(br, t);
  } else {
    for (const Cmd& c : kLater)
      if (is(c.key)) set_word(c), done = true;
    if (done) {
      if (is("ua")) apply_ua(br);
    } else if (is("drag")) {
      br->drag2 = v < 0 || v > 1 ? 2 : v;
    } else if (is("win_mem")) {
      br->win_mem = v;
      // Switching the memory off also forgets the stored window, since a width of 0 means there is
      // none.
      if (!v) br->win_w = 0;
    } else if (is("ddg_html")) {
      plug_ddg_html = v ? 1 : 0;
    } else if (is("cookies")) {
      cookie_enable(v);
    } else if (is("cookies_clear")) {
      cookie_clear();
      plat_fdelete("PROGDIR:User/Cookies.txt");
    } else if (is("history")) {
      hist_enable(v);
    } else if ((is("lang") || is("langh")) && *val) {
      char code[16];
      cmd_text(val, code, sizeof code, false);
      if (lang_set(code)) lang_mark_chosen(1);
    } else if (is("history_clear") || is("hist_days")) {
      if (is("hist_days")) {
        // A shorter limit acts at once: older entries are dropped now, not at the next start.
        // Negative values count as 0.
        br->hist_days2 = v < 0 ? 0 : v;
        hist_expire(br->hist_days2);
      } else if (hist_clear()) {
        status(br, "Historia wyczyszczona", nullptr);
      } else {
        status(br, "Historia: nie moge usunac pliku", nullptr);
      }
    } else if (pre("plugin_") && eq && *val) {
      char id[24];
      const size_t n = size_t(eq - (text + 7));
      if (n < 24) {
        snprintf(id, sizeof id, "%.*s", int(n), text + 7);
        if (SiteFeature* f = plug_find(id)) f->on = v ? 1 : 0;
        // Switched on, the lists load with the next page; switched off, the tables go at once.
        if (strcmp(id, "adblock") == 0) {
          if (v) flt_ready = 0;
          else br_filters_reload();
        }
      }
    } else if (is("popt_adblock_get")) {
      // This command and the next have to stand before the general popt_ branch, which would match
      // them too and store them as options called get and unhide.
      if (flt_fetch(br, v)) br_filters_reload();
    } else if (is("popt_adblock_unhide")) {
      if (flt_user_del("PROGDIR:Filters", v)) br_filters_reload();
    } else if (is("jssite_bcclear")) {
      char n[16];
      snprintf(n, sizeof n, "%d", br_js_bc_clear());
      status(br, "Pamiec JS wyczyszczona, usunieto plikow: %s", n);
    } else if (pre("jssite_") && eq && *val) {
      // -1 switches scripts off for the site, 0 removes its entry, and any other jssite_ command
      // gives 1.
      const int mode = pre("jssite_off=") ? -1 : pre("jssite_del=") ? 0 : 1;
      char site[200];
      cmd_text(val, site, sizeof site, true);
      plug_js_site_set(site, mode);
    } else if (pre("popt_") && eq && *val) {
      const char* id = text + 5;
      const char* us = strchr(id, '_');
      // The underscore must lie before the '=', or one inside the value would be taken for the
      // separator: popt_js=a_b is refused. Feature and key may each have up to 23 characters,
      // leaving room for the zero.
      if (us && us < eq && us - id < 24 && eq - us - 1 < 24 && us > id) {
        char feat[24], key[24];
        snprintf(feat, sizeof feat, "%.*s", int(us - id), id);
        snprintf(key, sizeof key, "%.*s", int(eq - us - 1), us + 1);
        plug_opt_set(feat, key, v);
        if (strcmp(feat, "js") == 0 && strcmp(key, "fpu2") == 0 && br->hooks.ui_action)
          br->hooks.ui_action(br, "js_restart");
        const int list = strcmp(feat, "adblock") == 0 ? flt_list_idx(key) : -1;
        if (list >= 0) {
          // An adblock option that names a filter list also acts on the list: on fetches it, off
          // drops it. The tables are then rebuilt, whether or not the fetch worked.
          if (v) flt_fetch(br, list);
          else flt_list_drop(list);
          br_filters_reload();
        }
      }
    } else if (is("update_now")) {
      if (br->hooks.ui_action) br->hooks.ui_action(br, "update_check");
    } else if (is("cache_mb")) {
      br->cache_mb = v <= 0 ? 16 : v;
    } else if (is("cache_clear")) {
      // Gives the cache its directory and size first, so that the clearing works on the cache the
      // settings describe.
      apply_ua(br);
      cache_clear();
    } else if (is("screen")) {
      br->screen = v;
      // A custom screen needs a mode; with none stored yet the user is asked to pick one.
      if (v && !br->screen_id && br->hooks.ui_action) br->hooks.ui_action(br, "screen_pick");
    } else if (is("screen_ask")) {
      br->screen_ask = v;
    } else if (is("screen_pick") || is("ui_font_pick") || is("page_font_pick") || is("dl_dir_pick")) {
      static const char* const kAct[][2] = {{"screen_pick", "screen_pick"}, {"ui_font_pick", "font_pick"},
                                            {"page_font_pick", "page_font_pick"}, {"dl_dir_pick", "dl_dir_pick"}};
      for (const auto& a : kAct)
        if (is(a[0]) && br->hooks.ui_action) br->hooks.ui_action(br, a[1]);
    } else if (is("page_font_def")) {
      br->page_font[0] = 0;
      br->page_font_size = 0;
    } else if (is("dl_dir_def")) {
      snprintf(br->dl.dl_dir, sizeof br->dl.dl_dir, "PROGDIR:Downloads");
    } else if (is("video_player")) {
      char t[160];
      cmd_text(val, t, sizeof t, true);
      trim_right(t);
      copy_text(br->dl.video_player, sizeof br->dl.video_player, t);
    } else if (is("dl_dir")) {
      // A form sends a typed space as '+'.
      char t[200];
      cmd_text(val, t, sizeof t, true);
      trim_right(t);
      // An empty text keeps the old directory, since downloads need one; dl_dir_def is the way
      // back to the default. An empty video_player, by contrast, is stored and clears the field.
      if (*t) copy_text(br->dl.dl_dir, sizeof br->dl.dl_dir, t);
    } else if (is("ui_font")) {
      if (v == 1) {
        snprintf(br->ui_font, sizeof br->ui_font, "topaz.font");
        br->ui_font_size = 8;
      } else if (v >= 2 && v <= 4) {
        snprintf(br->ui_font, sizeof br->ui_font, "Korvane Sans");
        // Choices 2, 3 and 4 give sizes 12, 14 and 16. Any value outside 1 to 4 clears both name
        // and size.
        br->ui_font_size = 12 + 2 * (v - 2);
      } else {
        br->ui_font[0] = 0;
        br->ui_font_size = 0;
      }
    }
  }
  // Reached by every command that did not return above, even an unknown one. This is where a new
  // cache size or cache switch takes effect and where the changes get into the file, so a new
  // branch should not return early without doing both.
  apply_ua(br);
  br_prefs_save(br);
}
