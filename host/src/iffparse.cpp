// iffparse.library on clipboard unit 0: the unit is a host-root file of IFF bytes, parsed and built in memory.
#include <libraries/iffparse.h>
#include <kvhost/display.h>
#include <proto/iffparse.h>

#include <iconv.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "display_service.h"
#define KVHOST_DOS_PRIVATE
#include "dos_internal.h"
#include "internal.h"

// Holds a clip as one block of IFF bytes per handle. For reading, OpenIFF loads the block from the
// display's clipboard or the unit's file, ParseIFF walks the chunks of its FORM up to one that
// StopChunk asked for, and ReadChunkBytes copies from it. For writing, PushChunk, WriteChunkBytes
// and PopChunk build the block and CloseIFF stores it. The caller sets iff_Stream before OpenIFF,
// and calls StopChunk after it, since opening resets the record.
struct ClipboardHandle {
  LONG unit;
};

namespace {

constexpr size_t kMaxClip = 64u << 20;  // a clipboard file larger than this is not read
constexpr int kDepth = 16;

struct Stop {
  LONG type, id;
};

// pub must stay first, as priv() casts the handed-out pointer back to this record. stack and start
// serve writing; pos through have_cur serve reading.
struct Priv {
  IFFHandle pub{};
  bool open = false, failed = false;
  LONG mode = IFFF_READ;
  std::vector<uint8_t> data;  // the whole stream
  ContextNode stack[kDepth]{};
  size_t start[kDepth]{};     // offset of each open chunk's data
  LONG depth = 0;
  std::vector<Stop> stops;
  size_t pos = 0;             // reading: the next byte to parse
  size_t form_end = 0;        // reading: the end of the FORM being scanned
  LONG form_type = 0;
  ContextNode cur{};
  size_t cur_data = 0;
  bool have_cur = false;
};

Priv* priv(IFFHandle* h) { return reinterpret_cast<Priv*>(h); }

std::mutex& clip_mx() {
  static std::mutex m;
  return m;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }
void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

std::string convert(const std::string& in, const char* to, const char* from) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return in;
  std::string out;
  std::vector<char> src(in.begin(), in.end());
  char* ip = src.data();
  size_t il = src.size();
  char buf[4096];
  while (il) {
    char* op = buf;
    size_t ol = sizeof buf;
    // An error after some output is passed over: that output is kept and the next round meets the
    // same bytes with an empty buffer. Only then is one byte replaced, so a character of several
    // bytes may give several marks.
    if (iconv(cd, &ip, &il, &op, &ol) == size_t(-1) && op == buf) {
      if (errno == E2BIG) continue;
      out += '?';  // a character the other side has no code for
      ip++;
      il--;
      continue;
    }
    out.append(buf, size_t(op - buf));
  }
  iconv_close(cd);
  return out;
}

const char* charset() { return kvd_font_charset() ? "ISO-8859-2" : "ISO-8859-1"; }

// The text of the first FTXT CHRS chunk of IFF bytes, or false.
bool first_chrs(const std::vector<uint8_t>& d, std::string& out) {
  if (d.size() < 12 || be32(d.data()) != ID_FORM || be32(d.data() + 8) != ID_FTXT) return false;
  // The FORM's size counts from byte 8, so a size of 18 ends at 26; the real data length caps it.
  const size_t end = std::min<size_t>(d.size(), 8 + size_t(be32(d.data() + 4)));
  for (size_t p = 12; p + 8 <= end;) {
    const uint32_t id = be32(d.data() + p), n = be32(d.data() + p + 4);
    if (n > end - p - 8) return false;
    if (id == ID_CHRS) {
      out.assign(reinterpret_cast<const char*>(d.data() + p + 8), n);
      return true;
    }
    p += 8 + n + (n & 1);
  }
  return false;
}

std::vector<uint8_t> ftxt_of(const std::string& text) {
  // 12 bytes of FORM header, 8 of CHRS header, then the text padded to even length. Five
  // characters make 26 bytes, with 18 as the FORM's size and 5 as the chunk's.
  std::vector<uint8_t> d(20 + text.size() + (text.size() & 1), 0);
  put32(d.data(), ID_FORM);
  put32(d.data() + 4, uint32_t(d.size() - 8));
  put32(d.data() + 8, ID_FTXT);
  put32(d.data() + 12, ID_CHRS);
  put32(d.data() + 16, uint32_t(text.size()));
  memcpy(d.data() + 20, text.data(), text.size());
  return d;
}

bool read_unit(std::vector<uint8_t>& out) {
  out.clear();
  // Text on the display's clipboard comes before the file, which is read when there is none.
  if (kvdisp::shown()) {
    std::string utf8;
    if (kvdisp::clip_get(utf8)) {
      out = ftxt_of(convert(utf8, (std::string(charset()) + "//TRANSLIT").c_str(), "UTF-8"));
      return true;
    }
  }
  FILE* f = fopen(kvh_clip_path(), "rb");
  if (!f) return false;
  uint8_t buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0 && out.size() <= kMaxClip) out.insert(out.end(), buf, buf + n);
  fclose(f);
  return out.size() <= kMaxClip;
}

