// Disk cache entries: "KVC1 expiry length" (whole) or "KVC2 expiry" (streamed) on the first line, the URL on
// the second, then the body. Both kinds are written under a ".part" name and renamed when complete; the entry
// they replace waits as ".old" until then.
#include "net/cache.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/plat_amiga.h"
#include "base/url.h"
#include "base/zone.h"

namespace {

// While this is empty nothing is stored or found. Readers check only this name, so existing
// entries are still served with g_on at 0, whereas writing, cache_drop and cache_drop_site go
// through cache_enabled.
char g_dir[200];
// One entry may take a quarter of this at most, 4194304 bytes by default; grew calls evict once
// g_total passes the whole.
uint64_t g_limit = 16777216;
int g_on = 1;
// Stops cache_put and cache_wopen only; lookups go on.
int g_private;
int64_t g_total = -1;  // -1 unmeasured
int g_clearing = -1;   // -1 unknown, 0 none, 1 the "_old" directory is being emptied

constexpr int kMaxList = 8000;
constexpr int kMaxWritten = 512;
constexpr int kStep = 40;
// Four hex digits each, the same text that starts an entry's file name, so a plain four-character
// compare finds a site's entries.
char g_keys[4][5];
int g_nkeys;
char (*g_drop)[19];  // names listed for the pending site keys (heap, kMaxList)
int g_drop_n, g_drop_pos;
// False makes the next cache_drop_step scan again; cache_drop_site clears it so that the list
// covers the added key.
bool g_listed;
char g_written[kMaxWritten][19];
int g_written_n;

// 32-bit FNV-1a. File names on disk are built from it, so with any change here earlier entries
// would no longer be found.
uint32_t fnv(const char* s) {
  uint32_t h = 2166136261u;
  for (; *s; s++) {
    h ^= static_cast<unsigned char>(*s);
    h *= 16777619u;
  }
  return h;
}

// Folds the hash to 16 bits by XOR of its halves: 0x12345678 gives 0x5678 ^ 0x1234 = 0x444C. Two
// sites can share a key, and removing one then removes the other's entries too. Key 0 also stands
// for URLs without a site.
uint32_t site_key(const char* site) {
  if (!site || !site[0]) return 0;
  const uint32_t h = fnv(site);
  return (h & 0xFFFF) ^ (h >> 16);
}

// The name is 4 digits of site key, 8 of URL hash, 4 of a second hash and ".c": 18 characters plus
// the terminator. The site key must come first, as condemned and list_drop compare the first four
// characters.
void entry_name(const char* url, char out[19]) {
  char site[256];
  const uint32_t key = url_site(url, site, sizeof site) ? site_key(site) : 0;
  uint32_t small = 5381;
  for (const char* p = url; *p; p++) small = (small * 33 + static_cast<unsigned char>(*p)) & 0xFFFF;
  snprintf(out, 19, "%04lx%08lx%04lx.c", static_cast<unsigned long>(key), static_cast<unsigned long>(fnv(url)),
           static_cast<unsigned long>(small));
}

void entry_path(const char* url, char* out, size_t size, char name[19]) {
  entry_name(url, name);
  plat_join(out, size, g_dir, name);
}

// Matches finished entries only: names ending in ".c.part" or ".c.old" fail, and so does a bare
// ".c".
bool ends_c(const char* name) {
  const size_t n = strlen(name);
  return n > 2 && strcmp(name + n - 2, ".c") == 0;
}

bool was_written(const char* name) {
  for (int i = 0; i < g_written_n; i++)
    if (strcmp(g_written[i], name) == 0) return true;
  return false;
}

// Names are kept only while a site removal is pending, as nothing else consults them; drop_reset
// empties the list.
void note_written(const char* name) {
  // Entry names are 18 characters; anything longer is not an entry a site removal could spare.
  if (g_nkeys == 0 || g_written_n >= kMaxWritten || strlen(name) >= sizeof g_written[0] || was_written(name)) return;
  snprintf(g_written[g_written_n++], sizeof g_written[0], "%.18s", name);
}

// An entry a pending site removal will delete, and that was not written since it was scheduled.
bool condemned(const char* name) {
  // Lets cache_get and cache_ropen treat an entry as gone before cache_drop_step has reached its
  // file.
  for (int i = 0; i < g_nkeys; i++)
    if (strncmp(name, g_keys[i], 4) == 0) return !was_written(name);
  return false;
}

// Called on the writing paths only, so a lookup never creates the directory.
bool dir_ready() { return g_dir[0] && (plat_exists(g_dir) || plat_mkdir(g_dir)); }

// The header of an entry: expiry, body length (-1 streamed), header length; 0 when malformed or not for url.
int parse_head(const char* buf, int64_t n, const char* url, uint64_t* expiry, int64_t* body_len, int64_t* head_len) {
  // Searches stay within n because the buffer need not be terminated. For "KVC1 900 5", "ab" and
  // "hello" on three lines, the newlines are at 10 and 13, so the header length is 14 and the body
  // length 5.
  const char* nl1 = static_cast<const char*>(memchr(buf, '\n', size_t(n)));
  if (!nl1) return 0;
  const char* nl2 = static_cast<const char*>(memchr(nl1 + 1, '\n', size_t(buf + n - nl1 - 1)));
  if (!nl2) return 0;
  const size_t ul = strlen(url);
  // Different URLs can hash to the same file name; comparing the stored URL turns such a clash
  // into a miss instead of another page's body.
  if (size_t(nl2 - nl1 - 1) != ul || memcmp(nl1 + 1, url, ul) != 0) return 0;
  char line[64];
  const size_t ll = size_t(nl1 - buf);
  if (ll >= sizeof line) return 0;
  // A terminated copy keeps strtoull from running past the first line.
  memcpy(line, buf, ll);
  line[ll] = 0;
  char* end;
  if (strncmp(line, "KVC2 ", 5) == 0) {
    *expiry = strtoull(line + 5, &end, 10);
    if (end == line + 5 || *end) return 0;
    *body_len = -1;
  } else if (strncmp(line, "KVC1 ", 5) == 0) {
    *expiry = strtoull(line + 5, &end, 10);
    if (end == line + 5 || *end != ' ') return 0;
    char* e2;
    *body_len = int64_t(strtoull(end + 1, &e2, 10));
    // A length too large for int64_t turns negative here and is refused, which keeps -1 free to
    // mean streamed.
    if (e2 == end + 1 || *e2 || *body_len < 0) return 0;
  } else {
    return 0;
  }
  *head_len = int64_t(nl2 + 1 - buf);
  return 1;
}

// ---- Directory lists ---------------------------------------------------------------------------------------
struct Ent {
  char name[24];
  int64_t size;
  uint64_t date;
};
// With e null, collect only adds up sizes. total covers finished entries even when they no longer
// fit the list, so it can exceed the sum of the n listed sizes.
struct EntList {
  Ent* e;
  int n, cap;
  int64_t total;
};

bool ends_with(const char* name, const char* tail) {
  const size_t n = strlen(name), t = strlen(tail);
  return n > t && strcmp(name + n - t, tail) == 0;
}

// Files a killed writer left: ".part" entries never finished, ".old" ones whose replacement never got its
// name. Noted while a directory is listed and dealt with after.
constexpr int kMaxStray = 64;
// An entry name plus ".part" is 23 characters, which just fits with its terminator. Strays beyond
// the 64th wait for a later scan.
char g_stray[kMaxStray][24];
int g_nstray;
int g_writers;  // streamed entries open for writing

void note_stray(const char* name) {
  if (g_nstray < kMaxStray && strlen(name) < 24 && (ends_with(name, ".c.part") || ends_with(name, ".c.old")))
    snprintf(g_stray[g_nstray++], 24, "%s", name);
}

void sweep_strays() {
  char path[300];
  for (int i = 0; i < g_nstray; i++) {
    plat_join(path, sizeof path, g_dir, g_stray[i]);
    if (ends_with(path, ".part")) {
      // Not while an entry is being written here: its ".part" is not a stray.
      if (g_writers == 0) plat_fdelete(path);
    } else {
      // Cuts off ".old", leaving the entry's own name, which is what plat_recover is given.
      path[strlen(path) - 4] = 0;
      // The entry as it was before the interrupted write, unless a newer one stands.
      plat_recover(path);
    }
  }
  g_nstray = 0;
}

// Puts a finished ".part" in place of path; the old entry stays (as ".old") until the new one has its name.
bool commit(const char* tmp, const char* path) {
  char old[310];
  snprintf(old, sizeof old, "%s.old", path);
  const bool had = plat_exists(path) != 0;
  if (had) {
    // The entry itself stands, so an ".old" left from before is outdated and would only occupy the
    // name needed next.
    plat_fdelete(old);
    if (!plat_rename(path, old)) return false;
  }
  if (!plat_rename(tmp, path)) {
    // Puts the former entry back under its name; the caller deletes the ".part".
    if (had) plat_rename(old, path);
    return false;
  }
  if (had) plat_fdelete(old);
  return true;
}

void collect(const char* name, int64_t size, uint64_t mtime, void* data) {
  EntList* l = static_cast<EntList*>(data);
  // Must come before the ends_c test, which turns strays away.
  note_stray(name);
  if (!ends_c(name)) return;
  l->total += size;
  if (!l->e || l->n >= l->cap || strlen(name) >= 24) return;
  Ent& e = l->e[l->n++];
  snprintf(e.name, sizeof e.name, "%s", name);
  e.size = size;
  e.date = mtime;
}

// Deletes entries with the oldest date first until 80% of the limit is left: 16777216 gives a goal
// of 13421768 bytes. The gap keeps the next small write from starting another scan. A limit of 0
// gives goal 0, which is how cache_clear uses it.
void evict(uint64_t limit) {
  if (!g_dir[0]) return;
  Zone* z = zone_create("cache", 524288);
  if (!z) return;
  EntList l{static_cast<Ent*>(zone_alloc(z, sizeof(Ent) * kMaxList)), 0, kMaxList, 0};
  g_nstray = 0;
  const bool listed = l.e && plat_dir_scan(g_dir, collect, &l);
  sweep_strays();
  if (listed) {
    qsort(l.e, size_t(l.n), sizeof(Ent), [](const void* a, const void* b) {
      // Compared rather than subtracted, since a 64-bit difference does not fit the int that qsort
      // expects.
      const uint64_t x = static_cast<const Ent*>(a)->date, y = static_cast<const Ent*>(b)->date;
      return x < y ? -1 : x > y ? 1 : 0;
    });
    const int64_t goal = int64_t(limit / 10 * 8);
    int64_t total = l.total;
    char path[300];
    for (int i = 0; i < l.n && total > goal; i++) {
      plat_join(path, sizeof path, g_dir, l.e[i].name);
      // A file that could not be deleted still counts, so g_total stays in step with the disk.
      if (plat_fdelete(path)) total -= l.e[i].size;
    }
    g_total = total;
  }
  zone_destroy(z);
}

// Call it after the new file has its final name: when the total is unmeasured, the scan in
// cache_usage already counts that file, and adding bytes as well would count it twice.
void grew(int64_t bytes) {
  if (g_total < 0)
    cache_usage(nullptr, nullptr);
  else
    g_total += bytes;
  if (g_total > int64_t(g_limit)) evict(g_limit);
}

// Up to kStep plain files of a directory.
struct Few {
  char names[kStep][108];
  int n;
};
// Files past kStep are ignored here and turn up in the scan of a later step.
void few(const char* name, int64_t, uint64_t, void* data) {
  Few* f = static_cast<Few*>(data);
  if (f->n < kStep) snprintf(f->names[f->n++], 108, "%s", name);
}

void old_dir(char* out, size_t size) { snprintf(out, size, "%s_old", g_dir); }

// Looks for the "_old" directory once and remembers the answer, so a clearing cut short by the
// program's end resumes in the next run. cache_config makes it look again.
int clearing() {
  if (g_clearing < 0) {
    char old[210];
    old_dir(old, sizeof old);
    g_clearing = g_dir[0] && plat_dir_scan(old, nullptr, nullptr) ? 1 : 0;
  }
  return g_clearing;
}

// Deletes up to kStep files of dir; 1 when it held none (and the directory itself was then deleted).
int empty_some(const char* dir) {
  // Static to keep over 4 KB off the stack, so calls must not overlap.
  static Few f;
  f.n = 0;
  // A directory that cannot be scanned counts as empty, so the caller does not keep retrying it.
  if (!plat_dir_scan(dir, few, &f)) return 1;
  char path[320];
  for (int i = 0; i < f.n; i++) {
    plat_join(path, sizeof path, dir, f.names[i]);
    plat_fdelete(path);
  }
  // The directory goes only in a step that found no files: 90 files take steps of 40, 40 and 10,
  // then a fourth deletes the directory.
  if (f.n) return 0;
  plat_fdelete(dir);
  return 1;
}

void cache_gc_step() {
  char old[210], js[220];
  old_dir(old, sizeof old);
  // The script add-on's bytecode cache inside goes first, one step per slice of files and one for itself.
  plat_join(js, sizeof js, old, "JS");
  // Goes on to the outer directory only if "JS" is absent, or is empty yet could not be deleted;
  // returning in that last case would repeat the same step forever.
  if (plat_exists(js) && (!empty_some(js) || !plat_exists(js))) return;
  // An old directory that cannot be deleted (something else inside) ends the clearing rather than looping.
  if (empty_some(old)) g_clearing = 0;
}

void list_drop(const char* name, int64_t, uint64_t, void* data) {
  (void)data;
  if (!ends_c(name) || strlen(name) != 18 || g_drop_n >= kMaxList) return;
  bool match = false;
  for (int i = 0; i < g_nkeys; i++)
    if (strncmp(name, g_keys[i], 4) == 0) match = true;
  if (match && !was_written(name)) snprintf(g_drop[g_drop_n++], 19, "%s", name);
}

// Ends the removal of all pending sites together. g_total becomes unmeasured because
// cache_drop_step does not subtract what it deletes.
void drop_reset() {
  g_nkeys = 0;
  g_drop_n = g_drop_pos = 0;
  g_listed = false;
  g_written_n = 0;
  free(g_drop);
  g_drop = nullptr;
  g_total = -1;
}

// The first call only lists, later ones delete up to kStep names each: 100 names take one listing
// step and three deleting steps, the last of which resets the state.
void cache_drop_step() {
  if (g_nkeys == 0) return;
  if (!g_listed) {
    if (!g_drop) g_drop = static_cast<char(*)[19]>(malloc(size_t(kMaxList) * 19));
    // Without memory the keys stay pending and the next step tries again.
    if (!g_drop) return;
    g_drop_n = g_drop_pos = 0;
    plat_dir_scan(g_dir, list_drop, nullptr);
    g_listed = true;
    return;
  }
  char path[300];
  for (int k = 0; k < kStep && g_drop_pos < g_drop_n; k++, g_drop_pos++) {
    const char* name = g_drop[g_drop_pos];
    // Asked again because the entry may have been rewritten between the listing and this step.
    if (was_written(name)) continue;
    plat_join(path, sizeof path, g_dir, name);
    plat_fdelete(path);
  }
  if (g_drop_pos >= g_drop_n) drop_reset();
}

}  // namespace

