// Ad-block filters. Lists are parsed twice, counting and then storing, so every table is allocated once at its
// final size inside the "filters" zone; the list texts are freed after the second pass and only the tables
// (hash sets of hosts, path prefixes, hiding rules and one block of their texts) stay.
#include "features/filter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"
#include "engine/css.h"
#include "features/plugin.h"

// The file names here end in ".txt", which dir_cb demands of a file before flt_load reads it.
const FilterList flists[FLT_LISTS] = {
    {"l_pl", "easylistpolish.txt", "https://easylist-downloads.adblockplus.org/easylistpolish.txt"},
    {"l_kad", "polskiefiltry.txt",
     "https://raw.githubusercontent.com/MajkiIT/polish-ads-filter/master/polish-adblock-filters/adblock.txt"},
    {"l_easy", "easylist.txt", "https://easylist.to/easylist/easylist.txt"},
    {"l_de", "easylistgermany.txt", "https://easylist.to/easylistgermany/easylistgermany.txt"},
    {"l_en", "adservers-en.txt", "https://pgl.yoyo.org/adservers/serverlist.php?hostformat=adblockplus&mimetype=plaintext"},
};

namespace {

// The limit covers the list texts and the tables together, because during a load both live in this
// one zone.
constexpr uint64_t kZoneLimit = 6ull * 1024 * 1024;
constexpr int64_t kMaxFile = 3 * 1024 * 1024;
constexpr int kMaxFiles = 15;
constexpr uint32_t kMaxSet = 1u << 20;
constexpr size_t kMaxSelector = 512;
constexpr size_t kUserLine = 700;
constexpr const char kHide[] = "{display:none!important}\n";
// The user file sits in the list directory and ends in ".txt", so flt_load picks it up in the same
// scan as the downloaded lists.
constexpr const char kUserFile[] = "custom.txt";
constexpr const char kOldUserFile[] = "moje.txt";
// The leading "!" makes parse_rule and user_rule_line treat this line as a comment, so it is
// neither loaded nor counted as a user rule.
constexpr const char kUserHeader[] = "! Korvane: elementy ukryte z menu (prawy przycisk - Zablokuj element)\n";

// Parsed as the first text of every load, so these rules apply even with no directory or no list
// files. Like any rule without a domain, each must name a class or an id.
constexpr const char kBuiltIn[] =
    "##.adsbygoogle\n##.ad-banner\n##.ad-slot\n##.ad-container\n##.ad-wrapper\n##.advertisement\n##.advert\n"
    "##.banner-ad\n##.GoogleActiveViewElement\n##.OUTBRAIN\n##.trc_rbox_container\n##.sponsored-ad\n"
    "##.adBanner\n##.adbox\n##.ad-box\n##.reklama\n##.ad-placeholder\n";

// Open addressing with linear probing. A zero slot means empty, so stored hashes must not be zero,
// and cap must be a power of two because positions are masked with cap - 1.
struct HashSet {
  uint64_t* slot;
  uint32_t cap;
  uint32_t n;
};

struct PathRule {
  uint64_t host;
  const char* prefix;
};

// A key of 0 means the selector names no class or id, and flt_css then skips the name test. The
// texts live in the zone and die with it.
struct HideRule {
  uint64_t key;
  const char* sel;
  const char* domains;  // null: every site
};

struct Tables {
  Zone* zone;
  HashSet block, allow;
  PathRule* path;
  int npath, cap_path;
  HideRule* hide;
  int nhide, cap_hide;
};
Tables g;

const char* g_skip[8];
int g_nskip;

enum RuleKind { R_NONE, R_HIDE, R_BLOCK, R_ALLOW, R_PATH };

// One rule of a line; the texts point into the line.
struct Rule {
  RuleKind kind;
  const char* a;  // selector, or host
  size_t alen;
  const char* b;  // domain list, or path prefix
  size_t blen;
  // Set for R_HIDE only: the sel_key hash, or 0 when the selector has no usable name.
  uint64_t key;
};

// The low bit is forced on so that no host hashes to 0, the mark of an empty slot. Storing and
// looking up must both go through here, or the values would not agree.
uint64_t hash_host(const char* h, size_t n) { return css_hash(h, n) | 1; }

// c is one of the characters of set (a NUL byte of a list never is).
bool one_of(const char* set, char c) { return c && strchr(set, c); }

bool has_text(const char* s, size_t n, const char* what) {
  const size_t k = strlen(what);
  for (size_t i = 0; i + k <= n; i++)
    if (memcmp(s + i, what, k) == 0) return true;
  return false;
}

// The probe has no step limit: it ends because set_add stops at three quarters full, which leaves
// empty slots to run into. A set without slots contains nothing.
bool set_has(const HashSet& s, uint64_t h) {
  if (!s.cap) return false;
  for (uint32_t i = uint32_t(h) & (s.cap - 1);; i = (i + 1) & (s.cap - 1)) {
    if (s.slot[i] == h) return true;
    if (!s.slot[i]) return false;
  }
}

// Duplicates are dropped, so n counts distinct hosts. A host that arrives when the set is three
// quarters full is silently left out.
void set_add(HashSet& s, uint64_t h) {
  if (!s.cap || s.n >= s.cap / 4 * 3) return;
  uint32_t i = uint32_t(h) & (s.cap - 1);
  while (s.slot[i]) {
    if (s.slot[i] == h) return;
    i = (i + 1) & (s.cap - 1);
  }
  s.slot[i] = h;
  s.n++;
}

// Picks a power of two that keeps n entries under set_add's fill limit. For n = 100 the wish is
// 100 + 33 + 16 = 149, which gives 256 slots, and set_add accepts 192. Above kMaxSet the table no
// longer grows.
uint32_t set_cap(uint64_t n) {
  uint64_t want = n + n / 3 + 16, c = 64;
  while (c < want && c < kMaxSet) c <<= 1;
  return uint32_t(c);
}

// The rule of one line, already trimmed.
Rule parse_rule(const char* s, size_t n) {
  Rule r{};
  if (!n || s[0] == '!' || s[0] == '[') return r;
  if (n >= 2) {
    for (size_t i = 0; i + 1 < n; i++) {
      // The first "#" followed by one of these marks decides the line. In "example.com##.ad" that
      // is i = 11: the domain list is the 11 bytes before it and the selector is ".ad".
      if (s[i] != '#' || !one_of("#$?@", s[i + 1])) continue;
      if (s[i + 1] != '#') return r;  // style injection, extended rules and exceptions
      const char* sel = s + i + 2;
      const size_t sn = n - i - 2;
      // Selectors of kMaxSelector bytes or more, and those with extended syntax that sel_bad
      // knows, give no rule.
      if (!sn || sel[0] == '+' || sel[0] == '^' || sn >= kMaxSelector || sel_bad(sel, sn)) return r;
      const uint64_t key = sel_key(sel, sn);
      if (!key && i == 0) return r;  // a rule for every site must name a class or an id
      r.kind = R_HIDE;
      r.a = sel;
      r.alen = sn;
      r.b = s;
      r.blen = i;
      r.key = key;
      return r;
    }
  }
  bool allow = false;
  if (n >= 2 && s[0] == '@' && s[1] == '@') {
    allow = true;
    s += 2;
    n -= 2;
  }
  // Only rules anchored at a host are supported. Plain substring patterns and anything else
  // without "||" give R_NONE.
  if (n <= 2 || s[0] != '|' || s[1] != '|') return r;
  // Options after "$" are cut off and otherwise ignored, so "||ads.example.com^$third-party"
  // blocks the host everywhere. A rule limited by "domain=" is dropped instead, since without its
  // limit it would block too much.
  if (const char* d = static_cast<const char*>(memchr(s, '$', n))) {
    if (has_text(d, n - size_t(d - s), "domain=")) return r;
    n = size_t(d - s);
  }
  const char* h = s + 2;
  const char* end = s + n;
  const char* he = h;
  while (he < end && !one_of("*/:^", *he)) he++;
  if (he == h) return r;
  r.a = h;
  r.alen = size_t(he - h);
  // Nothing, or just a closing "^", after the host means the whole host: "||ads.example.com^"
  // becomes R_BLOCK, and with "@@" in front R_ALLOW.
  if (he == end || (*he == '^' && he + 1 == end)) {
    r.kind = allow ? R_ALLOW : R_BLOCK;
    return r;
  }
  if (*he == '/' && !allow) {
    const char* pe = end;
    while (pe > he && one_of("*|^", pe[-1])) pe--;
    if (memchr(he, '*', size_t(pe - he))) return r;
    r.kind = R_PATH;
    r.b = he;
    r.blen = size_t(pe - he);
  }
  return r;
}

// Calls fn for the rule of every line of a text.
template <typename Fn>
void each_rule(const char* t, size_t len, Fn fn) {
  for (size_t pos = 0; pos < len;) {
    const char* nl = static_cast<const char*>(memchr(t + pos, '\n', len - pos));
    const size_t end = nl ? size_t(nl - t) : len;
    const char* s = t + pos;
    size_t n = end - pos;
    pos = end + 1;
    while (n && (*s == ' ' || *s == '\t')) s++, n--;
    while (n && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r')) n--;
    const Rule r = parse_rule(s, n);
    if (r.kind != R_NONE) fn(r);
  }
}

struct Text {
  char* data;
  size_t len;
};

struct DirList {
  char names[kMaxFiles][108];
  int64_t sizes[kMaxFiles];
  int n;
};

// Compares without regard to case, so "LIST.TXT" passes for ".txt".
bool ends_ci(const char* s, const char* tail) {
  const size_t n = strlen(s), t = strlen(tail);
  return n >= t && strcasecmp(s + n - t, tail) == 0;
}

void dir_cb(const char* name, int64_t size, uint64_t, void* data) {
  auto* d = static_cast<DirList*>(data);
  // The name limit matches the 108-byte slots including the NUL, and the size check keeps empty
  // and oversized files out. Files beyond kMaxFiles are ignored in the order the scan delivers
  // them.
  if (d->n >= kMaxFiles || !ends_ci(name, ".txt") || size < 1 || size > kMaxFile || strlen(name) >= 108) return;
  if (!strcasecmp(name, "README.txt") || !strcasecmp(name, "CzytajTo.txt")) return;
  // Names given to flt_skip are left out here, before any memory is spent on their text.
  for (int i = 0; i < g_nskip; i++)
    if (g_skip[i] && !strcasecmp(name, g_skip[i])) return;
  snprintf(d->names[d->n], sizeof d->names[0], "%s", name);
  d->sizes[d->n++] = size;
}

void user_path(const char* dir, const char* name, char* out, size_t size) { plat_join(out, size, dir, name); }


// Reads the user file whole onto the heap: 1 read (buf may be empty), 0 missing, -1 unreadable.
int user_read(const char* dir, char** buf, size_t* len) {
  *buf = nullptr;
  *len = 0;
  char path[300], from[300];
  user_path(dir, kUserFile, path, sizeof path);
  if (!plat_replaced_name(path, from, sizeof from)) return plat_exists(path) ? -1 : 0;
  const int64_t size = plat_file_size(from);
  if (size < 0) return plat_exists(from) ? -1 : 0;
  if (size > kMaxFile) return -1;
  char* b = static_cast<char*>(malloc(size_t(size) + 1));
  if (!b) return -1;
  const int64_t got = size ? plat_read_file(from, b, size) : 0;
  // A short read counts as unreadable. Callers write the file back from this buffer, so a partial
  // text would cost the user the remaining rules.
  if (got != size) {
    free(b);
    return -1;
  }
  b[size] = 0;
  *buf = b;
  *len = size_t(size);
  return 1;
}

// The whole user file anew: a temporary file put in place, so a failure leaves the old one.
int user_write(const char* dir, const char* a, size_t an, const char* b, size_t bn) {
  char path[300], tmp[304];
  user_path(dir, kUserFile, path, sizeof path);
  snprintf(tmp, sizeof tmp, "%s.tmp", path);
  PlatFile f = plat_fopen_w(tmp);
  if (!f) return 0;
  bool ok = (!an || plat_fwrite(f, a, int64_t(an)) == int64_t(an)) && (!bn || plat_fwrite(f, b, int64_t(bn)) == int64_t(bn));
  plat_fclose(f);
  if (!ok || !plat_replace(tmp, path)) {
    plat_fdelete(tmp);
    return 0;
  }
  return 1;
}

// An older user file takes the current name when that does not exist yet: copied whole into place, and only
// then removed, so a failure keeps it.
void user_migrate(const char* dir) {
  if (!dir || !*dir) return;
  char now[300], old[300];
  user_path(dir, kUserFile, now, sizeof now);
  user_path(dir, kOldUserFile, old, sizeof old);
  if (plat_exists(now) || !plat_exists(old)) return;
  const int64_t size = plat_file_size(old);
  if (size < 0 || size > kMaxFile) return;
  char* b = static_cast<char*>(malloc(size_t(size) + 1));
  if (!b) return;
  if ((size == 0 || plat_read_file(old, b, size) == size) && user_write(dir, b, size_t(size), nullptr, 0))
    plat_fdelete(old);
  free(b);
}

// Whether a user file line is a rule: its first character that is no space or tab is none of "!", "[", CR
// and the line's end.
bool user_rule_line(const char* s, size_t n) {
  size_t i = 0;
  while (i < n && (s[i] == ' ' || s[i] == '\t')) i++;
  return i < n && s[i] != '!' && s[i] != '[' && s[i] != '\r' && s[i] != '\n';
}

// Loads the tables on first use. A null dir never starts a load, and an already existing zone is
// kept as it is.
bool ensure_loaded(const char* dir) { return g.zone || (dir && flt_load(dir)); }

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

// True when host equals e or is a subdomain of it. For "ads.example.com" and "example.com" the
// byte at 15 - 11 - 1 = 3 is a dot, so it matches; "badexample.com" has "d" there and does not.
bool tail_is(const char* host, size_t hn, const char* e, size_t en) {
  if (!en || hn < en) return false;
  for (size_t i = 0; i < en; i++)
    if (lower(host[hn - en + i]) != lower(e[i])) return false;
  return hn == en || host[hn - en - 1] == '.';
}

}  // namespace

// Hashes one class or id name that the page must contain for the selector to match, without its
// "." or "#", so flt_css can discard rules cheaply. Returns 0 when there is none.
uint64_t sel_key(const char* sel, size_t len) {
  if (!sel) return 0;
  // The last compound selector starts after the last combinator at depth 0.
  size_t start = 0;
  int depth = 0;
  for (size_t i = 0; i < len; i++) {
    const char c = sel[i];
    // An escaped character is stepped over so that an escaped space or bracket does not count as
    // syntax.
    if (c == '\\') {
      i++;
    } else if (c == '(' || c == '[') {
      depth++;
    } else if (c == ')' || c == ']') {
      if (depth) depth--;
    } else if (!depth && (c == ' ' || c == '+' || c == '>' || c == '~')) {
      start = i + 1;
    }
  }
  // The first pass looks in the last compound, the second in the whole selector. ".box > .ad"
  // gives "ad"; "#ad > div" finds nothing in "div" and falls back to "ad", an ancestor the match
  // needs as well.
  for (int pass = 0; pass < 2; pass++) {
    const size_t from = pass ? 0 : start;
    if (pass && start == 0) break;
    depth = 0;
    for (size_t i = from; i < len; i++) {
      const char c = sel[i];
      if (c == '\\') {
        i++;
        continue;
      }
      if (c == '(' || c == '[') {
        depth++;
        continue;
      }
      if (c == ')' || c == ']') {
        if (depth) depth--;
        continue;
      }
      // Names inside parentheses or brackets are passed over: in "div:not(.x)" the page need not
      // contain "x", so it must not serve as the key.
      if (depth || (c != '.' && c != '#')) continue;
      char name[128];
      size_t k = 0, j = i + 1;
      for (; j < len && k < 127; j++) {
        char d = sel[j];
        if (one_of(" #+,.:>[~", d)) break;
        // Escapes are undone before hashing, so "sm\:ad" gives the name "sm:ad".
        if (d == '\\' && j + 1 < len) d = sel[++j];
        name[k++] = d;
      }
      if (k) return css_hash(name, k);
    }
  }
  return 0;
}

// Finds filter-list extensions that are no plain CSS, and "{", which would break out of the
// selector in the generated sheet.
int sel_bad(const char* sel, size_t len) {
  static const char* const kBad[] = {":has(",   ":-abp",     ":xpath(",    ":style(",   ":matches-",
                                     ":upward(", ":remove(", ":watch-attr", ":min-text", ":others(",
                                     ":has-text(", ":if(",   "{"};
  for (const char* b : kBad)
    if (has_text(sel, len, b)) return 1;
  return 0;
}

int dom_match(const char* list, const char* host) {
  if (!list || !host) return 0;
  const size_t hn = strlen(host);
  bool incl = false, hit = false;
  for (const char* p = list; *p;) {
    const size_t n = strcspn(p, ",|");
    const bool ex = n && *p == '~';
    const char* e = ex ? p + 1 : p;
    const size_t en = ex ? n - 1 : n;
    if (en) {
      const bool m = tail_is(host, hn, e, en);
      if (ex && m) return 0;
      if (!ex) {
        incl = true;
        hit = hit || m;
      }
    }
    p += n;
    if (*p) p++;
  }
  return hit || !incl ? 1 : 0;
}

// All table memory belongs to the zone, so destroying it frees everything at once. Resetting g
// then clears the dangling pointers and makes flt_loaded report 0.
void flt_free() {
  if (g.zone) zone_destroy(g.zone);
  g = Tables{};
}

int flt_loaded() { return g.zone ? 1 : 0; }

// Keeps the pointers, not copies, so the names must stay valid for later loads. It has no effect
// on tables already loaded, and names beyond the eighth are ignored.
void flt_skip(const char* const* names, int n) {
  if (n < 0) n = 0;
  if (n > 8) n = 8;
  for (int i = 0; i < n; i++) g_skip[i] = names ? names[i] : nullptr;
  g_nskip = n;
}

// Replaces the tables completely and returns the number of stored rules, or 0 on failure. The old
// tables are gone even if the new load fails.
int flt_load(const char* dir) {
  flt_free();
  user_migrate(dir);
  Zone* z = zone_create("filters", kZoneLimit);
  if (!z) return 0;
  // Set before anything else is allocated, so that fail() can release the zone through flt_free.
  g.zone = z;
  auto fail = [] {
    flt_free();
    return 0;
  };

  // One place more than kMaxFiles, for the built-in text at index 0.
  Text texts[kMaxFiles + 1];
  int nt = 0;
  texts[nt++] = Text{const_cast<char*>(kBuiltIn), sizeof kBuiltIn - 1};
  if (dir && *dir) {
    static DirList d;  // large, and loads never nest
    d.n = 0;
    plat_dir_scan(dir, dir_cb, &d);
    for (int i = 0; i < d.n; i++) {
      char path[400];
      plat_join(path, sizeof path, dir, d.names[i]);
      char* buf = static_cast<char*>(zone_alloc(z, uint64_t(d.sizes[i])));
      if (!buf) return fail();
      const int64_t got = plat_read_file(path, buf, d.sizes[i]);
      // A file that cannot be read is skipped and the load goes on, whereas running out of zone
      // memory ends it.
      if (got <= 0) {
        zone_free(buf);
        continue;
      }
      texts[nt++] = Text{buf, size_t(got)};
    }
  }

  uint64_t nblock = 0, nallow = 0, nhide = 0, npath = 0, bytes = 0;
  for (int i = 0; i < nt; i++)
    each_rule(texts[i].data, texts[i].len, [&](const Rule& r) {
      switch (r.kind) {
        case R_BLOCK: nblock++; break;
        case R_ALLOW: nallow++; break;
        // Must add up exactly what keep() stores later, each text plus its NUL. "example.com##.ad"
        // takes 3 + 1 for the selector and 11 + 1 for the domain, 16 bytes.
        case R_HIDE: nhide++, bytes += r.alen + 1 + (r.blen ? r.blen + 1 : 0); break;
        case R_PATH: npath++, bytes += r.blen + 1; break;
        default: break;
      }
    });

  g.block.cap = set_cap(nblock);
  g.allow.cap = set_cap(nallow);
  // The 64 spare entries are room for rules that flt_add_user adds without a reload.
  g.cap_hide = int(nhide + 64);
  g.cap_path = int(npath + 8);
  g.block.slot = static_cast<uint64_t*>(zone_calloc(z, g.block.cap, sizeof(uint64_t)));
  g.allow.slot = static_cast<uint64_t*>(zone_calloc(z, g.allow.cap, sizeof(uint64_t)));
  g.hide = static_cast<HideRule*>(zone_calloc(z, uint64_t(g.cap_hide), sizeof(HideRule)));
  g.path = static_cast<PathRule*>(zone_calloc(z, uint64_t(g.cap_path), sizeof(PathRule)));
  char* arena = static_cast<char*>(zone_alloc(z, bytes + 1));
  if (!g.block.slot || !g.allow.slot || !g.hide || !g.path || !arena) return fail();

  size_t used = 0;
  // Copies a text into the arena with a closing NUL. There is no bounds check: it relies on the
  // counting pass having seen the same rules, so the two switches must change together.
  auto keep = [&](const char* s, size_t n) {
    char* p = arena + used;
    memcpy(p, s, n);
    p[n] = 0;
    used += n + 1;
    return p;
  };
  for (int i = 0; i < nt; i++)
    each_rule(texts[i].data, texts[i].len, [&](const Rule& r) {
      switch (r.kind) {
        case R_BLOCK: set_add(g.block, hash_host(r.a, r.alen)); break;
        case R_ALLOW: set_add(g.allow, hash_host(r.a, r.alen)); break;
        case R_HIDE:
          if (g.nhide < g.cap_hide) {
            HideRule& h = g.hide[g.nhide++];
            h.key = r.key;
            h.sel = keep(r.a, r.alen);
            h.domains = r.blen ? keep(r.b, r.blen) : nullptr;
          }
          break;
        case R_PATH:
          if (g.npath < g.cap_path) g.path[g.npath++] = PathRule{hash_host(r.a, r.alen), keep(r.b, r.blen)};
          break;
        default: break;
      }
    });
  // Starts at 1 because text 0 is the built-in constant, not zone memory. The stored rules no
  // longer point into the texts by now.
  for (int i = 1; i < nt; i++) zone_free(texts[i].data);
  const int total = g.nhide + int(g.block.n) + int(g.allow.n) + g.npath;
  return total > 0 ? total : 0;
}

// Returns 1 when the address should be blocked. Without loaded tables, or for an address without
// "://" or one that does not parse, the answer is 0.
int flt_block_url(const char* url) {
  if (!g.zone || !url || !strstr(url, "://")) return 0;
  UrlParts u;
  if (!url_parse(url, &u)) return 0;
  size_t hn = strlen(u.host);
  while (hn && u.host[hn - 1] == '.') hn--;
  const char* h = u.host;
  const char* end = u.host + hn;
  const size_t pn = strlen(u.path);
  // Tries the host and then each parent domain: "a.ads.example.com", "ads.example.com",
  // "example.com", "com". The most specific level with a rule decides, and on the same level an
  // exception beats a block.
  while (h < end) {
    const uint64_t k = hash_host(h, size_t(end - h));
    if (set_has(g.allow, k)) return 0;
    if (set_has(g.block, k)) return 1;
    for (int i = 0; i < g.npath; i++)
      if (g.path[i].host == k) {
        const size_t n = strlen(g.path[i].prefix);
        if (n <= pn && memcmp(u.path, g.path[i].prefix, n) == 0) return 1;
      }
    const char* dot = static_cast<const char*>(memchr(h, '.', size_t(end - h)));
    if (!dot) break;
    h = dot + 1;
  }
  return 0;
}

// Writes one CSS rule for each hiding rule that fits the host and the names on the page, and
// returns the length. Separate rules matter: browsers discard a whole selector list when one
// selector in it is invalid.
int flt_css(const char* host, FltHasFn has, void* ctx, char* out, size_t size) {
  if (!out || size < 2) return 0;
  out[0] = 0;
  if (!g.zone) return 0;
  size_t o = 0;
  const size_t tail = sizeof kHide - 1;
  for (int i = 0; i < g.nhide; i++) {
    const HideRule& r = g.hide[i];
    // The name test first: it is the cheaper one, and most pages use few of the names.
    if (r.key && has && !has(ctx, r.key)) continue;
    // A rule bound to domains is not used when the host is unknown.
    if (r.domains && (!host || !dom_match(r.domains, host))) continue;
    const size_t n = strlen(r.sel);
    // Stops at the first rule that does not fit, so the sheet ends with a complete rule and the
    // remaining ones are left out.
    if (o + n + tail + 32 >= size) break;
    memcpy(out + o, r.sel, n);
    memcpy(out + o + n, kHide, tail);
    o += n + tail;
  }
  out[o] = 0;
  return int(o);
}

int flt_add_user(const char* dir, const char* host, const char* selector) {
  if (!host || !*host || !selector || !*selector) return 0;
  // The selector reaches every page's hiding sheet and the host the user file: neither may carry anything
  // but one selector and one host.
  const size_t sn = strlen(selector);
  if (sn >= kMaxSelector || sel_bad(selector, sn)) return 0;
  for (const unsigned char* p = (const unsigned char*)selector; *p; p++)
    if (*p < 0x20 || strchr("{};<\\", *p)) return 0;
  // The host as the site list keys it (lower case, without "www."), the form pages are looked up by.
  char key[JS_SITE_KEY];
  if (!plug_js_site_host(host, key, sizeof key)) return 0;
  char line[kUserLine + 1];
  const int ln = snprintf(line, sizeof line, "%s##%s\n", key, selector);
  // snprintf returns the length it needed, so this refuses a cut-off line instead of saving half a
  // selector.
  if (ln < 0 || size_t(ln) > kUserLine) return 0;
  // Must come before the file is written: a load afterwards would read the new line, and the
  // insertion below would then store the rule a second time.
  ensure_loaded(dir);
  if (dir && *dir) {
    plat_mkdir(dir);
    user_migrate(dir);
    char* old;
    size_t on;
    const int st = user_read(dir, &old, &on);
    if (st < 0) return 0;  // never rewrite what could not be read
    int ok;
    if (!on) {
      char first[sizeof kUserHeader + kUserLine + 1];
      const int fn = snprintf(first, sizeof first, "%s%s", kUserHeader, line);
      ok = user_write(dir, first, size_t(fn), nullptr, 0);
    } else if (old[on - 1] != '\n') {
      // The file's last line lacks its newline, so one is put in front; otherwise the new rule
      // would be glued to the old one.
      char withnl[kUserLine + 2];
      const int wn = snprintf(withnl, sizeof withnl, "\n%s", line);
      ok = user_write(dir, old, on, withnl, size_t(wn));
    } else {
      ok = user_write(dir, old, on, line, size_t(ln));
    }
    free(old);
    if (!ok) return 0;
  }
  // Makes the rule work at once. If the spare entries are used up or the zone is full, a rule
  // saved in the file takes effect at the next flt_load.
  if (g.zone && g.nhide < g.cap_hide) {
    char* sel = zone_strdup(g.zone, selector);
    char* dom = zone_strdup(g.zone, key);
    if (sel && dom) g.hide[g.nhide++] = HideRule{sel_key(selector, sn), sel, dom};
  }
  return 1;
}

// Calls cb with a number from 1 upward and the text of each rule, and returns the count; cb may be
// null. flt_user_del takes these numbers, so both must count lines through user_rule_line.
int flt_user_list(const char* dir, FltUserFn cb, void* ctx) {
  if (!dir || !*dir) return 0;
  ensure_loaded(dir);
  user_migrate(dir);
  char* buf;
  size_t len;
  if (user_read(dir, &buf, &len) <= 0) return 0;
  int count = 0;
  for (size_t pos = 0; pos < len;) {
    const char* nl = static_cast<const char*>(memchr(buf + pos, '\n', len - pos));
    const size_t end = nl ? size_t(nl - buf) : len;
    const char* s = buf + pos;
    const size_t n = end - pos;
    pos = end + 1;
    if (!user_rule_line(s, n)) continue;
    // Large enough for any line flt_add_user writes, 699 bytes without the newline. Longer lines
    // typed by hand are cut for display only.
    char rule[kUserLine];
    size_t k = n < sizeof rule - 1 ? n : sizeof rule - 1;
    memcpy(rule, s, k);
    while (k && (rule[k - 1] == ' ' || rule[k - 1] == '\r')) k--;
    rule[k] = 0;
    count++;
    if (cb) cb(count, rule, ctx);
  }
  free(buf);
  return count;
}

// Removes rule n as numbered by flt_user_list. Only the file changes, so the rule stays in the
// loaded tables until the next flt_load.
int flt_user_del(const char* dir, int n) {
  if (!dir || !*dir || n < 1) return 0;
  ensure_loaded(dir);
  user_migrate(dir);
  char* buf;
  size_t len;
  if (user_read(dir, &buf, &len) <= 0) return 0;
  int count = 0, ok = 0;
  for (size_t pos = 0; pos < len;) {
    const char* nl = static_cast<const char*>(memchr(buf + pos, '\n', len - pos));
    // The end includes the newline, so the line disappears whole and the parts before and after it
    // join cleanly.
    const size_t end = nl ? size_t(nl - buf) + 1 : len;
    if (user_rule_line(buf + pos, end - pos) && ++count == n) {
      ok = user_write(dir, buf, pos, buf + end, len - end);
      break;
    }
    pos = end;
  }
  free(buf);
  return ok;
}

// Returns 1 when at least one line of the text parses to a rule this filter can use. Nothing is
// stored, and no lists need be loaded.
int flt_line_ok(const char* line, size_t len) {
  if (!line) return 0;
  int ok = 0;
  each_rule(line, len, [&](const Rule&) { ok = 1; });
  return ok;
}

// The network figure covers blocked hosts and path rules but not exceptions. Hosts are counted
// once however many lists name them, while repeated hiding rules each count.
void flt_counts(int* network, int* hiding) {
  if (network) *network = g.zone ? int(g.block.n) + g.npath : 0;
  if (hiding) *hiding = g.zone ? g.nhide : 0;
}

uint64_t flt_mem() { return g.zone ? zone_used(g.zone) : 0; }
