// Asynchronous requests for page scripts (behind XMLHttpRequest and fetch): up to eight run at once without
// blocking the main loop, each owned by the tab whose page script made it, with a pool of four idle
// connections kept 15 s. Requests to another origin than the page's (ws_origin) follow the CORS rules: no
// cookies unless asked for, a preflight before a non-simple method or header, and a body only when the
// response allows the page to see it.
//
// Lines of areq_poll:
//   progress "%d P %ld %ld %ld\n": id, status, body bytes so far, Content-Length (0 when none);
//   result "%d %d <base64 type> <base64 body> %ld\n": id, status, the Content-Type value as received, the body
//   as kept and the whole body length. A request that got no usable answer has status 0 and empty fields.
#pragma once
#include <cstddef>
#include <cstdint>

struct NetConn;

// The script's credentials mode for the next areq_start (XMLHttpRequest.withCredentials, fetch's
// credentials "include"): a request to another origin then carries the page's cookies too. Cleared by
// areq_start.
extern int areq_with_credentials;

int areq_start(const char* method, const char* url, const void* body, size_t body_len, const char* extra_headers,
               int owner, char* err, size_t err_size);
int areq_pending(int owner);
int areq_wait(int id, int ms);
char* areq_poll(int owner, size_t* len_out);
void areq_abort(int id);
void areq_close_owner(int owner);
int areq_conns(int owner, NetConn** out, int max);
int areq_count(int owner);