bool write_unit(const std::vector<uint8_t>& d) {
  // Writers share one temporary name, so they take turns.
  std::lock_guard<std::mutex> g(clip_mx());
  const std::string path = kvh_clip_path(), tmp = path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = fwrite(d.data(), 1, d.size(), f) == d.size();
  // The call stands before ok so that flushing and closing happen even after a failed write.
  ok = fflush(f) == 0 && ok;
  ok = fclose(f) == 0 && ok;
  // The rename swaps the file in one step: a reader finds the old clip or the new one, not a
  // half-written one.
  if (!ok || rename(tmp.c_str(), path.c_str()) != 0) {
    unlink(tmp.c_str());
    return false;
  }
  std::string text;
  if (kvdisp::shown() && first_chrs(d, text)) kvdisp::clip_put(convert(text, "UTF-8", charset()));
  return true;
}

struct Register {
  Register() { kvh_add_library(IFFPARSENAME, 40); }
} g_register;

}  // namespace

extern "C" {

const char* kvh_clip_path(void) {
  // The text belongs to the calling thread and is replaced by its next call, so callers that keep
  // it must copy it.
  thread_local std::string p;
  p = std::string(kvdos::host_root()) + "/clipboard.0";
  return p.c_str();
}

struct IFFHandle* AllocIFF(void) { return &(new Priv)->pub; }

void FreeIFF(struct IFFHandle* iff) {
  if (iff) delete priv(iff);
}

struct ClipboardHandle* OpenClipboard(LONG unit) {
  if (unit != 0) return nullptr;
  return new ClipboardHandle{unit};
}

void CloseClipboard(struct ClipboardHandle* clip) { delete clip; }

void InitIFFasClip(struct IFFHandle* iff) {
  if (iff) iff->iff_Flags = (iff->iff_Flags & ~ULONG(IFFF_RWBITS));
}

LONG OpenIFF(struct IFFHandle* iff, LONG mode) {
  if (!iff || !iff->iff_Stream) return IFFERR_NOSCOPE;
  Priv* p = priv(iff);
  // Saved because the reset below wipes the whole record, stops included.
  const IPTR stream = iff->iff_Stream;
  *p = Priv{};
  p->pub.iff_Stream = stream;
  p->mode = mode & IFFF_RWBITS;
  p->pub.iff_Flags = ULONG(p->mode);
  // An unreadable unit still opens, as an empty stream; ParseIFF then answers IFFERR_EOF.
  if (p->mode == IFFF_READ && !read_unit(p->data)) p->data.clear();
  p->open = true;
  return 0;
}

void CloseIFF(struct IFFHandle* iff) {
  if (!iff) return;
  Priv* p = priv(iff);
  // Stored only if the chunks are all popped and none missed its declared size; otherwise the old
  // clip stays.
  if (p->open && p->mode == IFFF_WRITE && !p->failed && p->depth == 0 && !p->data.empty()) write_unit(p->data);
  p->open = false;
  p->data.clear();
  p->depth = 0;
  p->have_cur = false;
}

LONG PushChunk(struct IFFHandle* iff, LONG type, LONG id, LONG size) {
  if (!iff) return IFFERR_NOSCOPE;
  Priv* p = priv(iff);
  if (!p->open || p->mode != IFFF_WRITE) return IFFERR_NOSCOPE;
  if (p->depth >= kDepth) return IFFERR_NOMEM;
  const bool group = ULONG(id) == ID_FORM || ULONG(id) == MAKE_ID('L', 'I', 'S', 'T') ||
                     ULONG(id) == MAKE_ID('C', 'A', 'T', ' ') || ULONG(id) == MAKE_ID('P', 'R', 'O', 'P');
  uint8_t hdr[12];
  put32(hdr, uint32_t(id));
  put32(hdr + 4, size == IFFSIZE_UNKNOWN ? 0 : uint32_t(size));
  put32(hdr + 8, uint32_t(type));
  p->data.insert(p->data.end(), hdr, hdr + 8);
  ContextNode& cn = p->stack[p->depth];
  cn = ContextNode{id, type, size, 0};
  // Set just behind the 8-byte header, so PopChunk finds the size field at start - 4.
  p->start[p->depth] = p->data.size();
  if (group) {
    p->data.insert(p->data.end(), hdr + 8, hdr + 12);
    // The type of a group counts as the first 4 bytes of its data.
    cn.cn_Scan = 4;
  }
  p->depth++;
  iff->iff_Depth = p->depth;
  return 0;
}

LONG PopChunk(struct IFFHandle* iff) {
  if (!iff) return IFFERR_NOSCOPE;
  Priv* p = priv(iff);
  if (!p->open || p->depth == 0) return IFFERR_EOF;
  p->depth--;
  iff->iff_Depth = p->depth;
  if (p->mode != IFFF_WRITE) return 0;
  ContextNode& cn = p->stack[p->depth];
  const size_t n = p->data.size() - p->start[p->depth];
  if (cn.cn_Size != IFFSIZE_UNKNOWN && size_t(cn.cn_Size) != n) {
    p->failed = true;
    return IFFERR_MANGLED;
  }
  put32(p->data.data() + p->start[p->depth] - 4, uint32_t(n));
  // Added after the size is stored, so the pad counts only for the enclosing chunk: CHRS with 5
  // bytes stores 5, while its FORM stores 4 + 8 + 6 = 18.
  if (n & 1) p->data.push_back(0);
  return 0;
}

LONG WriteChunkBytes(struct IFFHandle* iff, const void* buf, LONG n) {
  if (!iff || n < 0) return IFFERR_WRITE;
  Priv* p = priv(iff);
  if (!p->open || p->mode != IFFF_WRITE || p->depth == 0) return IFFERR_EOC;
  ContextNode& cn = p->stack[p->depth - 1];
  // Cut to the declared size: with 8 of 10 bytes written, a request for 5 writes and returns 2.
  if (cn.cn_Size != IFFSIZE_UNKNOWN && cn.cn_Scan + n > cn.cn_Size) n = cn.cn_Size - cn.cn_Scan;
  const auto* b = static_cast<const uint8_t*>(buf);
  p->data.insert(p->data.end(), b, b + n);
  cn.cn_Scan += n;
  return n;
}

LONG StopChunk(struct IFFHandle* iff, LONG type, LONG id) {
  if (!iff) return IFFERR_NOMEM;
  priv(iff)->stops.push_back({type, id});
  return 0;
}

LONG ParseIFF(struct IFFHandle* iff, LONG control) {
  if (!iff) return IFFERR_NOSCOPE;
  Priv* p = priv(iff);
  if (!p->open || p->mode != IFFF_READ) return IFFERR_NOSCOPE;
  if (control != IFFPARSE_SCAN) return IFFERR_SYNTAX;
  const std::vector<uint8_t>& d = p->data;
  // Position 0 means not yet started, so the FORM header is checked on the first call only.
  if (p->pos == 0) {
    if (d.size() < 12) return d.empty() ? IFFERR_EOF : IFFERR_NOTIFF;
    if (be32(d.data()) != ID_FORM) return IFFERR_NOTIFF;
    const uint32_t n = be32(d.data() + 4);
    if (n < 4 || n > d.size() - 8) return IFFERR_MANGLED;
    p->form_end = 8 + size_t(n);
    p->form_type = LONG(be32(d.data() + 8));
    p->pos = 12;
  } else if (p->have_cur) {
    // Resumes behind the chunk last reported, however much of it was read: 5 bytes of data at 20
    // lead to 26.
    p->pos = p->cur_data + size_t(p->cur.cn_Size) + (p->cur.cn_Size & 1);
    p->have_cur = false;
  }
  while (p->pos < p->form_end) {
    if (p->form_end - p->pos < 8) return IFFERR_MANGLED;
    const uint32_t id = be32(d.data() + p->pos), n = be32(d.data() + p->pos + 4);
    if (n > p->form_end - p->pos - 8) return IFFERR_MANGLED;
    const size_t data = p->pos + 8;
    // Stops are matched against the outer FORM's type and its direct chunks; a nested group is
    // stepped over whole.
    for (const Stop& s : p->stops)
      if (s.type == p->form_type && ULONG(s.id) == id) {
        p->cur = ContextNode{LONG(id), p->form_type, LONG(n), 0};
        p->cur_data = data;
        p->have_cur = true;
        p->depth = 2;
        iff->iff_Depth = 2;
        return 0;
      }
    p->pos = data + n + (n & 1);
  }
  // A last pad byte can carry pos past the end. Set back here, it makes further calls answer
  // IFFERR_EOF again.
  p->pos = p->form_end;
  return IFFERR_EOF;
}

LONG ReadChunkBytes(struct IFFHandle* iff, void* buf, LONG n) {
  if (!iff || n < 0) return IFFERR_READ;
  Priv* p = priv(iff);
  if (!p->open || !p->have_cur) return IFFERR_EOC;
  const LONG left = p->cur.cn_Size - p->cur.cn_Scan;
  if (n > left) n = left;
  memcpy(buf, p->data.data() + p->cur_data + size_t(p->cur.cn_Scan), size_t(n));
  p->cur.cn_Scan += n;
  return n;
}

// The node lies inside the handle's record, so the next ParseIFF or PushChunk may overwrite it.
struct ContextNode* CurrentChunk(const struct IFFHandle* iff) {
  if (!iff) return nullptr;
  Priv* p = priv(const_cast<IFFHandle*>(iff));
  if (p->mode == IFFF_WRITE) return p->depth ? &p->stack[p->depth - 1] : nullptr;
  return p->have_cur ? &p->cur : nullptr;
}

}  // extern "C"
