// Page translation over the endpoint's form-encoded POST, answers taken by position.
#include "features/translate.h"

#include <cstdio>
#include <cstring>

#include "base/charset.h"
#include "base/zone.h"
#include "engine/html.h"
#include "features/svc_text.h"
#include "net/http.h"
#include "net/net_amiga.h"

// Replaces a page's prose with its translation, in place. tr_doc chains neighbouring text items
// into runs, drops those that look like code, and sends the rest in batches: seg_utf8 makes the
// text, tr_batch posts it and tr_parse reads the reply, and to_doc turns an answer back into
// display bytes. Answers are matched to runs by position alone, so the order of the texts must not
// change on the way. While a batch is on the network, g_wait and the network stop hook carry the
// caller's progress callback.
const char* tr_base = "https://translate.googleapis.com";

namespace {

constexpr int kBatchRuns = 48;
constexpr size_t kBatchBytes = 1800;
constexpr uint64_t kReplyMax = 256 * 1024;
// Keeps a translated length within the 16-bit amount of an item, whose largest value is 65535.
constexpr size_t kTextMax = 65000;

// An unbroken chain of items from first to last, both included. The loops over it test for last
// after handling the item, so a run of one works and last must be reachable through next.
struct Run {
  LayoutItem* first;
  LayoutItem* last;
};
static_assert(sizeof(Run) == 16);

bool is_text(const LayoutItem* it) { return it->kind == IT_TEXT && !(it->flags & TF_PRE); }
const char* text(const LayoutItem* it) { return static_cast<const char*>(it->data); }

bool same_link(const char* a, const char* b) { return a == b || (a && b && strcmp(a, b) == 0); }

bool space_byte(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0xA0; }

// Prose or code: at least two letters, and a blank inside, or none of the signs of code and addresses.
bool worth(const Run& r) {
  int letters = 0;
  bool inner_space = false, code = false, first = true;
  unsigned char prev = 0;
  bool have_prev = false;
  for (const LayoutItem* it = r.first;; it = it->next) {
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text(it));
    for (int i = 0; s && i < it->amount; i++) {
      const unsigned char c = s[i];
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0xC0) letters++;
      // A blank counts only past the run's first byte and not as the last byte of an item, so
      // "Menu " has no inner blank.
      if (space_byte(c) && !first && i != it->amount - 1) inner_space = true;
      if ((c >= '0' && c <= '9') || c == '/' || c == '@' || c == '_') code = true;
      if (have_prev && prev == '.' && !space_byte(c)) code = true;
      if (have_prev && prev >= 'a' && prev <= 'z' && c >= 'A' && c <= 'Z') code = true;
      // prev lives across items: a full stop ending one item and a letter opening the next still
      // mark code.
      prev = c;
      have_prev = true;
      first = false;
    }
    if (it == r.last) break;
  }
  // "index.html" is dropped, for its dot is followed by a letter and it has no blank; "Page 2"
  // stays, since the inner blank outweighs the digit.
  return letters >= 2 && (inner_space || !code);
}

int raw_len(const Run& r) {
  int n = 0;
  for (const LayoutItem* it = r.first;; it = it->next) {
    n += it->amount;
    if (it == r.last) break;
  }
  return n;
}

// The run's text in UTF-8 with its blanks collapsed, in the zone; null when memory failed.
char* seg_utf8(Zone* zone, const Run& r, int latin2, size_t* len) {
  const size_t raw = size_t(raw_len(r));
  char* out = static_cast<char*>(zone_alloc(zone, raw * 4 + 1));
  if (!out) return nullptr;
  size_t o = 0;
  // Starting as if after a blank drops the leading ones; with the trimming at the end, "  a   b "
  // becomes "a b".
  bool space = true;
  for (const LayoutItem* it = r.first;; it = it->next) {
    const char* p = text(it);
    const char* end = p ? p + it->amount : p;
    while (p && p < end) {
      uint32_t cp;
      if (latin2) cp = cs_next(CS_LATIN2, &p, end);
      else cp = static_cast<unsigned char>(*p++);
      if (cp == '\t' || cp == '\n' || cp == '\r' || cp == 0xA0) cp = ' ';
      // A soft hyphen is dropped without touching space, so the word around it is joined again.
      if (cp == 0xAD) continue;
      if (cp == ' ') {
        if (space) continue;
        space = true;
      } else {
        space = false;
      }
      o += size_t(svc_utf8(cp, out + o));
    }
    if (it == r.last) break;
  }
  while (o && out[o - 1] == ' ') o--;
  out[o] = 0;
  *len = o;
  return out;
}

