// FTP client behind the HTTP entry point: a directory comes back as a generated HTML listing, a file as an
// open passive-mode data connection read until it closes. Logins that worked are remembered for the session.
#pragma once
#include <cstdint>

struct NetConn;
struct Zone;
struct UrlParts;
struct HttpInfo;

struct FtpResult {
  NetConn* ctrl;        // the control connection, kept open while the file is read
  NetConn* data;        // the data connection of a file; null for a listing
  char* listing;        // the listing page (zone block) or null
  int64_t listing_len;
  int64_t size;         // file size, -1 when the server does not tell
  int32_t final_code;   // the transfer's final reply when it came with the RETR reply, else 0
};

// Remembers a login for a host (8 most recent hosts; texts cut to 127, 63 and 63 characters). Memory only.
void ftp_cred_set(const char* host, const char* user, const char* password);
void ftp_cred_clear();

// 1 with the HttpInfo and result filled; 0 with info->error set (and info->status 401 or 404 for logins and
// missing paths). The data connection always goes to the URL's host, whatever address a PASV reply names.
int ftp_fetch(Zone* zone, const UrlParts* url, HttpInfo* info, FtpResult* result);
void ftp_done(FtpResult* result);

// After a file's data connection was closed by the server: 1 when the transfer's final reply (final_code, or read
// from ctrl when that is 0) says it went whole. A server that cut the transfer says so there (426, 451).
int ftp_finished(NetConn* ctrl, int32_t final_code);
