// Playback: one play request from connection to silence. The decoder reads the ring, reduces rate and channels
// for the output and double-buffers 16-bit sound through AHI, or 8-bit sound straight to a Paula channel pair;
// every wait goes through the pump, so requests are answered while it plays.
#include <devices/ahi.h>
#include <devices/audio.h>
#include <devices/timer.h>
#include <exec/memory.h>
#include <proto/exec.h>
#include <proto/timer.h>

#include <cstdio>
#include <cstring>

#include "base/plat_amiga.h"
#include "pelvaron/aacdec.h"
#include "pelvaron/mp3dec.h"
#include "pelvaron/pelvaron.h"

struct MsgPort* out_port;
int out_ahi, out_open_ok, ahi_bad, pa_started;
struct AHIRequest* ahi_req[2];
struct IOAudio* pa_ctl;
struct IOAudio* pa_req[2][2];
int64_t pa_clock = 3546895;
// out_frames doubles as the sign that the output is set up: it stays 0 until out_setup has its
// last buffer, and output() calls first_output while it is 0.
int32_t out_freq, out_ch, out_frames;
int16_t* pcmbuf[2];
int8_t* chipbuf[2][2];
int busy[2];

namespace {

constexpr int kIn = 16384;
constexpr int kMaxFrame = 4096;  // sample frames of the largest decode: an ADTS frame of four raw blocks
UBYTE pa_alloc[4] = {3, 5, 10, 12};

AdtsDecoder* g_aacdec;  // made on the first AAC stream, kept for the program's lifetime
mp3dec_t g_mp3;
uint8_t g_in[kIn];
int16_t g_pcm[AAC_MAX_FRAME_SAMPLES > MP3_MAX_SAMPLES_PER_FRAME * 2 ? AAC_MAX_FRAME_SAMPLES
                                                                     : MP3_MAX_SAMPLES_PER_FRAME * 2];
int16_t* g_stage;    // output frames waiting for an output buffer
int32_t g_staged;    // frames in it
int32_t g_div = 1;   // stream frames per output frame
int32_t g_period;    // Paula
uint64_t g_frames_played;
int g_next_buf, g_prev_buf = -1;
// Decoding failures since the last output buffer was played, not since the last good frame;
// play_dec gives up when it grows too large.
int g_fails;

const char* const kNoSound = "Nie moge otworzyc dzwieku (ahi.device / audio.device zajete?)";

struct IORequest* io(struct AHIRequest* r) { return reinterpret_cast<struct IORequest*>(r); }

// net_eof alone does not end an HLS stream; hls_done has to be set as well.
bool input_over() { return net_eof && (!g_hls || hls_done); }

int64_t ring_free_wait_target(int64_t need) { return need < ring_cap ? need : ring_cap; }

void free_vec(void* p) {
  if (p) FreeVec(p);
}

void out_free_buffers() {
  for (int b = 0; b < 2; b++) {
    free_vec(pcmbuf[b]);
    pcmbuf[b] = nullptr;
    for (int s = 0; s < 2; s++) {
      free_vec(chipbuf[b][s]);
      chipbuf[b][s] = nullptr;
    }
  }
  free_vec(g_stage);
  g_stage = nullptr;
  g_staged = 0;
  out_frames = 0;
}

// CheckIO leaves the reply on the port, so a finished request still has to go through WaitIO
// before it is sent again.
int request_done(struct IORequest* r) { return CheckIO(r) != nullptr; }

int buffer_done(int b) {
  if (out_ahi) return request_done(io(ahi_req[b]));
  return request_done(&pa_req[b][0]->ioa_Request) && request_done(&pa_req[b][1]->ioa_Request);
}

// The output set up on the first decoded frame: rate divisor, channels, buffers. 0 when memory ran out.
int first_output(int rate, int channels) {
  g_div = g_opts.freq_div == 2 || g_opts.freq_div == 4 ? g_opts.freq_div : 1;
  // For Paula the divisor doubles, up to 4, until the rate is 28800 Hz or less: a 48000 Hz stream
  // gets 2 and plays at 24000 Hz.
  if (!out_ahi)
    while (g_div < 4 && rate / g_div > 28800) g_div *= 2;
  const int32_t freq = rate / g_div;
  const int32_t ch = channels == 1 || g_opts.mono ? 1 : 2;
  if (g_aac) st.layer = 0;
  st.out_channels = ch;
  if (!out_setup(freq, ch)) {
    set_err("Brak pamieci na bufory dzwieku");
    return 0;
  }
  st.out_rate = uint64_t(out_ahi ? freq : int32_t(pa_clock / g_period));
  st.state = RADIO_PLAYING;
  return 1;
}

// Reduces one decoded frame into the staging area and plays every whole output buffer. 0 ends the loop (a stop,
// AHI failing, or no memory for the output).
int output(const int16_t* pcm, int n, int channels, int rate) {
  if (!out_frames && !first_output(rate, channels)) return 0;
  // New frames go behind the ones left from last time. Fewer than out_frames are left after a call
  // that returns 1, so a decode of up to kMaxFrame frames fits.
  int16_t* dst = g_stage + int64_t(g_staged) * out_ch;
  if (g_div == 1 && channels == out_ch) {  // the common case: the frame as it is
    memcpy(dst, pcm, size_t(n) * size_t(channels) * 2);
    g_staged += n;
    n = 0;
  }
  // Averages g_div frames into one. Frames at the end too few to make a whole group are not
  // carried to the next decode; 1152 and 1024 divide evenly by 2 and 4.
  for (int i = 0; i + g_div <= n; i += g_div) {
    int32_t l = 0, r = 0;
    for (int k = 0; k < g_div; k++) {
      const int16_t* f = pcm + int64_t(i + k) * channels;
      l += f[0];
      r += channels > 1 ? f[1] : f[0];
    }
    l /= g_div;
    r /= g_div;
    if (out_ch == 1) {
      *dst++ = int16_t((l + r) / 2);
    } else {
      *dst++ = int16_t(l);
      *dst++ = int16_t(r);
    }
    g_staged++;
  }
  // One decode can fill several buffers: at 8000 Hz a buffer is 2000 frames, so 4096 frames into
  // an empty stage play two and leave 96.
  while (g_staged >= out_frames) {
    const int b = g_next_buf;
    // The buffer may still be playing, so it must be waited for before it is overwritten. On a
    // stop out_wait returns with it unfinished, hence the check before the copy.
    out_wait(b);
    if (g_stop || ahi_bad) return 0;
    memcpy(pcmbuf[b], g_stage, size_t(out_frames) * size_t(out_ch) * 2);
    g_staged -= out_frames;
    memmove(g_stage, g_stage + int64_t(out_frames) * out_ch, size_t(g_staged) * size_t(out_ch) * 2);
    dump_write(pcmbuf[b], int64_t(out_frames) * out_ch * 2);
    out_play(b, out_frames, g_prev_buf);
    g_prev_buf = b;
    g_next_buf = b ^ 1;
    g_frames_played += uint64_t(out_frames);
    st.played_s = g_frames_played / uint64_t(out_freq ? out_freq : 1);
    g_fails = 0;
  }
  return 1;
}

// Takes more input from the ring. 0 when the stream is over (and nothing came).
int refill(int* len, bool* over) {
  if (*over) return 0;
  int64_t got = ring_get(g_in + *len, kIn - *len);
  if (!got) {
    // An empty ring means waiting for half of the starting amount. When that fails the stream is
    // over, and *over keeps later calls from waiting again.
    if (!rebuffer(prebuf / 2)) {
      *over = true;
      return 0;
    }
    got = ring_get(g_in + *len, kIn - *len);
  }
  *len += int(got);
  return got > 0;
}

void consume(int* len, int n) {
  if (n > *len) n = *len;
  memmove(g_in, g_in + n, size_t(*len - n));
  *len -= n;
}

}  // namespace

