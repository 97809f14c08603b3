// URL records of http, https and ftp: parsing, formatting, resolving references and the registrable site.
#pragma once
#include <cstddef>
#include <cstdint>

struct UrlParts {
  char scheme[8];
  char host[128];
  int32_t port;
  char path[1536];  // with the query, always starting with "/"
  char user[64];
  char password[64];
};

int url_parse(const char* text, UrlParts* out);
void url_format(const UrlParts* u, char* out, size_t size);
int url_resolve(const UrlParts* base, const char* ref, char* out, size_t size);
int url_site(const char* url, char* out, size_t size);
// The host, with ":port" when the port is not the scheme's own: the form of Host lines and origins.
void url_hostport(const UrlParts* u, char* out, size_t size);