void cache_config(const char* dir, uint64_t limit, int on) {
  snprintf(g_dir, sizeof g_dir, "%s", dir ? dir : "");
  g_limit = limit;
  g_on = on;
  // Total and clearing state belong to the previous directory, so both are measured afresh when
  // next needed.
  g_total = -1;
  g_clearing = -1;
}

int cache_enabled() { return g_on && g_dir[0] ? 1 : 0; }
const char* cache_dir() { return g_dir; }
void cache_private(int on) { g_private = on; }

// Stores a whole body at once, or silently nothing when a condition fails. Zero lengths and zero
// lifetimes are not stored.
void cache_put(const char* url, const void* data, uint64_t length, uint64_t lifetime) {
  if (!url || !data || !length || !lifetime || !cache_enabled() || g_private || length > g_limit / 4) return;
  if (!dir_ready()) return;
  char path[300], tmp[308], name[19];
  entry_path(url, path, sizeof path, name);
  snprintf(tmp, sizeof tmp, "%s.part", path);
  char head[64];
  const int hl = snprintf(head, sizeof head, "KVC1 %lu %lu\n", static_cast<unsigned long>(plat_time() + int64_t(lifetime)),
                          static_cast<unsigned long>(length));
  PlatFile f = plat_fopen_w(tmp);
  if (!f) return;
  const int64_t ul = int64_t(strlen(url));
  const bool ok = plat_fwrite(f, head, hl) == hl && plat_fwrite(f, url, ul) == ul && plat_fwrite(f, "\n", 1) == 1 &&
                  plat_fwrite(f, data, int64_t(length)) == int64_t(length);
  // Closed before the delete or rename below, since AmigaDOS refuses to delete a file still in
  // use.
  plat_fclose(f);
  if (!ok) {
    plat_fdelete(tmp);
    return;
  }
  if (!commit(tmp, path)) {
    plat_fdelete(tmp);
    return;
  }
  // Only after a successful commit: noting a failed write would spare the old entry from a pending
  // site removal.
  note_written(name);
  grew(hl + ul + 1 + int64_t(length));
}