// Rounds to the nearest period and holds it within 124..65535: 22050 Hz gives 161, while 48000 Hz
// would give 74 and is raised to 124. A rate of 0 or less gives the longest period.
int32_t pa_period(int32_t rate) {
  int64_t p = rate > 0 ? (pa_clock + rate / 2) / rate : 65535;
  if (p < 124) p = 124;
  if (p > 65535) p = 65535;
  return int32_t(p);
}

// Waits until the ring holds enough, the input ends or a stop comes. An ended stream with bytes
// left still returns 1, so its tail is decoded; a stop, or an empty ring at the end, gives 0. The
// wait counts as a rebuffer only if sound was already playing.
int rebuffer(int64_t need) {
  dlog("rebuffer: ring %ld, need %ld", long(ring_used), long(need));
  if (st.state == RADIO_PLAYING) st.rebuffers++;
  st.state = RADIO_BUFFERING;
  need = ring_free_wait_target(need);
  while (!g_stop && !input_over() && ring_used < need) pump(100, 0);
  if (g_stop || (input_over() && ring_used == 0)) return 0;
  st.state = RADIO_PLAYING;
  return 1;
}

// Decodes from g_in until a stop, the end of the stream, an output failure or too many errors. A
// round tops up g_in when it runs low, then takes one frame or skips bytes, and output() queues
// the sound. The flag more says that the bytes held are not enough to go on.
void play_dec(int mp3) {
  if (!mp3 && !g_aacdec) {
    g_aacdec = aac_open();
    if (!g_aacdec) {
      set_err("Brak pamieci na dekoder AAC");
      return;
    }
  }
  if (mp3) mp3dec_init(&g_mp3);
  else aac_reset(g_aacdec);
  int len = 0;
  bool more = false, over = false;
  int bad_kind = 0;  // of the last failure: 1 no header found, 2 a bad frame
  g_fails = 0;
  while (!g_stop) {
    if (len < 8192 || more) {
      const int before = len;
      refill(&len, &over);
      if (g_stop) break;
      // Nothing more will come and what is held decodes no further.
      if (over && more && len == before) break;
      more = false;
      if (over && len == 0) break;
    }
    if (!mp3) {
      const int at = aac_sync(g_in, len);
      if (at < 0) {
        // An ADTS header is at least 7 bytes, so the last 6 may be the start of one cut off by the
        // end of the buffer; they are kept.
        if (len > 6) consume(&len, len - 6);
        g_fails++;
        bad_kind = 1;
        more = true;
      } else {
        consume(&len, at);
        int n = 0, ch = 0, rate = 0;
        const int used = aac_decode(g_aacdec, g_in, len, g_pcm, &n, &ch, &rate);
        if (used == 0) {
          // A full buffer has no room for a refill, which would then read nothing and take the
          // ring for empty. Dropping one byte makes room and moves the search past this header.
          if (len == kIn) consume(&len, 1);
          more = true;
        } else if (used < 0) {
          consume(&len, 1);
          if (g_fails == 0 || g_fails % 64 == 0) dlog("AAC: zla ramka, bad %ld inlen %ld", long(g_fails), long(len));
          g_fails++;
          bad_kind = 2;
        } else {
          consume(&len, used);
          if (n > 0 && !output(g_pcm, n, ch, rate)) break;
        }
      }
      if (g_fails > 400) {
        set_err(bad_kind == 1 ? "To nie jest strumien AAC (brak ramek ADTS)" : "Uszkodzony strumien (bledy dekodowania)");
        break;
      }
    } else {
      mp3dec_frame_info_t info;
      const int n = mp3dec_decode_frame(&g_mp3, g_in, len, g_pcm, &info);
      if (info.frame_bytes == 0) {
        if (len < kIn) {
          more = true;
        } else {
          consume(&len, kIn - 8192);
          g_fails++;
        }
      } else {
        consume(&len, info.frame_bytes);
        if (!info.hz) {
          g_fails++;  // bytes that are no frame
        } else {
          if (!out_frames) {
            st.layer = info.layer;
            if (!st.bitrate) st.bitrate = info.bitrate_kbps;
          }
          if (n > 0 && !output(g_pcm, n, info.channels, info.hz)) break;
        }
      }
      if (g_fails > 40) {
        set_err("To nie jest strumien MP3");
        break;
      }
    }
  }
  // At a normal end the buffers already sent are left to finish; out_close would cut them off.
  if (!g_stop && !ahi_bad && st.state != RADIO_ERROR) {
    out_wait(0);
    out_wait(1);
  }
}

