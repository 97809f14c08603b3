// The browser record: the one object `br` of the browser core, zero-filled at start. Every browser-core
// call takes it first.
#pragma once
#include <cstdint>

struct Zone;
struct Download;

struct Browser {
  Zone* zone;                 // the interface zone "interfejs": tabs, request records, download records
  Download* downloads[64];    // the download table, index 0 the newest
  int32_t dl_count;
  char dl_dir[200];           // setting dl_dir, default "PROGDIR:Downloads"
  char video_player[160];     // setting video_player; empty: none
};