// On success the caller gets a block from zone holding the body alone, with a zero byte after it
// that length does not count. On a miss both outputs are null and 0.
int cache_get(Zone* zone, const char* url, char** data, uint64_t* length) {
  if (data) *data = nullptr;
  if (length) *length = 0;
  if (!url || !g_dir[0]) return 0;
  char path[300], name[19];
  entry_path(url, path, sizeof path, name);
  if (condemned(name)) {
    plat_fdelete(path);
    return 0;
  }
  int64_t size = plat_file_size(path);
  // No file under the final name may mean that a commit stopped between its two renames;
  // plat_recover is tried before giving up.
  if (size < 0 && plat_recover(path)) size = plat_file_size(path);
  if (size < 1) return 0;
  char* buf = static_cast<char*>(zone_alloc(zone, uint64_t(size) + 1));
  if (!buf) return 0;
  const int64_t got = plat_read_file(path, buf, size);
  uint64_t expiry;
  int64_t body, head;
  // A "KVC1" entry must have exactly the size its header states. A "KVC2" one records no length
  // and relies on having been renamed only when complete.
  if (got != size || !parse_head(buf, size, url, &expiry, &body, &head) || (body >= 0 && body != size - head)) {
    zone_free(buf);
    return 0;
  }
  if (int64_t(expiry) < plat_time()) {
    zone_free(buf);
    plat_fdelete(path);
    return 0;
  }
  const int64_t n = size - head;
  // Source and target overlap, hence memmove. The body moves to the front so that the returned
  // pointer is the allocated block itself.
  memmove(buf, buf + head, size_t(n));
  buf[n] = 0;
  // Renews the date evict sorts by, so entries in use are deleted last.
  plat_touch(path);
  if (data) *data = buf;
  if (length) *length = uint64_t(n);
  return 1;
}