int out_open() {
  out_port = CreateMsgPort();
  if (!out_port) return 0;
  ahi_bad = 0;
  if (!g_paula_only) {
    struct AHIRequest* r =
        reinterpret_cast<struct AHIRequest*>(CreateIORequest(out_port, sizeof(struct AHIRequest)));
    if (r) {
      r->ahir_Version = 4;
      if (OpenDevice(AHINAME, IPTR(g_opts.ahi_unit & 3), io(r), 0) == 0) {
        ahi_req[0] = r;
        ahi_req[1] = static_cast<struct AHIRequest*>(AllocVec(sizeof *r, MEMF_PUBLIC));
        if (ahi_req[1]) {
          memcpy(ahi_req[1], r, sizeof *r);
          out_ahi = 1;
          out_open_ok = 1;
          dlog("AHI unit %ld open", long(g_opts.ahi_unit & 3), 0);
          return 1;
        }
        CloseDevice(io(r));
        ahi_req[0] = nullptr;
      }
      DeleteIORequest(r);
    }
  }
  out_ahi = 0;
  pa_ctl = reinterpret_cast<struct IOAudio*>(CreateIORequest(out_port, sizeof(struct IOAudio)));
  if (pa_ctl) {
    pa_ctl->ioa_Request.io_Message.mn_Node.ln_Pri = 0;
    pa_ctl->ioa_Data = pa_alloc;
    pa_ctl->ioa_Length = sizeof pa_alloc;
    if (OpenDevice(AUDIONAME, 0, &pa_ctl->ioa_Request, 0) == 0) {
      out_open_ok = 1;
      struct EClockVal ev;
      // Paula's clock is five times the E clock: 709379 * 5 = 3546895 on a PAL machine. A result
      // outside 3 to 4 million falls back to that value.
      const int64_t e = int64_t(ReadEClock(&ev)) * 5;
      pa_clock = e >= 3000000 && e <= 4000000 ? e : 3546895;
      const unsigned mask = unsigned(reinterpret_cast<IPTR>(pa_ctl->ioa_Request.io_Unit));
      // An allocated mask of 3 splits into 1 and 2, a mask of 12 into 8 and 4, so each write
      // request addresses a single channel.
      const unsigned side[2] = {mask & 9u, mask & 6u};  // left: channel 0 or 3; right: 1 or 2
      bool ok = true;
      for (int b = 0; b < 2; b++)
        for (int s = 0; s < 2; s++) {
          pa_req[b][s] = static_cast<struct IOAudio*>(AllocVec(sizeof(struct IOAudio), MEMF_PUBLIC));
          if (!pa_req[b][s]) {
            ok = false;
            continue;
          }
          *pa_req[b][s] = *pa_ctl;
          pa_req[b][s]->ioa_Request.io_Unit = reinterpret_cast<struct Unit*>(IPTR(side[s]));
        }
      if (ok) return 1;
    }
  }
  out_close();
  return 0;
}