// ---- The reply -------------------------------------------------------------------------------------------

const char* skip_ws(const char* p, const char* end) {
  while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == ',')) p++;
  return p;
}

int hex4(const char* p, const char* end, uint32_t* v) {
  if (end - p < 4) return 0;
  uint32_t x = 0;
  for (int i = 0; i < 4; i++) {
    const char c = p[i];
    x <<= 4;
    if (c >= '0' && c <= '9') x |= uint32_t(c - '0');
    else if (c >= 'a' && c <= 'f') x |= uint32_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') x |= uint32_t(c - 'A' + 10);
    else return 0;
  }
  *v = x;
  return 1;
}

// A JSON string at p (its opening quote) decoded to UTF-8 in the zone (when out is wanted); returns the position
// after its closing quote. A lone surrogate becomes U+FFFD.
const char* jstr(Zone* zone, const char* p, const char* end, char** out, size_t* out_len) {
  const char* s = p + 1;
  // An escape is stepped over as two bytes, so an escaped quote does not end the string. Without
  // out the string is only skipped and needs no zone.
  const char* q = s;
  while (q < end && *q != '"') q += (*q == '\\' && q + 1 < end) ? 2 : 1;
  if (out) {
    *out = static_cast<char*>(zone_alloc(zone, uint64_t(q - s) + 1));
    size_t o = 0;
    for (const char* c = s; *out && c < q;) {
      if (*c != '\\') {
        (*out)[o++] = *c++;
        continue;
      }
      c++;
      const char e = *c++;
      switch (e) {
        case 'b': case 'f': case 'r': break;
        case 'n': (*out)[o++] = '\n'; break;
        case 't': (*out)[o++] = '\t'; break;
        case 'u': {
          uint32_t v;
          if (!hex4(c, q, &v)) break;
          c += 4;
          if (v >= 0xD800 && v <= 0xDBFF && q - c >= 6 && c[0] == '\\' && c[1] == 'u') {
            uint32_t lo;
            if (hex4(c + 2, q, &lo) && lo >= 0xDC00 && lo <= 0xDFFF) {
              // D83D and DE00 give 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
              v = 0x10000 + ((v - 0xD800) << 10) + (lo - 0xDC00);
              c += 6;
            }
          }
          // A "\uXXXX" is 6 bytes, never shorter than its UTF-8 form (a pair is 12 for 4).
          o += size_t(svc_utf8(v, *out + o));
          break;
        }
        default: (*out)[o++] = e; break;
      }
    }
    if (*out) (*out)[o] = 0;
    if (out_len) *out_len = *out ? o : 0;
  }
  return q < end ? q + 1 : end;
}

// Skips one JSON value of any kind.
const char* skip_value(const char* p, const char* end) {
  if (p >= end) return end;
  if (*p == '"') return jstr(nullptr, p, end, nullptr, nullptr);
  if (*p == '[' || *p == '{') {
    // Both bracket kinds share one depth count, and strings go through jstr so that brackets
    // inside them are not counted.
    int depth = 0;
    while (p < end) {
      if (*p == '"') {
        p = jstr(nullptr, p, end, nullptr, nullptr);
        continue;
      }
      if (*p == '[' || *p == '{') depth++;
      else if (*p == ']' || *p == '}') {
        if (--depth == 0) return p + 1;
      }
      p++;
    }
    return end;
  }
  while (p < end && *p != ',' && *p != ']' && *p != '}' && *p != ' ' && *p != '\n' && *p != '\r' && *p != '\t')
    p++;
  return p;
}

