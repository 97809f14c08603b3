// The browser record: the one object `br` of the browser core, zero-filled at start. Every browser-core
// call takes it first.
#pragma once
#include <cstdint>

#include "net/download.h"

struct Zone;

struct Browser {
  Zone* zone;        // the interface zone "interfejs": tabs, request records; dl.zone is it too
  DownloadTable dl;  // the download table, its folder and the video player
};
