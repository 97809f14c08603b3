// Cookie jars: the normal jar and the private jar of private tabs (400 cookies each), Set-Cookie parsing with
// a correction for the server's clock, the Cookie request header, per-site counting and removal, and the user
// file Cookies.txt with the normal jar's persistent cookies.
//
// Cookies.txt lines: domain, host_only, path, flags, expires (Unix seconds), name, value, tab-separated. The
// flags field is 1 for Secure as it always was; bit 1 (value 2) marks HttpOnly, which page scripts never see.
#pragma once
#include <cstddef>
#include <cstdint>

struct Cookie {
  char* name;  // the block holding name, value, domain and path
  char* value;
  char* domain;
  char* path;
  uint64_t expires;  // Unix seconds; 0 = session cookie
  uint8_t host_only;
  uint8_t secure;
  uint8_t http_only;
};

enum { COOKIE_JAR_MAX = 400 };

struct CookieJar {
  Cookie slot[COOKIE_JAR_MAX];
  int32_t count;
};

extern uint64_t cookie_server_date;  // the response's Date while its Set-Cookie lines are stored, else 0

void cookie_enable(int on);
int cookie_enabled();
void cookie_private(int on);
void cookie_private_clear();
int cookie_count();
void cookie_clear();
int cookie_count_site(const char* site);
int cookie_drop_site(const char* site);
void cookie_set(const char* host, const char* path, int secure_request, const char* value);
int cookie_header(const char* host, const char* path, int secure_request, char* out, size_t size);
// The same for page scripts: HttpOnly cookies are neither shown to them nor replaced by them.
void cookie_script_set(const char* host, const char* path, int secure_request, const char* value);
int cookie_script_header(const char* host, const char* path, int secure_request, char* out, size_t size);
uint64_t cookie_parse_date(const char* text);
int cookie_save(const char* file);
int cookie_load(const char* file);

// The jar in use (tests look at its slots).
const CookieJar* cookie_jar();