struct Answer {
  char* text;  // null: none at this position
  size_t len;
};

// The answers by position: strings, or the first string of an array; other values take no position.
int tr_parse(Zone* zone, const char* body, size_t len, Answer* out, int max) {
  const char* end = body + len;
  // Reading begins at the first '['; ["a",["b","c"],null] gives two answers, "a" and "b".
  const char* p = static_cast<const char*>(memchr(body, '[', len));
  if (!p) return 0;
  p++;
  int n = 0;
  while (n < max) {
    p = skip_ws(p, end);
    if (p >= end || *p == ']') break;
    if (*p == '"') {
      out[n] = {nullptr, 0};
      p = jstr(zone, p, end, &out[n].text, &out[n].len);
      n++;
    } else if (*p == '[') {
      // Set before reading: an array that does not open with a string still takes its position,
      // with a null text, and tr_doc then leaves that run alone.
      out[n] = {nullptr, 0};
      const char* q = skip_ws(p + 1, end);
      if (q < end && *q == '"') jstr(zone, q, end, &out[n].text, &out[n].len);
      p = skip_value(p, end);
      n++;
    } else {
      p = skip_value(p, end);
    }
  }
  return n;
}

// The answer back in the display charset, with the run's outer blanks kept.
char* to_doc(Zone* zone, const Run& r, const Answer& a, int latin2, size_t* len) {
  const size_t cap = 2 * a.len + 4;
  char* out = static_cast<char*>(zone_alloc(zone, cap));
  if (!out) return nullptr;
  size_t o = 0;
  const unsigned char* f = reinterpret_cast<const unsigned char*>(text(r.first));
  // seg_utf8 trimmed the outer blanks; one goes back at each end that had some, or the text would
  // stick to a neighbouring item.
  if (f && r.first->amount && space_byte(f[0]) && f[0] != '\r') out[o++] = ' ';
  const LayoutItem* last = r.last;
  const unsigned char* l = reinterpret_cast<const unsigned char*>(text(last));
  const bool trail = l && last->amount && space_byte(l[last->amount - 1]) && l[last->amount - 1] != '\r';
  const char* p = a.text;
  const char* end = a.text + a.len;
  while (p < end) {
    uint32_t cp = cs_next(CS_UTF8, &p, end);
    if (cp == '\t' || cp == '\n' || cp == '\r') cp = ' ';
    char tmp[32];
    const int k = cs_out(cp, latin2, tmp);
    if (o + size_t(k) + (trail ? 1 : 0) + 1 > cap) break;
    memcpy(out + o, tmp, size_t(k));
    o += size_t(k);
  }
  if (trail) out[o++] = ' ';
  out[o] = 0;
  *len = o;
  return out;
}

// ---- One batch over the network ---------------------------------------------------------------------------

struct Wait {
  TrProgress progress;
  void* ctx;
  int done, total;
  int (*prev_fn)(void*);
  void* prev_ud;
  int stopped;
};
// Set only while tr_batch is on the network; wait_stop answers 0 without it.
Wait* g_wait;

int wait_stop(void*) {
  Wait* w = g_wait;
  if (!w) return 0;
  // The hook that was there before is still asked, so its stop works during a translation too.
  // stopped is never cleared here, so one refusal lasts for the batch.
  if (w->prev_fn && w->prev_fn(w->prev_ud)) w->stopped = 1;
  if (w->progress && !w->progress(w->done, w->total, w->ctx)) w->stopped = 1;
  return w->stopped;
}

// The stop hook says 1 to stop and this callback 1 to go on, hence the inversion.
int read_progress(uint64_t, void*) { return wait_stop(nullptr) ? 0 : 1; }

