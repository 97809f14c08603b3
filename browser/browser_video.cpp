// In-page video: the "about:video?" links the video feature puts on pages, the player page a "video://" address
// opens in a tab, and the step the main loop runs to advance the current tab's player.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/zone.h"
#include "browser/browser.h"
#include "engine/css.h"
#include "engine/html.h"
#include "features/plugin.h"
#include "image/img.h"
#include "net/download.h"
#include "video/video.h"

namespace {

bool starts(const char* s, const char* prefix) { return strncmp(s, prefix, strlen(prefix)) == 0; }

// The value of name ("a=") in a query, up to "&", into out; 0 when the query has none.
int param(const char* query, const char* name, char* out, size_t size) {
  const size_t n = strlen(name);
  for (const char* p = query; p && *p;) {
    if (strncmp(p, name, n) == 0) {
      const size_t len = strcspn(p + n, "&");
      // A value that does not fit is refused, not cut, and the caller sees the same 0 as for a
      // missing name.
      if (len >= size) return 0;
      memcpy(out, p + n, len);
      out[len] = 0;
      return 1;
    }
    // Names match only at the start of a pair: in "ua=1&a=play" the "a=" inside "ua=" is passed
    // over and the one after "&" is found.
    p = strchr(p, '&');
    if (p) p++;
  }
  return 0;
}

// The page a play or download link was clicked on, as its Referer: none for an error page or an empty tab.
const char* page_of(const Tab* tab) { return tab && tab->doc && !tab->error_page ? tab->url : ""; }

// The arguments come in this order: title word, file name, width, height, pause label, bottom
// line. The picture's address must stay "about:vframe", because br_video_step finds its image by
// that text.
constexpr const char kPlayerPage[] =
    "<html><head><title>%s - %s</title></head><body bgcolor=#101010 text=#E0E0E0 link=#8EC5FF><center><img "
    "src=\"about:vframe\" width=%d height=%d alt=\"\"><br><br><a href=\"korvane-video:back60\">&lt;&lt; 1 min</a> "
    "&nbsp; <a href=\"korvane-video:back\">&lt; 10 s</a> &nbsp; <a href=\"korvane-video:pause\">%s</a> &nbsp; <a "
    "href=\"korvane-video:fwd\">10 s &gt;</a> &nbsp; <a href=\"korvane-video:fwd60\">1 min &gt;&gt;</a><br><br><font "
    "color=#909090><small>%s</small></font></center></body></html>";

void esc_to(char* out, size_t size, const char* text) {
  StrBuf sb{out, 0, size};
  out[0] = 0;
  sb_esc(&sb, text);
}

}  // namespace

// Returns 0 when the query has no usable "u=" or the feature is off, 1 when a player tab was
// opened, and 2 when the page stays and the status line tells the outcome.
int video_go(Browser* br, Tab* tab, const char* query) {
  char action[8] = "dl", qs[16] = "", list[1025];
  char raw[BR_URL];
  if (!param(query, "u=", raw, sizeof raw) || !plug_on("video")) return 0;
  pct_decode(raw);
  // Measured after decoding, since each "%XX" shrinks to one byte: the limit of 1024 bytes is on
  // the decoded list.
  if (strlen(raw) >= sizeof list) return 0;
  snprintf(list, sizeof list, "%s", raw);
  char a[BR_URL];
  // Only the first four characters count, just enough for "play"; other values, or none, lead to
  // the download below.
  if (param(query, "a=", a, sizeof a)) snprintf(action, sizeof action, "%.4s", a);
  int height = param(query, "q=", qs, sizeof qs) ? atoi(qs) : 0;
  // "q=720" asks for 720; a missing, non-numeric, zero or negative height becomes 240.
  if (height < 1) height = 240;

  status(br, "Wideo: szukam pliku MP4...", nullptr);
  char file[BR_URL], err[200] = "";
  int quality = 0;
  Zone* zone = zone_create("video", 0);
  int ok = 0;
  if (!zone) snprintf(err, sizeof err, "%s", TR("Za malo pamieci"));
  else ok = vid_pick(zone, list, height, file, sizeof file, &quality, err, sizeof err);
  zone_destroy(zone);
  if (!ok) {
    status(br, "%s", err);
    return 2;
  }
  const char* referer = page_of(tab);
  if (strcmp(action, "play") == 0) {
    char v[BR_URL];
    // An address cut to fit would name another file, so one that does not fit with its prefix is
    // refused.
    if (snprintf(v, sizeof v, "video://%s", file) >= int(sizeof v)) {
      status(br, "Wideo: za dlugi adres pliku", nullptr);
      return 2;
    }
    // Stored before the tab opens, because video_tab is given only the address and reads the
    // Referer from here.
    snprintf(br->video_referrer, sizeof br->video_referrer, "%s", referer);
    br_new_tab(br, v);
    return 1;
  }
  Download* d = dl_fetch(&br->dl, file, referer[0] ? referer : nullptr);
  // State 2 counts as a failed start, and the download's own message, when it has one, is shown
  // instead of the address.
  if (d && d->state != 2) {
    char t[256];
    snprintf(t, sizeof t, TR("Wideo %dp: pobieranie %s"), quality, d->name);
    status(br, "%s", t);
  } else {
    status(br, "Wideo: nie moge zaczac pobierania %s", d && d->message[0] ? d->message : file);
  }
  return 2;
}

