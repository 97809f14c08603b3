// The start page's weather and message of the day.
#include <cstring>

#include "browser/browser.h"

Weather wx;
Motd motd;

int weather_load() { return 1; }
void weather_fetch(Browser*) {}
void weather_set_cmd(Browser*, const char*) {}
void home_weather(StrBuf*, int) {}
void motd_fetch(Browser*) {}
void motd_set_cmd(Browser*, const char*) {}
void home_motd(Browser*, StrBuf*) {}