// Sends the runs' texts; fills answers. 1 every run answered, 0 some answered (message set), -1 failed.
int tr_batch(Zone* zone, const char* lang, char** texts, size_t* lens, int n, Answer* answers, int* got, Wait* w,
             char* err, size_t err_size) {
  *got = 0;
  if (strncmp(tr_base, "https://", 8) != 0) {
    snprintf(err, err_size, "%s", "brak polaczenia");
    return -1;
  }
  size_t body_len = 1;
  // A byte becomes at most three in percent form, plus "&q=" per run: lengths 10 and 20 need 1 +
  // 33 + 63 = 97. The 8 extra bytes keep svc_pct, which stops with fewer than 5 left, from cutting
  // the last text.
  for (int i = 0; i < n; i++) body_len += 3 + lens[i] * 3;
  char* body = static_cast<char*>(zone_alloc(zone, body_len + 8));
  if (!body) {
    snprintf(err, err_size, "%s", "brak pamieci");
    return -1;
  }
  size_t o = 0;
  for (int i = 0; i < n; i++) {
    memcpy(body + o, i ? "&q=" : "q=", i ? 3 : 2);
    o += i ? 3 : 2;
    o += svc_pct(texts[i], lens[i], body + o, body_len + 8 - o, 1);
  }
  body[o] = 0;
  char enc_lang[32];
  svc_pct(lang, strlen(lang), enc_lang, sizeof enc_lang, 0);
  char url[256];
  snprintf(url, sizeof url, "%s/translate_a/t?client=gtx&sl=auto&format=text&tl=%s", tr_base, enc_lang);

  HttpInfo* info = static_cast<HttpInfo*>(zone_calloc(zone, 1, sizeof(HttpInfo)));
  FetchResult* fr = static_cast<FetchResult*>(zone_calloc(zone, 1, sizeof(FetchResult)));
  if (!info || !fr) {
    zone_free(body);
    zone_free(info);
    zone_free(fr);
    snprintf(err, err_size, "%s", "brak pamieci");
    return -1;
  }
  w->prev_fn = net_stop_fn;
  w->prev_ud = net_stop_ud;
  w->stopped = 0;
  g_wait = w;
  // The hook is global, so it must be put back before this function returns; nothing between here
  // and the restoring lines may return early.
  net_stop_fn = wait_stop;
  net_stop_ud = nullptr;
  HttpRequest* req = http_open_post(zone, url, info, body);
  int ok = req ? http_read_all(zone, req, fr, kReplyMax, read_progress, nullptr) : 0;
  if (req) http_close(req);
  net_stop_fn = w->prev_fn;
  net_stop_ud = w->prev_ud;
  g_wait = nullptr;
  zone_free(body);
  int result = -1;
  // Asked first, because a stop also makes the read fail and would otherwise be reported as an
  // HTTP error.
  if (w->stopped) {
    snprintf(err, err_size, "%s", "przerwano");
  } else if (!req) {
    snprintf(err, err_size, "%s", info->error[0] ? info->error : "brak polaczenia");
  } else if (!ok || fr->status != 200 || !fr->body || !fr->length) {
    snprintf(err, err_size, "HTTP %d", fr->status ? fr->status : info->status);
  } else {
    *got = tr_parse(zone, fr->body, fr->length, answers, n);
    // A short reply still counts: the first got runs take their answers and the others keep their
    // text.
    if (*got >= n) {
      result = 1;
    } else {
      snprintf(err, err_size, "odpowiedz: %d z %d", *got, n);
      result = *got ? 0 : -1;
    }
  }
  zone_free(fr->body);
  zone_free(info);
  zone_free(fr);
  return result;
}

}  // namespace

