// The video player's downloads and header: opening, the network pump (plain GETs, or 1 MB ranges for the
// service's streams), the walk to the moov box (with one ranged fetch of the tail when it follows the media
// data), movie fragments as they arrive, and the status text rule. The playing itself is vplay.cpp.
#include "video/video.h"

#include <cstdlib>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "net/http.h"
#include "video/vplay.h"

#include <kvhost/stdio.h>

const char* vid_web_host = "www.youtube.com";
const char* vid_media_host = "googlevideo.com";
const char* vid_ua_ios = "com.google.ios.youtube/20.10.4 (iPhone16,2; U; CPU iOS 18_3_2 like Mac OS X;)";
const char* vid_ua_android_vr =
    "com.google.android.apps.youtube.vr.oculus/1.62.27 (Linux; U; Android 12L; eureka-user Build/SQ3A.220605.009.A1) "
    "gzip";

namespace {

constexpr int kReadBuf = 32768;
constexpr int64_t kTailMax = 8388608;
constexpr int64_t kMoofMax = 4194304;
constexpr int64_t kUnknownSize = 2147483647;

inline uint32_t be32(const uint8_t* b) {
  return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

// A host that is the service's media host or one of its subdomains.
bool host_is(const char* host, const char* name) {
  if (!name || !*name) return false;
  const size_t h = strlen(host), n = strlen(name);
  if (h == n) return strcasecmp(host, name) == 0;
  return h > n && host[h - n - 1] == '.' && strcasecmp(host + h - n, name) == 0;
}

bool media_host(const char* url) {
  UrlParts u;
  return url_parse(url, &u) && host_is(u.host, vid_media_host);
}

// A stream URL of the video service: on its media hosts, or its web host's videoplayback path.
bool service_stream(const char* url) {
  UrlParts u;
  if (!url_parse(url, &u)) return false;
  if (host_is(u.host, vid_media_host)) return true;
  char web[160];
  snprintf(web, sizeof web, "%s", vid_web_host ? vid_web_host : "");
  char* colon = strchr(web, ':');
  if (colon) *colon = 0;
  return web[0] && strcasecmp(u.host, web) == 0 && strncmp(u.path, "/videoplayback", 14) == 0;
}

// One range of url (len < 0: to the end) with the Range line as the only extra header, and the User-Agent of
// the service's client that the URL names.
HttpRequest* range_open(Zone* zone, const char* url, int64_t start, int64_t len, HttpInfo* info) {
  char line[96];
  if (len < 0)
    snprintf(line, sizeof line, "Range: bytes=%lld-", (long long)start);
  else
    snprintf(line, sizeof line, "Range: bytes=%lld-%lld", (long long)start, (long long)(start + len - 1));
  const char* old_x = http_xhdr;
  const char* old_ua = http_user_agent;
  http_xhdr = line;
  if (media_host(url)) {
    if (strstr(url, "c=IOS")) http_user_agent = vid_ua_ios;
    else if (strstr(url, "c=ANDROID_VR")) http_user_agent = vid_ua_android_vr;
  }
  HttpRequest* r = http_open(zone, url, info);
  http_xhdr = old_x;
  http_user_agent = old_ua;
  return r;
}

// The opening request of a stream; null with the reason in err.
HttpRequest* open_stream(VideoPlayer* p, const char* url, const char* referer_line, HttpInfo* info, char* err,
                         size_t errsize) {
  HttpRequest* r;
  if (p->range) {
    r = range_open(p->zone, url, 0, p->range, info);
  } else {
    const char* old = http_xhdr;
    if (referer_line[0]) http_xhdr = referer_line;
    r = http_open(p->zone, url, info);
    http_xhdr = old;
  }
  if (r && info->status >= 400) {
    snprintf(err, errsize, TR("Wideo: serwer odpowiada HTTP %d"), info->status);
    http_close(r);
    return nullptr;
  }
  if (!r) snprintf(err, errsize, "%s", info->error[0] ? info->error : TR("Wideo: brak polaczenia"));
  return r;
}

int64_t stream_total(const VideoPlayer* p, const char* url, const HttpInfo& info) {
  if (p->range) return url_clen(url);
  return info.content_length > 0 ? info.content_length : -1;
}

bool write_end(FILE* f, const void* buf, int64_t n) {
  if (fseeko(f, 0, SEEK_END) != 0) return false;
  return int64_t(fwrite(buf, 1, size_t(n), f)) == n;
}

// The video download ends as failed; the first reason stays.
void video_fail(VideoPlayer* p, const char* text) {
  if (!p->error[0]) snprintf(p->error, sizeof p->error, "%.99s", text);
  p->failed = p->finished = 1;
}

const char* cut_text(HttpRequest* r) {
  const char* t = http_fail_text(r);
  return t && *t ? t : TR("Polaczenie przerwane");
}

// The end of a response body of the video download: the next range, the end of the download, or a failure.
void video_body_end(VideoPlayer* p) {
  if (!http_complete(p->req)) {
    video_fail(p, cut_text(p->req));
    return;
  }
  if (p->range && p->range_got == p->range && (p->total < 0 || p->got < p->total)) {
    http_close(p->req);
    HttpInfo info;
    p->req = range_open(p->zone, p->url, p->got, p->range, &info);
    p->range_got = 0;
    if (!p->req) {
      video_fail(p, info.error[0] ? info.error : TR("Wideo: brak polaczenia"));
    } else if (info.status != 206) {
      char t[100];
      snprintf(t, sizeof t, TR("Wideo: serwer odpowiada HTTP %d"), info.status);
      video_fail(p, t);
    }
    return;
  }
  if (p->total >= 0 && p->got < p->total) {
    video_fail(p, cut_text(p->req));
    return;
  }
  p->finished = 1;
}

void pump_video(VideoPlayer* p) {
  const int64_t t0 = plat_mono_ms();
  int64_t taken = 0;
  while (p->req && !p->finished && http_ready(p->req) && taken < 131072 && plat_mono_ms() - t0 <= 39) {
    const int n = http_read(p->req, p->rbuf, kReadBuf);
    if (n < 0) {
      video_fail(p, cut_text(p->req));
      break;
    }
    if (n == 0) {
      video_body_end(p);
      continue;
    }
    if (!write_end(p->file, p->rbuf, n)) {
      video_fail(p, TR("Wideo: brak miejsca na dysku?"));
      break;
    }
    p->got += n;
    p->range_got += n;
    taken += n;
  }
  if (p->finished && p->req) {
    http_close(p->req);
    p->req = nullptr;
    fflush(p->file);
  }
}

void audio_finish(VideoPlayer* p) {
  p->afinished = 1;
  if (p->areq) http_close(p->areq);
  p->areq = nullptr;
  if (p->afile) fflush(p->afile);
}

void pump_audio(VideoPlayer* p) {
  const int64_t t0 = plat_mono_ms();
  int64_t taken = 0;
  while (p->areq && !p->afinished && http_ready(p->areq) && taken < 65536 && plat_mono_ms() - t0 <= 19) {
    const int n = http_read(p->areq, p->rbuf, kReadBuf);
    if (n < 0) {
      audio_finish(p);
      break;
    }
    if (n == 0) {
      if (http_complete(p->areq) && p->range && p->arange_got == p->range && (p->atotal < 0 || p->agot < p->atotal)) {
        http_close(p->areq);
        HttpInfo info;
        p->areq = range_open(p->zone, p->aurl, p->agot, p->range, &info);
        p->arange_got = 0;
        if (!p->areq || info.status != 206) audio_finish(p);
      } else {
        audio_finish(p);
      }
      continue;
    }
    if (!write_end(p->afile, p->rbuf, n)) {
      audio_finish(p);
      break;
    }
    p->agot += n;
    p->arange_got += n;
    taken += n;
  }
}

void header_fail(VideoPlayer* p, const char* text) {
  if (text && !p->error[0]) snprintf(p->error, sizeof p->error, "%s", text);
  mp4_free(p->tracks);
  p->header_failed = 1;
}

// Takes the header from a buffer holding the moov box (the caller frees it).
bool moov_parse(VideoPlayer* p, const uint8_t* buf, int64_t len) {
  Mp4Track* t = p->tracks;
  if (!mp4_parse_ext(buf, len, p->total >= 0 ? p->total : kUnknownSize, t) || !t[0].present) {
    header_fail(p, TR("Wideo: nieznany format pliku"));
    return false;
  }
  if (strcmp(t[0].entry, "avc1") != 0 && strcmp(t[0].entry, "avc3") != 0) {
    char e[100];
    snprintf(e, sizeof e, TR("Wideo: kodek %s nieobslugiwany (tylko H.264)"), t[0].entry);
    header_fail(p, e);
    return false;
  }
  p->avcc = static_cast<uint8_t*>(malloc(size_t(t[0].config_len > 0 ? t[0].config_len : 1)));
  if (!p->avcc) {
    header_fail(p, TR("Za malo pamieci"));
    return false;
  }
  if (t[0].config_len > 0) memcpy(p->avcc, t[0].config, size_t(t[0].config_len));
  p->avcc_len = int32_t(t[0].config_len);
  if (p->snd_want && t[1].present && t[1].config && t[1].config_len > 0 && strcmp(t[1].entry, "mp4a") == 0) {
    p->asc = static_cast<uint8_t*>(malloc(size_t(t[1].config_len)));
    if (p->asc) {
      memcpy(p->asc, t[1].config, size_t(t[1].config_len));
      p->asc_len = int32_t(t[1].config_len);
    }
  }
  // The configurations borrowed the buffer, which goes now.
  t[0].config = t[1].config = nullptr;
  p->dec = h264_open(p->avcc, p->avcc_len);
  if (!p->dec) {
    header_fail(p, TR("Wideo: bledna konfiguracja H.264"));
    return false;
  }
  p->fragmented = t[0].fragmented;
  if (t[0].count > 0) {
    int64_t m = t[0].samples[0].cts;
    for (int64_t i = 1; i < t[0].count; i++)
      if (t[0].samples[i].cts < m) m = t[0].samples[i].cts;
    p->first_cts = m;
    p->first_cts_known = 1;
  }
  p->duration = t[0].timescale > 0 ? t[0].duration * 1000 / t[0].timescale : 0;
  if (p->fragmented && p->moov_size) p->scan = p->moov_off + p->moov_size;
  p->header = 1;
  return true;
}

// One ranged GET of the file's tail behind the media data, for a moov written last.
bool moov_tail(VideoPlayer* p, int64_t mdat_end) {
  if (p->total < 0) return false;
  const int64_t tail = p->total - mdat_end;
  if (tail < 16 || tail > kTailMax) return false;
  p->tail_tried = 1;
  vp_status_set(p, TR("Wideo: naglowek na koncu pliku - pobieranie konca..."), 1);
  Zone* z = zone_create("vtail", 0);
  if (!z) return false;
  char x[1200];
  snprintf(x, sizeof x, "%s%sRange: bytes=%lld-%lld", p->referer, p->referer[0] ? "\n" : "", (long long)mdat_end,
           (long long)(p->total - 1));
  const char* old = http_xhdr;
  http_xhdr = x;
  HttpInfo info;
  HttpRequest* r = http_open(z, p->url, &info);
  http_xhdr = old;
  bool ok = false;
  if (r && info.status == 206) {
    FetchResult fr;
    if (http_read_all(z, r, &fr, uint64_t(tail + 64), nullptr, nullptr) && fr.body) {
      const uint8_t* b = reinterpret_cast<const uint8_t*>(fr.body);
      const int64_t n = int64_t(fr.length);
      int64_t at = 0;
      while (at + 8 <= n) {
        const int64_t size = be32(b + at);
        if (size < 8 || size > n - at) break;
        if (memcmp(b + at + 4, "moov", 4) == 0) {
          uint8_t* copy = static_cast<uint8_t*>(malloc(size_t(size)));
          if (copy) {
            memcpy(copy, b + at, size_t(size));
            ok = moov_parse(p, copy, size);
            free(copy);
            if (!ok) {
              // A header that cannot be used is no reason to give up the file: it may be found whole later.
              p->header_failed = 0;
              p->error[0] = 0;
              free(p->avcc);
              p->avcc = nullptr;
              free(p->asc);
              p->asc = nullptr;
              p->asc_len = 0;
            }
          }
          break;
        }
        at += size;
      }
    }
  }
  if (r) http_close(r);
  zone_destroy(z);
  return ok;
}

// Reads the box header at off of a file downloaded up to got: 1 with its size and type, 0 when it is not all
// there yet, -1 when the size cannot be walked (below 8, or beyond 32 bits of 64).
int box_at(VideoPlayer* p, int audio, int64_t off, int64_t got, int64_t* size, char type[5]) {
  uint8_t h[16];
  if (off + 8 > got || !vp_read_at(p, audio, off, h, 8)) return 0;
  int64_t s = be32(h);
  memcpy(type, h + 4, 4);
  type[4] = 0;
  if (s == 1) {
    if (off + 16 > got || !vp_read_at(p, audio, off + 8, h + 8, 8)) return 0;
    if (be32(h + 8) != 0) return -1;
    s = be32(h + 12);
  }
  if (s < 8) return -1;
  *size = s;
  return 1;
}

void find_moov(VideoPlayer* p) {
  while (!p->header && !p->header_failed && !p->moov_size) {
    int64_t size;
    char type[5];
    const int k = box_at(p, 0, p->scan, p->got, &size, type);
    if (k == 0) break;
    if (k < 0) {
      p->header_failed = 1;
      return;
    }
    if (strcmp(type, "moov") == 0) {
      p->moov_off = p->scan;
      p->moov_size = size;
      break;
    }
    const int64_t end = p->scan + size;
    if (strcmp(type, "mdat") == 0 && end > p->got && p->total >= 0 && end < p->total && !p->tail_tried &&
        moov_tail(p, end))
      return;
    p->scan = end;
  }
  if (p->header || p->header_failed || !p->moov_size || p->moov_off + p->moov_size > p->got) return;
  if (p->moov_size > kVpMaxMoov) {
    header_fail(p, TR("Za malo pamieci"));
    return;
  }
  uint8_t* buf = static_cast<uint8_t*>(malloc(size_t(p->moov_size)));
  if (!buf) {
    header_fail(p, TR("Za malo pamieci"));
    return;
  }
  if (!vp_read_at(p, 0, p->moov_off, buf, p->moov_size))
    header_fail(p, TR("Wideo: nieznany format pliku"));
  else
    moov_parse(p, buf, p->moov_size);
  free(buf);
}

void header_status(VideoPlayer* p) {
  char t[128];
  // Once the whole file is here without a usable header, none can come.
  if (!p->header && !p->header_failed && p->finished) p->header_failed = 1;
  if ((p->header_failed && (p->error[0] || p->finished)) || p->failed) {
    if (!p->error[0] && p->header_failed) snprintf(p->error, sizeof p->error, "%s", TR("Wideo: plik bez naglowka MP4"));
    if (p->error[0]) vp_status_set(p, p->error, 1);
    p->ended = 1;
    // Nothing more of this file is of use.
    if (p->req) http_close(p->req);
    p->req = nullptr;
    p->finished = 1;
    if (p->areq) audio_finish(p);
    return;
  }
  if (p->header_failed) {
    snprintf(t, sizeof t, TR("Wideo: pobieranie calego pliku (%ld%%) - naglowek na koncu"),
             long(p->total > 0 ? p->got * 100 / p->total : 0));
  } else {
    snprintf(t, sizeof t, TR("Wideo: buforowanie %ld KB..."), long(p->got / 1024));
  }
  vp_status_set(p, t, 0);
}

void frag_scan(VideoPlayer* p, int audio) {
  int64_t& scan = audio ? p->ascan : p->scan;
  const int64_t got = audio ? p->agot : p->got;
  for (int i = 0; i < 64; i++) {
    int64_t size;
    char type[5];
    const int k = box_at(p, audio, scan, got, &size, type);
    if (k == 0) return;
    if (k < 0) {
      scan = got;
      return;
    }
    const bool whole = scan + size <= got;
    if (audio && !p->aheader && strcmp(type, "moov") == 0) {
      if (!whole) return;
      uint8_t* buf = size <= kVpMaxMoov ? static_cast<uint8_t*>(malloc(size_t(size))) : nullptr;
      Mp4Track t[2];
      if (buf && vp_read_at(p, 1, scan, buf, size) && mp4_parse_ext(buf, size, kUnknownSize, t)) {
        if (t[1].present && t[1].fragmented) {
          free(p->asc);
          p->asc = nullptr;
          p->asc_len = 0;
          if (p->snd_want && t[1].config && t[1].config_len > 0 && strcmp(t[1].entry, "mp4a") == 0) {
            p->asc = static_cast<uint8_t*>(malloc(size_t(t[1].config_len)));
            if (p->asc) {
              memcpy(p->asc, t[1].config, size_t(t[1].config_len));
              p->asc_len = int32_t(t[1].config_len);
            }
          }
          free(p->tracks[1].samples);
          p->tracks[1] = t[1];
          p->tracks[1].config = nullptr;
          t[1].samples = nullptr;
          t[1].present = 0;
        }
        mp4_free(t);
      }
      free(buf);
      p->aheader = 1;
    } else if (!audio && strcmp(type, "sidx") == 0 && size < 65536) {
      if (!whole) return;
      uint8_t* buf = static_cast<uint8_t*>(malloc(size_t(size)));
      if (buf && vp_read_at(p, 0, scan, buf, size)) {
        const int64_t ts = p->tracks[0].timescale;
        const int64_t d = mp4_sidx_dur(buf, size, ts);
        if (d > 0 && ts > 0) p->duration = d * 1000 / ts;
      }
      free(buf);
    } else if (strcmp(type, "moof") == 0 && (audio ? p->tracks[1].fragmented : p->fragmented)) {
      if (!whole) return;
      uint8_t* buf = size <= kMoofMax ? static_cast<uint8_t*>(malloc(size_t(size))) : nullptr;
      if (!buf) {
        scan = got;
        return;
      }
      if (vp_read_at(p, audio, scan, buf, size)) {
        if (audio) {
          mp4_moof(buf, size, scan, &p->tracks[1]);
        } else {
          Mp4Track* v = &p->tracks[0];
          mp4_moof(buf, size, scan, v);
          // A fragmented file with both tracks carries the sound in the same fragments.
          if (!p->separate_audio && p->tracks[1].present) mp4_moof(buf, size, scan, &p->tracks[1]);
          if (!p->first_cts_known && v->count > 0) {
            int64_t m = v->samples[0].cts;
            for (int64_t j = 1; j < v->count && j < 32; j++)
              if (v->samples[j].cts < m) m = v->samples[j].cts;
            p->first_cts = m;
            p->first_cts_known = 1;
          }
        }
      }
      free(buf);
    }
    scan += size;
  }
}

}  // namespace

void vp_status_set(VideoPlayer* p, const char* text, int forced) {
  if (!p || !text || strcmp(p->status, text) == 0) return;
  const int64_t now = plat_mono_ms();
  if (!forced && now - p->status_at < 900) return;
  snprintf(p->status, sizeof p->status, "%s", text);
  p->status_changed = 1;
  p->status_at = now;
}

int vp_read_at(VideoPlayer* p, int audio, int64_t off, void* buf, int64_t len) {
  FILE* f = audio ? p->afile : p->file;
  if (!f || off < 0 || len < 0) return 0;
  if (fseeko(f, off, SEEK_SET) != 0) return 0;
  return int64_t(fread(buf, 1, size_t(len), f)) == len;
}

int vp_frag_more(VideoPlayer* p) { return p->fragmented && (!p->finished || p->scan < p->got); }

int64_t url_clen(const char* url) {
  if (!url) return -1;
  const char* keys[] = {"clen=", "/clen/"};
  for (const char* k : keys) {
    const char* c = strstr(url, k);
    if (!c) continue;
    c += strlen(k);
    if (*c < '0' || *c > '9') continue;
    int64_t v = 0;
    while (*c >= '0' && *c <= '9' && v < (int64_t(1) << 50)) v = v * 10 + (*c++ - '0');
    return v;
  }
  return -1;
}

VideoPlayer* vp_open2(const char* video_url, const char* audio_url, const char* temp_path, const char* referer,
                      int max_w, int max_h, int drop_nonref, int sound_rate, char* err, size_t errsize) {
  char dummy[4];
  if (!err || !errsize) err = dummy, errsize = sizeof dummy;
  err[0] = 0;
  VideoPlayer* p = static_cast<VideoPlayer*>(calloc(1, sizeof(VideoPlayer)));
  if (!p) {
    snprintf(err, errsize, "%s", TR("Za malo pamieci"));
    return nullptr;
  }
  p->fw = max_w < 64 ? 426 : max_w > kVpMaxW ? kVpMaxW : max_w;
  p->fh = max_h < 48 ? 240 : max_h > 720 ? 720 : max_h;
  p->snd_want = sound_rate == 22050 || sound_rate == 11025 ? sound_rate : 0;
  p->drop_nonref = drop_nonref ? 1 : 0;
  p->total = p->atotal = -1;
  p->seek_target = -1;
  p->agc_gain = 256;
  snprintf(p->path, sizeof p->path, "%s", temp_path ? temp_path : "");
  p->zone = zone_create("video", 0);
  p->rbuf = static_cast<uint8_t*>(malloc(kReadBuf));
  p->rgb = static_cast<uint8_t*>(calloc(size_t(p->fw) * size_t(p->fh), 3));
  p->file = p->path[0] ? fopen(p->path, "w+b") : nullptr;
  if (!p->zone || !p->rbuf || !p->rgb || !p->file) {
    snprintf(err, errsize, "%s", TR("Wideo: nie moge utworzyc pliku tymczasowego"));
    vp_close(p);
    return nullptr;
  }
  if (referer && (strncmp(referer, "http://", 7) == 0 || strncmp(referer, "https://", 8) == 0))
    snprintf(p->referer, sizeof p->referer, "Referer: %s", referer);
  const char* url = video_url ? video_url : "";
  if (service_stream(url)) p->range = kVpChunk;
  HttpInfo info;
  p->req = open_stream(p, url, p->referer, &info, err, errsize);
  if (!p->req) {
    vp_close(p);
    return nullptr;
  }
  p->total = stream_total(p, url, info);
  snprintf(p->url, sizeof p->url, "%s", url);

  if (audio_url && *audio_url) {
    snprintf(p->apath, sizeof p->apath, "%s.a", p->path);
    p->afile = fopen(p->apath, "w+b");
    HttpInfo ai;
    char aerr[128];
    if (p->afile) p->areq = open_stream(p, audio_url, p->referer, &ai, aerr, sizeof aerr);
    if (p->areq) {
      p->separate_audio = 1;
      p->atotal = stream_total(p, audio_url, ai);
      snprintf(p->aurl, sizeof p->aurl, "%s", audio_url);
    } else {
      if (p->afile) fclose(p->afile);
      p->afile = nullptr;
      remove(p->apath);
      p->apath[0] = 0;
      p->afinished = 1;
    }
  } else {
    p->afinished = 1;
  }
  vp_status_set(p, TR("Wideo: laczenie..."), 1);
  return p;
}

VideoPlayer* vp_open(const char* video_url, const char* temp_path, const char* referer, int max_w, int max_h,
                     int drop_nonref, int sound_rate, char* err, size_t errsize) {
  return vp_open2(video_url, nullptr, temp_path, referer, max_w, max_h, drop_nonref, sound_rate, err, errsize);
}

void vp_close(VideoPlayer* p) {
  if (!p) return;
  vplay_snd_halt(p);
  if (p->snd_opened) plat_snd_close();
  if (p->req) http_close(p->req);
  if (p->areq) http_close(p->areq);
  zone_destroy(p->zone);
  if (p->dec) h264_close(p->dec);
  if (p->aac) aac_close(p->aac);
  if (p->file) fclose(p->file);
  if (p->afile) fclose(p->afile);
  if (p->file && p->path[0]) remove(p->path);
  if (p->apath[0]) remove(p->apath);
  mp4_free(p->tracks);
  free(p->avcc);
  free(p->asc);
  free(p->sbuf);
  free(p->chunk);
  free(p->rgb);
  free(p->rbuf);
  free(p);
}

int vp_step(VideoPlayer* p) {
  if (!p) return 0;
  pump_video(p);
  if (p->areq) pump_audio(p);
  if (!p->header) {
    if (p->ended) return 0;
    if (!p->header_failed) find_moov(p);
    if (!p->header) {
      header_status(p);
      return 0;
    }
  }
  if (p->fragmented) frag_scan(p, 0);
  if (p->separate_audio) frag_scan(p, 1);
  return vplay_step(p);
}

const uint8_t* vp_rgb(VideoPlayer* p, int* w, int* h) {
  if (!p) {
    if (w) *w = 0;
    if (h) *h = 0;
    return nullptr;
  }
  if (w) *w = p->fw;
  if (h) *h = p->fh;
  return p->rgb;
}

const char* vp_status(VideoPlayer* p) { return p ? p->status : ""; }

int vp_status_changed(VideoPlayer* p) {
  if (!p || !p->status_changed) return 0;
  p->status_changed = 0;
  return 1;
}

int vp_paused(VideoPlayer* p) { return p ? p->paused : 0; }

int vp_active(VideoPlayer* p) {
  if (!p) return 0;
  if (!p->finished || !p->afinished) return 1;
  if (p->ended) return 0;
  return !p->paused;
}

// ---- Finding films --------------------------------------------------------------------------------------

namespace {

// The first occurrence of needle in the bytes, found by the rarest of its usual letters.
const char* mem_find(const char* hay, size_t len, const char* needle) {
  const size_t n = strlen(needle);
  if (!n || n > len) return nullptr;
  size_t k = strcspn(needle, "Uq");
  if (k >= n) k = 0;
  const char* p = hay + k;
  const char* end = hay + len - (n - k);
  while (p <= end) {
    const char* hit = static_cast<const char*>(memchr(p, needle[k], size_t(end - p) + 1));
    if (!hit) return nullptr;
    if (memcmp(hit - k, needle, n) == 0) return hit - k;
    p = hit + 1;
  }
  return nullptr;
}

int hexv(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A JSON string value from p (just past its opening quote) up to its closing quote, escapes undone: \uXXXX
// below 128 as that character, above as "?"; any other escaped character as itself.
size_t junesc(const char* p, const char* end, char* out, size_t size) {
  size_t o = 0;
  if (!size) return 0;
  while (p < end && *p != '"' && o + 1 < size) {
    char c = *p++;
    if (c == '\\' && p < end) {
      c = *p++;
      if (c == 'u' && end - p >= 4 && hexv(p[0]) >= 0 && hexv(p[1]) >= 0 && hexv(p[2]) >= 0 && hexv(p[3]) >= 0) {
        const int v = hexv(p[0]) << 12 | hexv(p[1]) << 8 | hexv(p[2]) << 4 | hexv(p[3]);
        p += 4;
        c = v < 128 ? char(v) : '?';
      }
    }
    out[o++] = c;
  }
  out[o] = 0;
  return o;
}

size_t cap(size_t size, size_t most) { return size < most + 1 ? size : most + 1; }

// The stream URL of one format of the player reply into out; 1 when found.
int yt_fmt(const char* body, size_t len, int itag, char* out, size_t size) {
  char key[32];
  snprintf(key, sizeof key, "\"itag\":%d,", itag);
  const char* end = body + len;
  const char* from = body;
  while (from < end) {
    const char* hit = mem_find(from, size_t(end - from), key);
    if (!hit) return 0;
    const char* brace = hit;
    while (brace > body && *brace != '{') brace--;
    if (*brace == '{') {
      const size_t win = size_t(end - brace) < 4000 ? size_t(end - brace) : 4000;
      const char* u = mem_find(brace, win, "\"url\":\"");
      if (u && u > hit && u - hit < 3000) {
        u += 7;
        junesc(u, end, out, cap(size, 1024));
        if (out[0]) return 1;
      }
    }
    from = hit + 1;
  }
  return 0;
}

bool id_ok(const char* id) {
  if (!id || strlen(id) != 11) return false;
  for (const char* c = id; *c; c++)
    if (!((*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') || (*c >= '0' && *c <= '9') || *c == '_' ||
          *c == '-'))
      return false;
  return true;
}

void set_err(char* err, size_t errsize, const char* fmt, const char* arg) {
  if (err && errsize) snprintf(err, errsize, fmt, arg);
}

}  // namespace

int vid_find(const char* buf, size_t len, const char* page_url, char* out, size_t outsize) {
  if (!out || !outsize) return 0;
  out[0] = 0;
  if (!buf || !page_url || !*page_url) return 0;
  static const char kKey[] = "\"format\":\"mp4\",\"videoUrl\":\"";
  const char* k = mem_find(buf, len, kKey);
  if (!k) return 0;
  char v[1025];
  if (!junesc(k + sizeof kKey - 1, buf + len, v, sizeof v)) return 0;
  UrlParts base;
  if (!url_parse(page_url, &base)) return 0;
  if (!url_resolve(&base, v, out, outsize)) {
    out[0] = 0;
    return 0;
  }
  return 1;
}

int vid_pick(Zone* zone, const char* list_url, int wanted_height, char* out, size_t outsize, int* out_quality,
             char* err, size_t errsize) {
  if (out && outsize) out[0] = 0;
  if (out_quality) *out_quality = 0;
  FetchResult fr;
  const int ok = http_get(zone, list_url, &fr, 262144, nullptr, nullptr);
  if (!ok || fr.status != 200 || !fr.body) {
    set_err(err, errsize, TR("Wideo: lista plikow niedostepna (%s)"), fr.error[0] ? fr.error : "HTTP");
    if (fr.body) zone_free(fr.body);
    return 0;
  }
  const char* b = fr.body;
  const char* end = b + fr.length;
  int best_q = 0, low_q = 0;
  char best[1025] = "", low[1025] = "";
  for (const char* o = b; o < end;) {
    const char* open = static_cast<const char*>(memchr(o, '{', size_t(end - o)));
    if (!open) break;
    const char* close = static_cast<const char*>(memchr(open, '}', size_t(end - open)));
    if (!close) break;
    const size_t n = size_t(close - open);
    const char* q = mem_find(open, n, "\"quality\":");
    const char* u = mem_find(open, n, "\"videoUrl\":\"");
    if (q && u) {
      q += 10;
      while (q < close && (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r' || *q == '"')) q++;
      long qual = 0;
      while (q < close && *q >= '0' && *q <= '9' && qual < 100000) qual = qual * 10 + (*q++ - '0');
      char url[1025];
      junesc(u + 12, close, url, sizeof url);
      if (qual > 0 && url[0]) {
        if (qual <= wanted_height && qual > best_q) {
          best_q = int(qual);
          snprintf(best, sizeof best, "%s", url);
        }
        if (!low_q || qual < low_q) {
          low_q = int(qual);
          snprintf(low, sizeof low, "%s", url);
        }
      }
    }
    o = close + 1;
  }
  zone_free(fr.body);
  if (!low_q) {
    set_err(err, errsize, "%s", TR("Wideo: brak plikow MP4 na liscie"));
    return 0;
  }
  if (out && outsize) snprintf(out, outsize, "%s", best_q ? best : low);
  if (out_quality) *out_quality = best_q ? best_q : low_q;
  return 1;
}

int vid_youtube_c(Zone* zone, const char* video_id, int wanted_height, int attempt, char* video_url,
                  size_t video_size, char* audio_url, size_t audio_size, char* err, size_t errsize) {
  if (video_url && video_size) video_url[0] = 0;
  if (audio_url && audio_size) audio_url[0] = 0;
  if (!id_ok(video_id)) {
    set_err(err, errsize, "%s", TR("YouTube: zly identyfikator filmu"));
    return 0;
  }
  static const char* const kBody[2] = {
      "{\"context\":{\"client\":{\"clientName\":\"IOS\",\"clientVersion\":\"20.10.4\",\"deviceMake\":\"Apple\","
      "\"deviceModel\":\"iPhone16,2\",\"osName\":\"iPhone\",\"osVersion\":\"18.3.2.22D82\",\"hl\":\"en\"}},"
      "\"videoId\":\"%s\",\"contentCheckOk\":true,\"racyCheckOk\":true}",
      "{\"context\":{\"client\":{\"clientName\":\"ANDROID_VR\",\"clientVersion\":\"1.62.27\",\"deviceMake\":"
      "\"Oculus\",\"deviceModel\":\"Quest 3\",\"androidSdkVersion\":32,\"osName\":\"Android\",\"osVersion\":"
      "\"12L\",\"hl\":\"en\"}},\"videoId\":\"%s\",\"contentCheckOk\":true,\"racyCheckOk\":true}"};
  static const char* const kHdr[2] = {
      "Content-Type: application/json\nX-YouTube-Client-Name: 5\nX-YouTube-Client-Version: 20.10.4",
      "Content-Type: application/json\nX-YouTube-Client-Name: 28\nX-YouTube-Client-Version: 1.62.27"};
  const int a = attempt == 1 ? 1 : 0;
  char body[600];
  snprintf(body, sizeof body, kBody[a], video_id);
  char url[300];
  snprintf(url, sizeof url, "https://%s/youtubei/v1/player?prettyPrint=false", vid_web_host ? vid_web_host : "");
  const char* old_x = http_xhdr;
  const char* old_ua = http_user_agent;
  http_xhdr = kHdr[a];
  http_user_agent = a ? vid_ua_android_vr : vid_ua_ios;
  HttpInfo info;
  HttpRequest* r = http_open_post(zone, url, &info, body);
  http_xhdr = old_x;
  FetchResult fr;
  memset(&fr, 0, sizeof fr);
  const int got = r ? http_read_all(zone, r, &fr, 2097152, nullptr, nullptr) : 0;
  http_user_agent = old_ua;
  if (r) http_close(r);
  if (!r || !got || !fr.body || fr.status != 200) {
    const char* own = r ? fr.error : info.error;
    const char* why = own[0] ? own : (r && (fr.status || info.status)) ? "HTTP" : "?";
    set_err(err, errsize, TR("YouTube: brak odpowiedzi (%s)"), why);
    if (fr.body) zone_free(fr.body);
    return 0;
  }
  const char* b = fr.body;
  const size_t len = size_t(fr.length);
  static const char kPlay[] = "\"playabilityStatus\":{\"status\":\"";
  const char* ps = mem_find(b, len, kPlay);
  if (ps) {
    ps += sizeof kPlay - 1;
    if (b + len - ps < 2 || memcmp(ps, "OK", 2) != 0) {
      char reason[161] = "";
      const char* rs = mem_find(ps, size_t(b + len - ps), "\"reason\":\"");
      if (rs) junesc(rs + 10, b + len, reason, sizeof reason);
      set_err(err, errsize, TR("YouTube: film niedostepny %s"), reason);
      zone_free(fr.body);
      return 0;
    }
  }
  const int order[3][3] = {{134, 160, 133}, {133, 160, 133}, {160, 133, 133}};
  const int* o = order[wanted_height >= 360 ? 0 : wanted_height >= 240 ? 1 : 2];
  char v[1025] = "";
  for (int i = 0; i < 3 && !v[0]; i++) yt_fmt(b, len, o[i], v, sizeof v);
  char au[1025] = "";
  yt_fmt(b, len, 140, au, sizeof au);
  zone_free(fr.body);
  if (!v[0]) {
    set_err(err, errsize, "%s", TR("YouTube: brak strumienia H.264 dla tego filmu"));
    return 0;
  }
  if (video_url && video_size) snprintf(video_url, video_size, "%s", v);
  if (audio_url && audio_size) snprintf(audio_url, audio_size, "%s", au);
  return 1;
}

int vid_youtube(Zone* zone, const char* video_id, int wanted_height, char* video_url, size_t video_size,
                char* audio_url, size_t audio_size, char* err, size_t errsize) {
  return vid_youtube_c(zone, video_id, wanted_height, 0, video_url, video_size, audio_url, audio_size, err, errsize);
}