int cache_drop(const char* url) {
  if (!url || !cache_enabled()) return 0;
  char path[300], name[19];
  entry_path(url, path, sizeof path, name);
  const int64_t size = plat_file_size(path);
  if (size < 0 || !plat_fdelete(path)) return 0;
  // An unmeasured total stays -1, and a measured one never drops below 0, which would read as
  // unmeasured.
  if (g_total >= 0) g_total = g_total > size ? g_total - size : 0;
  return 1;
}

CacheWriter* cache_wopen(Zone* zone, const char* url, uint64_t lifetime) {
  if (!url || !lifetime || !cache_enabled() || g_private || !dir_ready()) return nullptr;
  CacheWriter* w = static_cast<CacheWriter*>(zone_calloc(zone, 1, sizeof(CacheWriter)));
  if (!w) return nullptr;
  w->zone = zone;
  char name[19];
  entry_path(url, w->path, sizeof w->path, name);
  snprintf(w->tmp, sizeof w->tmp, "%s.part", w->path);
  w->file = plat_fopen_w(w->tmp);
  if (!w->file) {
    zone_free(w);
    return nullptr;
  }
  // Held until cache_wclose, so that a scan meanwhile does not sweep away this ".part" file. Each
  // writer returned must therefore be closed, even after a failure.
  g_writers++;
  char head[40];
  const int hl = snprintf(head, sizeof head, "KVC2 %lu\n", static_cast<unsigned long>(plat_time() + int64_t(lifetime)));
  const int64_t ul = int64_t(strlen(url));
  // A failed header still returns a writer; cache_write then answers 0 and cache_wclose deletes
  // the file.
  if (plat_fwrite(w->file, head, hl) != hl || plat_fwrite(w->file, url, ul) != ul || plat_fwrite(w->file, "\n", 1) != 1)
    w->failed = 1;
  w->header_len = hl + ul + 1;
  return w;
}

