// The HTTP/1.1 client: requests with the tab's cookies, redirects, a small keep-alive pool, response
// descriptions, and the bodies (Content-Length, chunked, read until close, gzip inflated whole), plus one-call
// whole fetches. Also serves the built-in benchmark page and, for the address bar, local files.
#pragma once
#include <cstddef>
#include <cstdint>

struct NetConn;
struct Zone;

struct HttpInfo {
  int32_t status;
  char url[1536];          // the final URL after redirects
  char content_type[64];   // media type without parameters
  char charset[24];
  char disposition[200];
  int64_t content_length;  // -1 when absent, also for gzip bodies
  int64_t max_age;         // -1 none
  int32_t cache_policy;    // 0 cacheable, 1 no-cache or private, 2 no-store
  int64_t range_start;     // -1 none
  int64_t range_total;     // -1 none
  uint8_t gzip;
  char validator[80];      // strong ETag, else Last-Modified
  char allow_origin[200];  // Access-Control-Allow-Origin, empty when absent
  char error[128];
};

// A chunked body as it arrives, read alike by the HTTP client and the page scripts' requests: size lines
// (extensions skipped), the data, the line end after it, the last chunk and its trailer. Lines may end in LF
// alone; a size line or trailer line is at most 8192 bytes, the whole trailer too.
struct HttpChunks {
  int32_t state;
  int64_t left;    // data bytes left of the current chunk; nonzero only while data is due
  int64_t size;    // of the chunk whose size line is being read
  int32_t digits;  // of that size line
  int32_t line;    // bytes of the current size or trailer line
  int32_t trailer; // bytes of the trailer so far
};

enum HttpChunkStep {
  HTTP_CHUNK_MORE,          // every byte given was taken: more are needed
  HTTP_CHUNK_DATA,          // stopped where data begins: take at most left bytes, then http_chunks_took
  HTTP_CHUNK_END,           // the body ended after the bytes taken
  HTTP_CHUNK_BROKEN,        // not a chunked body from here on
  HTTP_CHUNK_LINE_LONG,     // a size or trailer line passed its limit
  HTTP_CHUNK_TRAILER_LONG,  // the trailer passed its limit
};

// Steps over the bytes at p[0..n) that are not data (never called while left is nonzero); *used counts those
// taken.
int http_chunks_scan(HttpChunks* c, const char* p, int64_t n, int64_t* used);
// k data bytes (at most left) were taken.
void http_chunks_took(HttpChunks* c, int64_t k);

// A client's keep-alive pool: four connections, each idle at most 15 s; a fifth takes the place of the
// longest idle one. hits counts the connections found for a request.
struct HttpPoolSlot {
  NetConn* conn;
  char host[128];
  int32_t port;
  int32_t tls;
  int64_t when;
};
struct HttpPool {
  HttpPoolSlot slot[4];
  int32_t hits;
};

// An idle connection to host:port, or null. One with something to read (the server's close, or bytes no
// request asked for, which would be taken as the next answer) is closed instead.
NetConn* http_pool_take(HttpPool* p, const char* host, int port, int tls);
void http_pool_put(HttpPool* p, NetConn* c, const char* host, int port, int tls);
void http_pool_close(HttpPool* p);

struct HttpRequest {
  NetConn* conn;
  char host[128];
  int32_t port;
  int32_t tls;
  int32_t keep_alive;
  int32_t complete;
  int32_t mem_body;
  char* mem;
  int64_t mem_len, mem_pos;
  int32_t truncated;
  char buf[8192];
  int32_t buf_pos, buf_len;
  int32_t chunked;
  int32_t ended;
  int64_t remaining;
  HttpChunks chunks;
  HttpInfo info;
  Zone* zone;
  NetConn* ftp_ctrl;
  int32_t ftp_final;  // the FTP transfer's final reply when already read, else 0
  int32_t fail;       // why the body ended short (or 0): a stall, Stop, a limit, a broken body or the close
};

struct FetchResult {
  int32_t status;
  char url[1536];
  char content_type[64];
  char charset[28];
  char* body;  // NUL-terminated, in the caller's zone; null when nothing was read
  uint64_t length;
  int32_t truncated;
  int64_t max_age;
  int32_t cache_policy;
  char error[128];
};

typedef int (*HttpProgressFn)(uint64_t got, void* data);

// Set by callers right before a request and reset afterwards.
extern const char* http_method;
extern const char* http_accept;
extern int http_no_gzip;
extern const char* http_xhdr;
extern const char* http_origin;
// Nonzero: a redirect to another scheme, host or port neither sends nor stores cookies (page scripts' fetches).
extern int http_own_cookies;
extern int64_t http_post_len;
extern const char* http_user_agent;
extern const char* http_lang;
extern int http_file_ok;

HttpRequest* http_open_post(Zone* zone, const char* url, HttpInfo* out, const char* body);
HttpRequest* http_open(Zone* zone, const char* url, HttpInfo* out);
void http_close(HttpRequest* r);
NetConn* http_conn(HttpRequest* r);
HttpInfo* http_info(HttpRequest* r);
void http_pool_flush();
int http_pool_hits();

int http_read(HttpRequest* r, void* buf, int n);
int http_complete(HttpRequest* r);
int http_ready(HttpRequest* r);
// Why the body ended short, as a text for the user; "" while nothing went wrong.
const char* http_fail_text(HttpRequest* r);
int http_read_all(Zone* zone, HttpRequest* r, FetchResult* out, uint64_t max, HttpProgressFn progress, void* data);
int http_get(Zone* zone, const char* url, FetchResult* out, uint64_t max, HttpProgressFn progress, void* data);

// Header texts of a received answer, shared by the script requests and WebSockets.
// The value of the first "name:" line (any letter case), blanks trimmed, into out; 0 when there is none.
int http_hdr_value(const char* head, size_t len, const char* name, char* out, size_t size);
// Whether a comma-separated list holds item, in any letter case or (exact_case) exactly.
int http_list_has(const char* list, const char* item, int exact_case);
