// Test doubles of the site-feature queries the HTML parser makes, with a record of every call. Include in
// exactly one source file of a program.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "features/plugin.h"

namespace kvplug {
// Features reported as on ("radio", "js", "video", ...), and the answers of the video-link and embed queries.
inline std::vector<std::string> on;
inline std::vector<std::string> calls;
inline std::string video_label, video_url;  // empty: no bar
inline std::string embed_thumb, embed_link;  // empty: not an embed
inline void reset() {
  on.clear();
  calls.clear();
  video_label.clear();
  video_url.clear();
  embed_thumb.clear();
  embed_link.clear();
}
}  // namespace kvplug

int plug_on(const char* name) {
  kvplug::calls.push_back(std::string("on ") + name);
  for (const std::string& n : kvplug::on)
    if (n == name) return 1;
  return 0;
}

int plug_dark_on() { return 0; }

int plug_embed(const char* src, char* thumb, size_t thumb_size, char* link, size_t link_size) {
  kvplug::calls.push_back(std::string("embed ") + src);
  if (kvplug::embed_thumb.empty()) return 0;
  snprintf(thumb, thumb_size, "%s", kvplug::embed_thumb.c_str());
  snprintf(link, link_size, "%s", kvplug::embed_link.c_str());
  return 1;
}

int plug_radio_link(const char* page_url, char*, size_t, char*, size_t) {
  kvplug::calls.push_back(std::string("radio_link ") + (page_url ? page_url : "-"));
  return 0;
}

int plug_video_link(const char* page_url, const char*, size_t src_len, const char* video, int mode, char* label,
                    size_t label_size, char* url, size_t url_size) {
  kvplug::calls.push_back("video_link " + std::string(page_url ? page_url : "-") + " " + std::to_string(src_len) +
                          " " + (video ? video : "-") + " " + std::to_string(mode));
  if (kvplug::video_label.empty()) return 0;
  snprintf(label, label_size, "%s (%d)", kvplug::video_label.c_str(), mode);
  snprintf(url, url_size, "%s&m=%d", kvplug::video_url.c_str(), mode);
  return 1;
}