int cache_write(CacheWriter* w, const void* data, int64_t n) {
  if (!w || w->failed) return 0;
  if (n <= 0) return 1;
  w->written += n;
  // The size is unknown at opening, so the quarter limit is checked as data arrives. Once failed
  // is set, later writes are refused.
  if (uint64_t(w->written) > g_limit / 4 || plat_fwrite(w->file, data, n) != n) w->failed = 1;
  return w->failed ? 0 : 1;
}

// Commits only if asked to, nothing failed and the body is not empty; otherwise the ".part" file
// is deleted and an earlier entry stays. Frees w in either case.
void cache_wclose(CacheWriter* w, int commit_it) {
  if (!w) return;
  plat_fclose(w->file);
  if (g_writers > 0) g_writers--;
  bool done = false;
  if (commit_it && !w->failed && w->written > 0) done = commit(w->tmp, w->path);
  if (done) {
    const char* slash = strrchr(w->path, '/');
    const char* colon = strrchr(w->path, ':');
    // note_written needs the bare entry name; the colon case covers a cache placed directly on a
    // volume.
    const char* base = slash ? slash + 1 : colon ? colon + 1 : w->path;
    note_written(base);
    grew(w->header_len + w->written);
  } else {
    plat_fdelete(w->tmp);
  }
  zone_free(w);
}

