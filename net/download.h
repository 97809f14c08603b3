// Downloads: which responses are saved, their file names, a table of at most 64 downloads pumped by the main
// loop without blocking, automatic retries resumed with Range requests, pausing and resuming, and the list
// file Downloads.txt that keeps them across runs. A finished video download marked for playing starts the
// external video player.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/plat_amiga.h"

struct HttpInfo;
struct HttpRequest;
struct Zone;

struct Download {
  char name[108];
  char path[300];
  char dir[200];
  HttpRequest* req;  // the running transfer, or null
  PlatFile file;
  int64_t received;
  int64_t total;  // 0 or less when not known
  int64_t started;
  int64_t sample_time, sample_bytes;
  int64_t speed;  // bytes per second, smoothed
  int32_t state;  // 0 running or waiting to retry, 1 done, 2 interrupted or failed, 3 cancelled, 4 file deleted
  char message[64];
  char* buf;  // 8 KiB transfer buffer while running
  char* referer;
  uint64_t finished;  // Unix seconds
  uint8_t play;       // start the external video player when done
  char* url;          // fetched again to resume; none for file: and data: sources
  char validator[80];
  uint8_t gzip;
  int8_t retries;
  int64_t retry_at;  // plat_ms of the next retry; 0 none
  int64_t last_data; // plat_ms of the transfer's start or its last bytes
  int64_t best;      // the most bytes the file ever held
  int64_t mark;      // best when the transfer was (re)started
  uint8_t unranged;  // restarted from the beginning although a part was there
};

// The downloads' own record: the table and what its entries are made with. The browser record embeds it
// (`br.dl`), zero-filled at start, its zone the interface zone.
struct DownloadTable {
  Zone* zone;               // the interface zone "interfejs", where the download records live
  Download* downloads[64];  // index 0 the newest
  int32_t dl_count;
  char dl_dir[200];         // setting dl_dir, default "PROGDIR:Downloads"
  char video_player[160];   // setting video_player; empty: none
};

int dl_should_download(const HttpInfo* info);
void dl_filename(const HttpInfo* info, char* out, size_t size);

Download* dl_start(DownloadTable* t, HttpRequest* req, const char* referer);
Download* dl_fetch(DownloadTable* t, const char* url, const char* referer);
Download* dl_new(DownloadTable* t, const HttpInfo* info, const char* referer);
Download* dl_save_mem(DownloadTable* t, const char* url, const void* data, uint64_t length, const char* referer);

int dl_step(DownloadTable* t);
void dl_pause(DownloadTable* t, int index);
int dl_resume(DownloadTable* t, int index);
int dl_can_resume(const Download* d);
void dl_cancel(DownloadTable* t, int index);
void dl_cancel_all(DownloadTable* t);
void dl_suspend_all(DownloadTable* t);
int dl_delete_file(DownloadTable* t, int index);
void dl_remove(DownloadTable* t, int index);
void dl_clear(DownloadTable* t);

int dl_running(DownloadTable* t);
int dl_progress(DownloadTable* t);
void dl_status_text(const Download* d, char* out, size_t size);
void dl_size_text(int64_t bytes, char* out, size_t size);

void dl_list_load(DownloadTable* t, const char* path);
void dl_list_sync(DownloadTable* t);
