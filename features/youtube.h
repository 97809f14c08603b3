// The video service's pages as a small page of our own: navigation feeds the service's page in chunks to a
// collector, which scans the script-embedded JSON and meta tags for video records and watch-page facts keeping
// only a sliding window of the text, and then writes a UTF-8 page with a search form, the video's facts and a
// table of videos.
#pragma once
#include <cstddef>
#include <cstdint>

struct Zone;

struct YtVideo {
  char id[12];
  char title[200];
  char channel[80];
  char path[80];  // the channel's path on the main host
  char length[16];
  char views[40];
  char published[40];
};

constexpr int yt_max_videos = 40;
constexpr uint64_t yt_window = 65536;

struct YtCollector {
  Zone* zone;
  int32_t watch;       // a watch page
  char* buf;           // yt_window + 1 bytes
  uint64_t len;
  char query[200];     // the decoded search_query of the address
  char vid[12];        // the watch page's own video
  char title[300];
  char owner[100];
  char channel_id[40];
  char views[24];
  char date[16];
  char length[12];
  char page_title[200];
  char* desc;          // 5,200 bytes once found
  YtVideo* videos;     // yt_max_videos records
  int32_t count;
};

// A new collector for the page at url, or null when memory failed.
YtCollector* yt_begin(Zone* zone, const char* url);
// Appends a chunk of the service's page.
void yt_feed(YtCollector* c, const char* data, size_t len);
// Scans what is left, writes the page (UTF-8 HTML in the zone, *len bytes) and frees the collector. Null when no
// memory was available at all. Counts one hit of the "youtube" feature.
char* yt_finish(YtCollector* c, size_t* len);
