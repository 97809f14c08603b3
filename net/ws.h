// WebSockets for page scripts: up to eight client sockets (RFC 6455) with a blocking opening handshake, masked
// frames out, fragmented and control frames in, and received messages handed to the script add-on as lines
// of Base64 text. Also the Base64 coder of the script bridge and the page origin that script requests carry.
//
// Lines of ws_poll: "%d %d <base64>\n" (socket id, opcode 1 text or 2 binary, payload) and "%d c %d\n"
// (socket id, close code).
#pragma once
#include <cstddef>
#include <cstdint>

struct NetConn;

// The origin of the page whose script is served ("https://example.org", "http://host:8080"), set by the browser
// core before it opens a socket or starts an asynchronous request; empty for a page without one.
extern char ws_origin[200];

int ws_open(const char* url, int owner, char* err, size_t size);
int ws_send(int id, int binary, const void* data, size_t len);
void ws_close(int id);
void ws_close_owner(int owner);
int ws_pending(int owner);
char* ws_poll(int owner, size_t* len_out);
int ws_conns(int owner, NetConn** out, int max);
int ws_count(int owner);

// Base64, standard alphabet with "=" padding; out holds 4 * ((len + 2) / 3) + 1 bytes.
size_t ws_b64enc(const void* data, size_t len, char* out);
// Characters outside the alphabet are skipped; out holds 3/4 of the text length + 4 bytes.
size_t ws_b64dec(const char* text, void* out);