int out_setup(int32_t rate, int32_t channels) {
  out_free_buffers();
  out_freq = rate;
  out_ch = channels;
  // A quarter of a second, at least 1152 frames, rounded up to even because Paula fetches words:
  // 44100 Hz gives 11025, then 11026.
  int32_t f = rate / 4;
  if (f < 1152) f = 1152;
  f += f & 1;
  g_period = pa_period(rate);
  for (int b = 0; b < 2; b++) {
    pcmbuf[b] = static_cast<int16_t*>(AllocVec(ULONG(f) * 4 + 4608, MEMF_PUBLIC | MEMF_CLEAR));
    if (!pcmbuf[b]) return 0;
    if (!out_ahi)
      for (int s = 0; s < 2; s++) {
        chipbuf[b][s] = static_cast<int8_t*>(AllocVec(ULONG(f) + 1154, MEMF_CHIP | MEMF_CLEAR));
        if (!chipbuf[b][s]) return 0;
      }
  }
  // One buffer less a frame, plus the largest decode.
  g_stage = static_cast<int16_t*>(AllocVec(ULONG(f - 1 + kMaxFrame) * ULONG(channels) * 2, MEMF_PUBLIC));
  if (!g_stage) return 0;
  // Set last: after a failed allocation it is still 0 from out_free_buffers, and what was
  // allocated stays for out_close to free.
  out_frames = f;
  return 1;
}