CacheReader* cache_ropen(Zone* zone, const char* url) {
  // URLs over 336 characters miss here, so that both header lines fit the 399 bytes read below.
  // cache_get has no such bound.
  if (!url || !g_dir[0] || strlen(url) + 64 > 400) return nullptr;
  char path[300], name[19];
  entry_path(url, path, sizeof path, name);
  if (condemned(name)) {
    plat_fdelete(path);
    return nullptr;
  }
  int64_t size = plat_file_size(path);
  if (size < 0 && plat_recover(path)) size = plat_file_size(path);
  if (size < 1) return nullptr;
  char head[400];
  const int64_t got = plat_read_file(path, head, 399);
  uint64_t expiry;
  int64_t body, hl;
  if (got < 1 || !parse_head(head, got, url, &expiry, &body, &hl) || (body >= 0 && body != size - hl)) return nullptr;
  if (int64_t(expiry) < plat_time()) {
    plat_fdelete(path);
    return nullptr;
  }
  CacheReader* r = static_cast<CacheReader*>(zone_calloc(zone, 1, sizeof(CacheReader)));
  if (!r) return nullptr;
  r->zone = zone;
  // -1 for a streamed entry, which is read until the file ends; otherwise the bytes still to
  // deliver.
  r->remaining = body;
  r->file = plat_fopen_r(path);
  // Reading the header again leaves the file positioned at the first body byte.
  if (!r->file || plat_fread(r->file, head, hl) != hl) {
    if (r->file) plat_fclose(r->file);
    zone_free(r);
    return nullptr;
  }
  plat_touch(path);
  return r;
}