int tr_doc(Zone* zone, Document* doc, int latin2, const char* lang, TrWant want, TrProgress progress, void* ctx,
           char* err, size_t err_size) {
  // err[0] decides the result at the end, so a caller without a buffer gets a one-byte one.
  char dummy[1];
  if (!err || !err_size) {
    err = dummy;
    err_size = sizeof dummy;
  }
  err[0] = 0;
  if (!zone || !doc || !lang) return 0;
  int items = 0;
  for (const LayoutItem* it = doc->first; it; it = it->next)
    if (it->kind == IT_TEXT) items++;
  if (!items) return 0;
  Run* runs = static_cast<Run*>(zone_alloc(zone, uint64_t(items) * sizeof(Run)));
  if (!runs) {
    snprintf(err, err_size, "%s", "brak pamieci");
    return -1;
  }
  int nruns = 0;
  for (LayoutItem* it = doc->first; it;) {
    // An empty item does not open a run but may sit inside one, such as the items emptied by an
    // earlier translation.
    if (!is_text(it) || !it->amount) {
      it = it->next;
      continue;
    }
    Run r{it, it};
    bool wanted = !want || want(it, ctx);
    // Text inside and outside a link, or in two different links, is kept in separate runs.
    while (r.last->next && is_text(r.last->next) && same_link(r.last->next->link, it->link)) {
      r.last = r.last->next;
      if (!wanted && want(r.last, ctx)) wanted = true;
    }
    it = r.last->next;
    if (wanted && worth(r)) runs[nruns++] = r;
  }
  int total = 0;
  for (int i = 0; i < nruns;) {
    int k = 0, bytes = 0;
    // total is estimated from raw display bytes, while sending measures the converted UTF-8, so
    // the number of batches sent can differ. A run beyond the limit gets a batch of its own.
    while (i < nruns && k < kBatchRuns && (k == 0 || size_t(bytes + raw_len(runs[i])) <= kBatchBytes)) {
      bytes += raw_len(runs[i]);
      i++;
      k++;
    }
    total++;
  }

  int replaced = 0, done = 0;
  bool failed = false;
  char* texts[kBatchRuns];
  size_t lens[kBatchRuns];
  Answer answers[kBatchRuns];
  for (int i = 0; i < nruns && !failed;) {
    int n = 0;
    size_t bytes = 0;
    while (i + n < nruns && n < kBatchRuns) {
      size_t len = 0;
      char* t = seg_utf8(zone, runs[i + n], latin2, &len);
      if (!t) {
        if (!n) {
          snprintf(err, err_size, "%s", "brak pamieci");
          failed = true;
        }
        break;  // a later run that cannot be converted waits for the next batch
      }
      if (n && bytes + len > kBatchBytes) {
        zone_free(t);
        break;
      }
      texts[n] = t;
      lens[n] = len;
      bytes += len;
      n++;
    }
    if (failed) break;
    if (progress && !progress(done, total, ctx)) {
      snprintf(err, err_size, "%s", "przerwano");
      for (int k = 0; k < n; k++) zone_free(texts[k]);
      break;
    }
    Wait w{progress, ctx, done, total, nullptr, nullptr, 0};
    int got = 0;
    const int r = tr_batch(zone, lang, texts, lens, n, answers, &got, &w, err, err_size);
    for (int k = 0; k < n; k++) zone_free(texts[k]);
    // Only the first got answers were written by tr_batch; the rest of the array is unset.
    for (int k = 0; k < got; k++) {
      const Run& run = runs[i + k];
      if (answers[k].text && answers[k].len && raw_len(run)) {
        size_t len = 0;
        char* t = to_doc(zone, run, answers[k], latin2, &len);
        if (t) {
          if (len > kTextMax) len = kTextMax;
          t[len] = 0;
          run.first->data = t;
          run.first->amount = uint16_t(len);
          // The first item now holds the whole text; the others stay linked with a zero length, so
          // the item list keeps its shape.
          for (LayoutItem* it = run.first; it != run.last;) {
            it = it->next;
            it->amount = 0;
          }
          replaced++;
        }
      }
      zone_free(answers[k].text);
    }
    i += n;
    done++;
    if (r < 0) failed = true;
  }
  if (progress) progress(done, total, ctx);
  zone_free(runs);
  // Anything replaced counts as success, even with a message left in err by a later batch.
  if (replaced) return replaced;
  return err[0] ? -1 : 0;
}