void out_play(int b, int32_t n, int prev) {
  const int32_t vol = g_opts.volume;
  if (out_ahi) {
    struct AHIRequest* r = ahi_req[b];
    r->ahir_Std.io_Command = CMD_WRITE;
    r->ahir_Std.io_Data = pcmbuf[b];
    r->ahir_Std.io_Length = ULONG(n) * ULONG(out_ch) * 2;
    r->ahir_Std.io_Offset = 0;
    r->ahir_Type = out_ch == 2 ? AHIST_S16S : AHIST_M16S;
    r->ahir_Frequency = ULONG(out_freq);
    r->ahir_Volume = Fixed(int64_t(vol) * 65536 / 100);
    r->ahir_Position = 0x8000;
    // Linking to the request still playing makes AHI go straight from one buffer to the next;
    // without a link the sound starts at once.
    r->ahir_Link = prev >= 0 && busy[prev] ? ahi_req[prev] : nullptr;
    SendIO(io(r));
    busy[b] = 1;
    return;
  }
  const int16_t* s = pcmbuf[b];
  for (int32_t i = 0; i < n; i++) {
    const int16_t l = s[out_ch == 2 ? 2 * i : i];
    const int16_t r = out_ch == 2 ? s[2 * i + 1] : l;
    chipbuf[b][0][i] = int8_t(l >> 8);
    chipbuf[b][1][i] = int8_t(r >> 8);
  }
  int32_t len = n;
  if (len & 1) {
    chipbuf[b][0][len] = chipbuf[b][0][len - 1];
    chipbuf[b][1][len] = chipbuf[b][1][len - 1];
    len++;
  }
  // Both channels are stopped before the first writes and started together afterwards, so left and
  // right begin at the same moment.
  if (!pa_started) {
    pa_ctl->ioa_Request.io_Command = CMD_STOP;
    DoIO(&pa_ctl->ioa_Request);
  }
  for (int side = 0; side < 2; side++) {
    struct IOAudio* a = pa_req[b][side];
    a->ioa_Request.io_Command = CMD_WRITE;
    a->ioa_Request.io_Flags = ADIOF_PERVOL;
    a->ioa_Data = reinterpret_cast<UBYTE*>(chipbuf[b][side]);
    a->ioa_Length = ULONG(len);
    a->ioa_Period = UWORD(g_period);
    a->ioa_Volume = UWORD(vol * 64 / 100);
    a->ioa_Cycles = 1;
    // CheckIO reads this type to tell whether the request was replied, so it is reset for reuse.
    // BeginIO is used because SendIO would clear io_Flags and lose ADIOF_PERVOL, and with it the
    // period and volume.
    a->ioa_Request.io_Message.mn_Node.ln_Type = NT_MESSAGE;
    BeginIO(&a->ioa_Request);
  }
  if (!pa_started) {
    pa_ctl->ioa_Request.io_Command = CMD_START;
    DoIO(&pa_ctl->ioa_Request);
    pa_started = 1;
  }
  busy[b] = 1;
}

