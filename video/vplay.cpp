// Playing a film whose header is known: at most one sample decoded a step, each picture shown, held or dropped
// by the media clock, shown pictures converted into the RGB frame, the sound kept about a second ahead through
// a gain control and a linear resampler to 8 bits, and pause and seek.
#include <cstdlib>
#include <cstring>

#include "base/lang.h"
#include "base/plat_amiga.h"
#include "video/vplay.h"
#include "video/vplay_conv.h"

namespace {

// The media clock: monotonic milliseconds, so changes of the date or time neither freeze nor race the film.
int64_t now_ms() { return plat_mono_ms(); }

// Whole seconds and the remainder are scaled apart, so a large t is never multiplied by 1000 as a
// whole. With timescale 90000, t = 135000 gives 1000 + 45000 * 1000 / 90000 = 1500 ms. A timescale
// of zero or less gives 0.
int64_t ts_ms(int64_t t, int64_t timescale) {
  if (timescale <= 0) return 0;
  return t / timescale * 1000 + t % timescale * 1000 / timescale;
}

// "m:ss"
void tm(int64_t ms, char* out, size_t size) {
  if (ms < 0) ms = 0;
  const int64_t s = ms / 1000;
  snprintf(out, size, "%ld:%02ld", long(s / 60), long(s % 60));
}

// Keeps the times of decoded samples in ascending order. Samples arrive in decoding order but
// pictures leave in display order, so each picture takes the smallest time: 0, 120, 40 is stored
// as 0, 40, 120.
void pend_add(VideoPlayer* p, int64_t cts) {
  if (p->npend >= kVpPending) return;
  int i = p->npend++;
  while (i > 0 && p->pend[i - 1] > cts) {
    p->pend[i] = p->pend[i - 1];
    i--;
  }
  p->pend[i] = cts;
}

// The list must not be empty; vplay_step checks npend before calling.
int64_t pend_pop(VideoPlayer* p) {
  const int64_t v = p->pend[0];
  memmove(p->pend, p->pend + 1, size_t(p->npend - 1) * sizeof p->pend[0]);
  p->npend--;
  return v;
}

// Leaves 64 spare bytes behind the sample. When realloc fails the old buffer and its capacity stay
// valid, and the caller goes on without this sample.
bool grow_sbuf(VideoPlayer* p, int64_t size) {
  if (size > kVpMaxSample || size < 0) return false;
  if (p->scap >= size + 64) return true;
  uint8_t* n = static_cast<uint8_t*>(realloc(p->sbuf, size_t(size + 64)));
  if (!n) return false;
  p->sbuf = n;
  p->scap = size + 64;
  return true;
}

int64_t downloaded_pct(const VideoPlayer* p) { return p->total > 0 ? p->got * 100 / p->total : 0; }

int64_t audio_ms(const VideoPlayer* p, int64_t i) {
  return ts_ms(p->tracks[1].samples[i].cts, p->tracks[1].timescale);
}

// Starts the sound at media time at, in milliseconds, with a fresh decoder and an empty resampler.
// The output is opened only once and its reported rate kept for later starts. A failure here
// clears snd_want, so later calls return at once and the film plays on silently.
void snd_start(VideoPlayer* p, int64_t at) {
  const Mp4Track* a = &p->tracks[1];
  if (!p->snd_want || !p->asc || a->count <= 0) return;
  if (!p->snd_rate) {
    const int r = plat_snd_open(p->snd_want);
    if (!r) {
      p->snd_want = 0;
      return;
    }
    p->snd_rate = r;
    p->snd_opened = 1;
  }
  if (p->aac) aac_close(p->aac);
  p->aac = aac_open(p->asc, p->asc_len);
  if (!p->chunk) p->chunk = static_cast<signed char*>(malloc(kVpSndChunk));
  if (!p->aac || !p->chunk || aac_rate(p->aac) <= 0) {
    p->snd_want = 0;
    return;
  }
  // AAC blocks overlap, so decoding begins one block before the first wanted one and that block's
  // 1024 samples are thrown away. With blocks at 0, 23, 46 and 69 ms and at = 50, block 46 primes
  // the decoder and sound starts at 69.
  int64_t i = 0;
  while (i < a->count && audio_ms(p, i) < at) i++;
  if (i < a->count) {
    p->next_audio = i > 0 ? i - 1 : 0;
    p->snd_discard = i > 0 ? 1024 : 0;
    p->snd_start_ms = audio_ms(p, i);
  } else {
    p->next_audio = a->count - 1;
    p->snd_discard = 1024;
    p->snd_start_ms = at;
  }
  p->snd_queued_ms = 0;
  p->rs_in = p->rs_pos = 0;
  p->rs_prev = 0;
  p->chunk_len = 0;
  // Input samples per output sample in 16.16 fixed point: 44100 to 22050 gives 131072, which is
  // 2.0.
  p->rs_step = int64_t(aac_rate(p->aac)) * 65536 / p->snd_rate;
  p->snd_running = 1;
}

// The gain control and the resampler over one decoded block.
void snd_block(VideoPlayer* p, int16_t* pcm, int n) {
  // 32 bits are needed because the magnitude of -32768 does not fit in 16.
  int32_t peak = 0;
  for (int i = 0; i < n; i++) {
    const int32_t v = pcm[i] < 0 ? -int32_t(pcm[i]) : pcm[i];
    peak = v > peak ? v : peak;
  }
  // The tracked peak jumps up at once but decays by only 1/64 a block, so short quiet passages do
  // not pump the volume. The floor of 600 also keeps the division below away from zero.
  if (peak > p->agc_peak)
    p->agc_peak = peak;
  else
    p->agc_peak -= p->agc_peak / 64;
  if (p->agc_peak < 600) p->agc_peak = 600;
  // Gain is in 1/256 units and aims at a peak of 28000: a peak of 14000 gives 512, or double. It
  // stays between 1x and 32x.
  int64_t target = 7168000 / p->agc_peak;
  if (target < 256) target = 256;
  if (target > 8192) target = 8192;
  // Gain falls at once, so a sudden loud block does not clip, and rises by a sixteenth of the gap.
  // The + 1 lets it reach the target when the division yields 0.
  if (target > p->agc_gain)
    p->agc_gain += (target - p->agc_gain) / 16 + 1;
  else
    p->agc_gain = target;
  if (p->agc_gain != 256) {
    // 32767 * 8192 fits 32 bits: the loop stays in vector lanes of that width.
    const int32_t gain = int32_t(p->agc_gain);
    for (int i = 0; i < n; i++) {
      const int32_t v = pcm[i] * gain / 256;
      pcm[i] = int16_t(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
    }
  }
  for (int i = 0; i < n; i++) {
    const int64_t cur = pcm[i];
    // Discarded samples still pass through rs_prev below, so the first output interpolates from a
    // real predecessor.
    if (p->snd_discard > 0) {
      p->snd_discard--;
    } else {
      const int64_t num = p->rs_in++;
      // rs_in counts input samples and rs_pos is the next output position. Each output due by this
      // input is interpolated between rs_prev and cur, then cut to 8 bits. At step 2.0 every
      // second input gives one output; below 1.0 an input can give several.
      while ((p->rs_pos >> 16) <= num && p->chunk_len < kVpSndChunk) {
        const int64_t frac = p->rs_pos & 0xffff;
        const int64_t v = (p->rs_prev + (((cur - p->rs_prev) * frac) >> 16)) >> 8;
        p->chunk[p->chunk_len++] = static_cast<signed char>(v);
        p->rs_pos += p->rs_step;
      }
    }
    p->rs_prev = int16_t(cur);
  }
}

// Queues fifth-of-a-second chunks until the queued sound ends a second past media_now or the
// output has no room. A chunk left partly filled by an early return is kept and continued on the
// next call.
void snd_pump(VideoPlayer* p, int64_t media_now) {
  if (!p->snd_running) return;
  const Mp4Track* a = &p->tracks[1];
  int want = p->snd_rate / 5;
  if (want > kVpSndChunk) want = kVpSndChunk;
  int16_t pcm[1024];
  while (p->snd_start_ms + p->snd_queued_ms < media_now + 1000 && plat_snd_room() > 0) {
    while (p->chunk_len < want) {
      if (p->next_audio >= a->count) return;
      const Mp4Sample& s = a->samples[p->next_audio];
      if (s.offset + s.size > (p->separate_audio ? p->agot : p->got)) return;
      p->next_audio++;
      const bool ok = grow_sbuf(p, s.size) && vp_read_at(p, p->separate_audio, s.offset, p->sbuf, s.size) &&
                      aac_decode(p->aac, p->sbuf, int(s.size), pcm) == 1024;
      // A block that cannot be read or decoded becomes silence of the same length, so the sound
      // after it keeps its place in time.
      if (!ok) memset(pcm, 0, sizeof pcm);
      snd_block(p, pcm, 1024);
    }
    if (p->chunk_len >= 2) {
      // A refused chunk keeps its chunk_len, so the next call skips decoding and offers it again.
      if (!plat_snd_queue(p->chunk, int(p->chunk_len))) return;
      p->snd_queued_ms += p->chunk_len * 1000 / p->snd_rate;
    }
    p->chunk_len = 0;
  }
}

void show_status(VideoPlayer* p) {
  char a[24], b[24], t[128];
  tm(p->position, a, sizeof a);
  tm(p->duration, b, sizeof b);
  const int late = p->dropped + p->skipped;
  if (late)
    snprintf(t, sizeof t, TR("Wideo: %s / %s (za wolno: pominieto %d klatek)"), a, b, late);
  else
    snprintf(t, sizeof t, TR("Wideo: %s / %s"), a, b);
  if (!p->finished && p->total > 0) {
    const size_t n = strlen(t);
    snprintf(t + n, sizeof t - n, TR(" - pobrano %ld%%"), long(downloaded_pct(p)));
  }
  vp_status_set(p, t, 0);
}

// Nearest sampling into the box with the aspect kept and centred, converted a row at a time: unscaled rows
// straight from the planes (two at a time where they share a chroma row), scaled ones gathered into the
// player's row buffers first; a source row that repeats (enlarging) is copied from the row above.
void put_frame(VideoPlayer* p, const H264Frame& f, int64_t cts) {
  const int pw = f.width, ph = f.height;
  if (pw > 0 && ph > 0) {
    // Width is fitted first, then height if that is too tall. For 640x480 in a 426x240 box, 319
    // rows do not fit, so the picture becomes 320x240 with ox = 53.
    int ow = p->fw, oh = int(int64_t(ph) * p->fw / pw);
    if (oh > p->fh) {
      oh = p->fh;
      ow = int(int64_t(pw) * p->fh / ph);
    }
    if (ow < 1) ow = 1;
    if (oh < 1) oh = 1;
    const int ox = (p->fw - ow) / 2, oy = (p->fh - oh) / 2;
    // The column map depends only on the source and output widths, so it is rebuilt only when one
    // of them changes.
    if (ow != pw && (p->conv_pw != pw || p->conv_ow != ow)) {
      for (int x = 0; x < ow; x++) p->conv_sx[x] = int32_t(int64_t(x) * pw / ow);
      p->conv_pw = pw;
      p->conv_ow = ow;
    }
    int last_sy = -1;
    const uint8_t* last = nullptr;
    for (int y = 0; y < oh; y++) {
      const int sy = int(int64_t(y) * ph / oh);
      uint8_t* o = p->rgb + (int64_t(oy + y) * p->fw + ox) * 3;
      if (sy == last_sy) {
        memcpy(o, last, size_t(ow) * 3);
        continue;
      }
      const uint8_t* yr = f.y + int64_t(sy) * f.ystride;
      const uint8_t* ur = f.cb + int64_t(sy / 2) * f.cstride;
      const uint8_t* vr = f.cr + int64_t(sy / 2) * f.cstride;
      if (ow == pw) {
        // The next row on the same chroma row is converted with this one.
        const int sy1 = y + 1 < oh ? int(int64_t(y + 1) * ph / oh) : -1;
        // Chroma has half the rows, so rows 2k and 2k + 1 share one. The extra y++ steps over the
        // second row, and last must point at it in case the next output row repeats it.
        if (sy1 == sy + 1 && (sy & 1) == 0) {
          uint8_t* o1 = o + int64_t(p->fw) * 3;
          vconv_rows2(yr, yr + f.ystride, ur, vr, o, o1, ow);
          last_sy = sy1;
          last = o1;
          y++;
          continue;
        }
        vconv_row2(yr, ur, vr, o, ow);
      } else {
        for (int x = 0; x < ow; x++) {
          const int s = p->conv_sx[x];
          p->conv_y[x] = yr[s];
          p->conv_u[x] = ur[s >> 1];
          p->conv_v[x] = vr[s >> 1];
        }
        vconv_row1(p->conv_y, p->conv_u, p->conv_v, o, ow);
      }
      last_sy = sy;
      last = o;
    }
  }
  p->shown++;
  p->position = vplay_cts_ms(p, cts);
  show_status(p);
}

// Enough of the film is here to start the clock while it still downloads.
bool prebuffered(const VideoPlayer* p) {
  const Mp4Track* v = &p->tracks[0];
  // Counted from the first sample's offset, so a long header does not pass for buffered film. A
  // file too short to reach the mark still starts, since vplay_step asks only while the download
  // runs.
  return v->count > 0 && p->got >= v->samples[0].offset + (p->fragmented ? 98304 : 393216) &&
         (!p->separate_audio || p->afinished || p->tracks[1].count > 0);
}

// Only the first call of a waiting period records the time; later ones must not move stall_at, or
// unstall would count too short a wait.
void stall(VideoPlayer* p, int64_t now) {
  if (p->stalled) return;
  p->stalled = 1;
  p->stall_at = now;
  vplay_snd_halt(p);
}

void unstall(VideoPlayer* p, int64_t now) {
  if (!p->stalled) return;
  p->stalled = 0;
  if (p->clock_running) {
    // Media time is now - origin, so moving origin by the wait resumes where the film stopped:
    // stalled at 5000 and resumed at 7000 adds 2000.
    p->origin += now - p->stall_at;
    snd_start(p, now - p->origin);
  }
}

void finish(VideoPlayer* p) {
  char t[128];
  if (p->failed && p->error[0])
    snprintf(t, sizeof t, "%s", p->error);
  else if (p->dropped + p->skipped)
    snprintf(t, sizeof t, TR("Wideo: koniec (%d klatek, komputer za wolny na pelne tempo)"), p->shown);
  else
    snprintf(t, sizeof t, TR("Wideo: koniec (%d klatek)"), p->shown);
  vp_status_set(p, t, 1);
  p->ended = 1;
}

}  // namespace

int64_t vplay_cts_ms(const VideoPlayer* p, int64_t cts) { return ts_ms(cts - p->first_cts, p->tracks[0].timescale); }

void vplay_snd_halt(VideoPlayer* p) {
  if (!p->snd_running) return;
  plat_snd_stop();
  p->snd_running = 0;
}

// Returns 1 only when a picture went into the RGB frame. Sound is served first, then a held
// picture; no further sample is decoded until that picture has been shown.
int vplay_step(VideoPlayer* p) {
  if (p->ended || p->paused || !p->dec) return 0;
  const Mp4Track* v = &p->tracks[0];
  const int64_t now = now_ms();
  if (p->clock_running && !p->stalled && p->seek_target < 0) snd_pump(p, now - p->origin);
  if (!p->clock_running && !p->finished) {
    if (!prebuffered(p)) {
      char t[128];
      snprintf(t, sizeof t, TR("Wideo: buforowanie %ld KB..."), long(p->got / 1024));
      vp_status_set(p, t, 0);
      return 0;
    }
  }
  if (p->held) {
    if (vplay_cts_ms(p, p->held_cts) > now - p->origin + 5) return 0;
    p->held = 0;
    put_frame(p, p->held_frame, p->held_cts);
    p->shown_at = now;
    return 1;
  }

  bool flushed = false;
  if (p->next_sample >= v->count) {
    if (vp_frag_more(p)) {
      stall(p, now);
      vp_status_set(p, TR("Wideo: buforowanie..."), 0);
      return 0;
    }
    // The last pictures may still wait inside the decoder for reordering; the flush lets the loop
    // below collect them.
    h264_flush(p->dec);
    flushed = true;
  } else {
    const Mp4Sample& s = v->samples[p->next_sample];
    if (s.offset + s.size > p->got) {
      if (p->finished && !vp_frag_more(p)) {
        p->next_sample = v->count;  // the rest never came
      } else {
        stall(p, now);
        char t[128];
        snprintf(t, sizeof t, TR("Wideo: buforowanie... (pobrano %ld%%)"), long(downloaded_pct(p)));
        vp_status_set(p, t, 0);
        return 0;
      }
    } else {
      unstall(p, now);
      if (grow_sbuf(p, s.size) && vp_read_at(p, 0, s.offset, p->sbuf, s.size)) {
        // Lateness is judged by the earliest picture still awaited. With the clock at 5400 and
        // that picture due at 5000, the 400 ms exceed 300, so non-reference pictures are skipped;
        // no other picture is predicted from them.
        const int64_t ref = p->npend ? p->pend[0] : s.cts;
        const bool behind = p->clock_running && (now - p->origin) - vplay_cts_ms(p, ref) > 300;
        h264_skip_nonref(p->dec, p->drop_nonref || p->seek_target >= 0 || behind);
        const int before = h264_skipped(p->dec);
        h264_decode(p->dec, p->sbuf, int(s.size));
        if (h264_skipped(p->dec) > before) {
          // Pictures passed over on the way to a seek target are not late ones.
          if (!p->drop_nonref && p->seek_target < 0) p->skipped++;
        } else {
          // Only samples that were not skipped leave a time here; an extra one would shift the
          // times of the pictures that follow.
          pend_add(p, s.cts);
        }
      }
      // Advances even after a failed read, so one bad sample cannot hold up the film.
      p->next_sample++;
    }
  }

  bool any = false;
  H264Frame f;
  while (h264_frame(p->dec, &f)) {
    any = true;
    int64_t cts = p->npend ? pend_pop(p) : p->next_sample > 0 ? v->samples[p->next_sample - 1].cts : p->first_cts;
    const int64_t mt = vplay_cts_ms(p, cts);
    if (p->seek_target >= 0) {
      // Pictures more than 40 ms before the target are decoded but not shown. The first one past
      // that limit ends the seek and restarts the clock from its own time.
      if (mt < p->seek_target - 40) continue;
      p->seek_target = -1;
      p->clock_running = 0;
    }
    if (!p->clock_running) {
      p->origin = now - mt;
      p->clock_running = 1;
      p->shown_at = now;
      snd_start(p, mt);
    }
    const int64_t media_now = now - p->origin;
    // A picture over 150 ms late is dropped only if another was shown within the last 199 ms, so a
    // slow machine still shows some pictures instead of freezing.
    if (media_now - mt > 150 && p->shown > 0 && now - p->shown_at <= 199) {
      p->dropped++;
      continue;
    }
    if (mt <= media_now + 5) {
      put_frame(p, f, cts);
      p->shown_at = now;
      return 1;
    }
    p->held_frame = f;
    p->held_cts = cts;
    p->held = 1;
    return 0;
  }
  // After a flush nothing more comes out: samples that gave no picture leave no pending time behind.
  if (flushed && !any) p->npend = 0;
  if (p->next_sample >= v->count && p->npend == 0 && !p->held && !vp_frag_more(p)) finish(p);
  return 0;
}

void vp_pause(VideoPlayer* p, int mode) {
  if (!p) return;
  const int want = mode < 0 ? !p->paused : mode ? 1 : 0;
  if (want == p->paused) return;
  char a[24], b[24], t[128];
  tm(p->position, a, sizeof a);
  tm(p->duration, b, sizeof b);
  const int64_t now = now_ms();
  if (want) {
    p->paused = 1;
    vplay_snd_halt(p);
    snprintf(t, sizeof t, TR("Wideo: pauza %s / %s"), a, b);
  } else {
    p->paused = 0;
    // The clock is set back to the last shown picture, so the pause does not count as film time. A
    // stall in progress restarts from now as well, otherwise unstall would add the paused time
    // again.
    p->origin = now - p->position;
    p->shown_at = now;
    if (p->stalled) p->stall_at = now;
    if (p->clock_running && !p->stalled) snd_start(p, p->position);
    snprintf(t, sizeof t, TR("Wideo: %s / %s"), a, b);
  }
  vp_status_set(p, t, 1);
}

void vp_seek_rel(VideoPlayer* p, int64_t delta_ms) {
  if (!p || !p->header || p->tracks[0].count <= 0) return;
  int64_t target = p->position + delta_ms;
  if (target > p->duration) target = p->duration;
  if (target < 0) target = 0;
  const Mp4Track* v = &p->tracks[0];
  // Only key frames already downloaded in full qualify, since decoding can start only there. On
  // equal distance the earlier wins: for target 10000, 8000 beats 12000. With none, playback
  // continues untouched.
  int64_t best = -1, best_d = 0;
  for (int64_t i = 0; i < v->count; i++) {
    const Mp4Sample& s = v->samples[i];
    if (!s.key || s.offset + s.size > p->got) continue;
    const int64_t mt = vplay_cts_ms(p, s.cts);
    const int64_t d = mt > target ? mt - target : target - mt;
    if (best < 0 || d < best_d || (d == best_d && mt < vplay_cts_ms(p, v->samples[best].cts))) {
      best = i;
      best_d = d;
    }
  }
  if (best < 0) return;
  vplay_snd_halt(p);
  // A new decoder drops the reference pictures and waiting output of the old position; the pending
  // times are cleared with it.
  h264_close(p->dec);
  p->dec = h264_open(p->avcc, p->avcc_len);
  if (!p->dec) {
    p->ended = 1;
    return;
  }
  p->next_sample = best;
  p->npend = 0;
  p->clock_running = p->held = p->ended = p->dropped = p->skipped = 0;
  // The target becomes the key frame's own time, and position moves at once, so a further jump
  // counts from here.
  p->position = p->seek_target = vplay_cts_ms(p, v->samples[best].cts);
  vp_status_set(p, TR("Wideo: przewijanie..."), 1);
}

// 0 asks for a step at once, to decode. Waiting for bytes gives 20, and an idle player 1000 once
// its downloads are done.
int vp_next_ms(VideoPlayer* p) {
  if (!p) return 1000;
  const bool downloading = !p->finished || !p->afinished;
  // Waiting for bytes (also before the clock first starts) is no reason to be stepped at once.
  if (downloading && (p->stalled || !p->header || (!p->clock_running && !p->finished && !prebuffered(p)))) return 20;
  if (p->paused || p->ended) return downloading ? 20 : 1000;
  if (!p->held) return 0;
  int64_t d = vplay_cts_ms(p, p->held_cts) + p->origin - now_ms();
  if (d < 0) d = 0;
  // The cap keeps steps coming while a picture is held, because vplay_step also refills the sound.
  if (d > 100) d = 100;
  return int(d);
}