// Returns 0 at the end and also on a read error. With 100 bytes remaining, calls for 64 give 64,
// 36, then 0.
int64_t cache_read(CacheReader* r, void* buf, int64_t n) {
  if (!r || n <= 0 || r->remaining == 0) return 0;
  if (r->remaining > 0 && n > r->remaining) n = r->remaining;
  const int64_t k = plat_fread(r->file, buf, n);
  if (k <= 0) return 0;
  if (r->remaining > 0) r->remaining -= k;
  return k;
}

void cache_rclose(CacheReader* r) {
  if (!r) return;
  if (r->file) plat_fclose(r->file);
  zone_free(r);
}

// Also refreshes g_total and sweeps strays, which is why grew calls it with two nulls. The entry
// list is allocated only when count is wanted, and count stops at kMaxList.
void cache_usage(uint64_t* total, uint64_t* count) {
  EntList l{nullptr, 0, 0, 0};
  Zone* z = nullptr;
  if (count) {
    z = zone_create("cache", 524288);
    if (z) {
      l.e = static_cast<Ent*>(zone_alloc(z, sizeof(Ent) * kMaxList));
      l.cap = l.e ? kMaxList : 0;
    }
  }
  g_nstray = 0;
  if (g_dir[0]) plat_dir_scan(g_dir, collect, &l);
  sweep_strays();
  g_total = l.total;
  if (total) *total = uint64_t(l.total);
  if (count) *count = uint64_t(l.n);
  if (z) zone_destroy(z);
}

void cache_clear() {
  if (!g_dir[0]) return;
  char old[210];
  old_dir(old, sizeof old);
  // Renaming empties the cache at once and leaves the deleting to cache_bg_step. While an earlier
  // "_old" is still being emptied, or if the rename fails, evict deletes the entries directly.
  if (clearing() != 1 && plat_rename(g_dir, old)) {
    plat_mkdir(g_dir);
    g_total = 0;
    g_clearing = 1;
    return;
  }
  evict(0);
}

int cache_drop_site(const char* site) {
  if (!cache_enabled() || !site || !site[0]) return 0;
  char key[5];
  snprintf(key, sizeof key, "%04lx", static_cast<unsigned long>(site_key(site)));
  // A site already pending counts as accepted; a fifth distinct key is refused with 0.
  for (int i = 0; i < g_nkeys; i++)
    if (strcmp(g_keys[i], key) == 0) return 1;
  if (g_nkeys >= 4) return 0;
  snprintf(g_keys[g_nkeys++], 5, "%s", key);
  g_listed = false;
  g_drop_n = g_drop_pos = 0;
  return 1;
}

int cache_bg_pending() { return (g_dir[0] && clearing() == 1) || g_nkeys > 0 ? 1 : 0; }

void cache_bg_step() {
  // Clearing goes first; site removals can wait, since condemned already hides their entries from
  // lookups.
  if (g_dir[0] && clearing() == 1)
    cache_gc_step();
  else
    cache_drop_step();
}