int video_tab(Browser* br, Tab* tab, const char* url) {
  const int quality = plug_opt("video", "quality"), picture = plug_opt("video", "picture"),
            sound = plug_opt("video", "sound");
  // Quality 1 wins over picture 2. The widths come out as 853 for 480, 640 for 360 and 426 for
  // 240, with the fraction dropped.
  const int h = quality == 1 ? 480 : picture == 2 ? 240 : 360;
  const int w = h * 16 / 9;
  const int drop = picture > 0;
  const int rate = sound == 1 ? 11025 : sound == 2 ? 22050 : 0;

  char path[300];
  // The tab's id is in the name, so players in two tabs do not share a file.
  snprintf(path, sizeof path, "%s/video%d.mp4", br->cache_dir, tab->id);
  if (!plat_exists(br->cache_dir)) plat_mkdir(br->cache_dir);
  status(br, "Wideo: laczenie...", nullptr);

  const char* rest = url + 8;
  VideoPlayer* player = nullptr;
  char err[200] = "";
  char name[201];
  if (starts(rest, "yt:")) {
    status(br, "YouTube: pobieranie adresu filmu...", nullptr);
    char* vurl = static_cast<char*>(malloc(2048));
    char* aurl = static_cast<char*>(malloc(2048));
    Zone* zone = zone_create("ytapi", 0);
    if (!vurl || !aurl || !zone) {
      snprintf(err, sizeof err, "%s", TR("Za malo pamieci"));
    } else {
      // The second round runs only if the first gave no player, whether finding the addresses or
      // opening them failed.
      for (int attempt = 0; attempt < 2 && !player; attempt++) {
        if (vid_youtube_c(zone, rest + 3, quality == 1 ? 480 : 240, attempt, vurl, 2048, aurl, 2048, err,
                          sizeof err))
          player = vp_open2(vurl, aurl, path, nullptr, w, h, drop, rate, err, sizeof err);
      }
    }
    free(vurl);
    free(aurl);
    zone_destroy(zone);
    snprintf(name, sizeof name, "YouTube");
  } else {
    player = vp_open(rest, path, br->video_referrer[0] ? br->video_referrer : nullptr, w, h, drop, rate, err,
                     sizeof err);
    const char* slash = strrchr(rest, '/');
    if (slash) snprintf(name, sizeof name, "%.*s", int(strcspn(slash + 1, "?")), slash + 1);
    else snprintf(name, sizeof name, "MP4");
  }
  // Cleared on both paths, so that a film opened later without a link does not send this page as
  // its Referer.
  br->video_referrer[0] = 0;

  // The file name comes from the address and the error from the network: both escaped.
  char ename[1300], eline[1300];
  esc_to(ename, sizeof ename, name);
  esc_to(eline, sizeof eline, player ? TR("Czas i pobieranie: pasek stanu na dole okna") : err);
  char* html = static_cast<char*>(malloc(4096));
  Zone* zone = html ? br_page_zone(br, tab) : nullptr;
  Document* doc = nullptr;
  if (zone) {
    snprintf(html, 4096, kPlayerPage, TR("Wideo"), ename, w, h, TR("Pauza / dalej"), eline);
    doc = parse_html(br, zone, html, strlen(html), "utf-8", url, 0);
  }
  free(html);
  // The tab's old document is still in place here, so a failure only has to give up the new zone
  // and the player.
  if (!doc) {
    zone_destroy(zone);
    vp_close(player);
    return 0;
  }
  // The old images are released while their document still exists; destroying the page zone first
  // would leave tab->doc pointing at freed memory.
  doc_release_images(tab->doc);
  zone_destroy(tab->page_zone);
  css_sheet_reuse();
  tab->page_zone = zone;
  tab->doc = doc;
  memset(&tab->layout, 0, sizeof tab->layout);
  tab->sleeping = 0;
  tab->images_done = 0;
  tab->images_stopped = 0;
  tab->images_total = int32_t(doc->n_images);
  snprintf(tab->url, sizeof tab->url, "%s", url);
  snprintf(tab->title, sizeof tab->title, "%.20s %.100s", TR("Wideo"), name);
  tab->scroll_y = 0;
  tab->scroll_x = 0;
  tab->scroll_hint = 0;
  tab->error_page = 0;
  // May be null: the page is then shown with the error text and br_video_step finds no film to
  // run. The old pointer is overwritten, so an earlier player has to be closed before this.
  tab->video = player;
  if (!player) status(br, "%s", err);
  br_relayout(br, tab);
  return 1;
}

int br_video_step(Browser* br) {
  Tab* tab = br_cur(br);
  // Without a film there is nothing to wait for, hence the long interval in place of the player's
  // own.
  if (!tab || !tab->video) return 100000;
  VideoPlayer* p = tab->video;
  // Up to four steps are made in one call to catch up when the next frame is already due; the
  // bound lets the main loop get back to its other work.
  for (int i = 0; i < 4; i++) {
    if (!vp_step(p)) break;
    PageImage* frame = nullptr;
    for (PageImage* im = tab->doc ? tab->doc->images : nullptr; im; im = im->next)
      if (im->url && strcmp(im->url, "about:vframe") == 0) {
        frame = im;
        break;
      }
    int fw = 0, fh = 0;
    const uint8_t* rgb = vp_rgb(p, &fw, &fh);
    if (rgb && frame && br->hooks.video_frame) br->hooks.video_frame(br, tab, frame, rgb, fw, fh);
    if (vp_next_ms(p) >= 1) break;
  }
  if (vp_status_changed(p)) status(br, "%s", vp_status(p));
  return vp_next_ms(p);
}

void br_video_close(Tab* tab) {
  if (!tab || !tab->video) return;
  vp_close(tab->video);
  // With the pointer cleared a second close does nothing and br_video_step skips the tab.
  tab->video = nullptr;
}