void out_wait(int b) {
  if (!busy[b]) return;
  const ULONG sig = 1UL << out_port->mp_SigBit;
  while (!buffer_done(b) && !g_stop) pump(200, sig);
  // busy stays set after a stop, which tells out_close to abort the request.
  if (g_stop) return;
  if (out_ahi) {
    const BYTE err = WaitIO(io(ahi_req[b]));
    if (err) {
      dlog("AHI blad %ld", long(err), 0);
      ahi_bad = 1;
    }
  } else {
    WaitIO(&pa_req[b][0]->ioa_Request);
    WaitIO(&pa_req[b][1]->ioa_Request);
  }
  busy[b] = 0;
}

// The order matters: pending requests are aborted and collected before the device closes, and the
// buffers and port go after that. Pointers and flags are cleared, so it also serves after a
// half-finished out_open and when nothing is open.
void out_close() {
  for (int b = 0; b < 2; b++) {
    if (!busy[b]) continue;
    if (out_ahi) {
      struct IORequest* r = io(ahi_req[b]);
      AbortIO(r);
      WaitIO(r);
    } else {
      for (int s = 0; s < 2; s++) {
        AbortIO(&pa_req[b][s]->ioa_Request);
        WaitIO(&pa_req[b][s]->ioa_Request);
      }
    }
    busy[b] = 0;
  }
  if (out_open_ok) {
    if (out_ahi)
      CloseDevice(io(ahi_req[0]));
    else
      CloseDevice(&pa_ctl->ioa_Request);
  }
  out_open_ok = 0;
  if (ahi_req[0]) DeleteIORequest(ahi_req[0]);
  free_vec(ahi_req[1]);
  ahi_req[0] = ahi_req[1] = nullptr;
  for (auto& side : pa_req)
    for (auto*& a : side) {
      free_vec(a);
      a = nullptr;
    }
  if (pa_ctl) DeleteIORequest(pa_ctl);
  pa_ctl = nullptr;
  out_free_buffers();
  if (out_port) DeleteMsgPort(out_port);
  out_port = nullptr;
  pa_started = 0;
  g_next_buf = 0;
  g_prev_buf = -1;
}

void play_free() {
  out_close();
  mp3dec_free(&g_mp3);
  if (g_aacdec) aac_close(g_aacdec);
  g_aacdec = nullptr;
}

void play() {
  g_stop = 0;
  g_play_req = 0;
  const int32_t vol = g_opts.volume;
  memset(&st, 0, sizeof st);
  st.state = RADIO_CONNECTING;
  st.volume = vol;
  snprintf(st.url, sizeof st.url, "%s", g_url);
  received_reset();
  g_frames_played = 0;
  // Up to four tries with a pause of 1.5 s between them. A stream that merely ends is opened again
  // too; a stop or an error state ends the loop.
  for (int attempt = 0;; attempt++) {
    g_hls = hls_done = 0;
    g_aac = 0;
    if (open_stream()) {
      if (!out_open()) {
        set_err(kNoSound);
      } else {
        for (;;) {
          st.state = RADIO_BUFFERING;
          while (!g_stop && !input_over() && ring_used < prebuf) pump(100, 0);
          if (!g_stop) play_dec(!g_aac);
          // Only a failure of AHI goes round again. out_open clears ahi_bad, and playing through
          // Paula does not set it, so there is one switch at most.
          if (!ahi_bad || g_stop || st.state == RADIO_ERROR) break;
          // AHI stopped playing: Paula for the rest of this play request.
          out_close();
          g_paula_only = 1;
          snprintf(st.message, sizeof st.message, "%s",
                   "AHI nie gra (sprawdz tryb jednostki w Prefs/AHI) - gram przez Paule");
          if (!out_open()) {
            set_err(kNoSound);
            break;
          }
        }
      }
    }
    out_close();
    stream_close();
    if (g_stop || st.state == RADIO_ERROR || attempt >= 3) break;
    st.state = RADIO_CONNECTING;
    const int64_t until = plat_ms() + 1500;
    while (!g_stop && plat_ms() < until) pump(int32_t(until - plat_ms()), 0);
  }
  if (st.state != RADIO_ERROR && !g_play_req) st.state = RADIO_IDLE;
}
