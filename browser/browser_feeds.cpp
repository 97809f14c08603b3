// The start page's news feeds.
#include <cstring>

#include "browser/browser.h"

Feed feeds[FEED_MAX];
int32_t nfeeds = -1;

int feeds_load() {
  if (nfeeds < 0) nfeeds = 0;
  return 1;
}
int feeds_save() { return 1; }
int feed_fetch(Browser*, Feed*) { return 0; }
void feed_icon_fetch(Browser*, const Feed*) {}
void feeds_refresh(Browser*) {}
void feed_set_cmd(Browser*, const char*) {}
void home_feeds(Browser*, StrBuf*, int) {}
