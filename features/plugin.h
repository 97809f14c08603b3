// The registry of built-in site features: one static table of fifteen rows with the user's switches, the hooks
// that take part in page loads, hit counters and options. The rest of the program asks whether a feature is on,
// reads options and calls the dispatchers, which call the hooks of the features that are on in table order.
#pragma once
#include <cstddef>
#include <cstdint>

struct FeatureOption {
  const char* key;
  const char* label;    // Polish, shown through TR
  const char* choices;  // "a|b|c", or null for yes/no
  int32_t value;
};

struct SiteFeature {
  const char* id;
  const char* title;
  const char* desc;
  int32_t ready;
  int32_t on;
  int (*rewrite)(const char* url, char* out, size_t size);
  int (*block)(const char* url);
  int (*fallback)(const char* url, const char* body, size_t len, char* out, size_t size, char* post,
                  size_t post_size);
  int (*css)(const char* url, char* out, size_t room);
  uint64_t hits;
  FeatureOption* opts;
  int32_t nopts;
};

constexpr int nplugins = 15;
extern SiteFeature plugins[nplugins];
extern int32_t plug_ddg_html;
// The outside services the features point at ("https://" and the host).
extern const char* plug_search_alt_base;
extern const char* plug_yt_host;       // the video service's main web host
extern const char* plug_yt_nocookie;   // its privacy-mode host
extern const char* plug_yt_img;        // its thumbnail host

SiteFeature* plug_find(const char* id);
int plug_on(const char* name);
int plug_dark_on();
int plug_opt(const char* id, const char* key);
int plug_opt_set(const char* id, const char* key, int value);
int plug_rewrite(const char* url, char* out, size_t size);
int plug_block(const char* url);
int plug_fallback(const char* url, const char* body, size_t len, char* out, size_t size, char* post,
                  size_t post_size);
int plug_css(const char* url, char* out, size_t size);
int plug_any_css();
const char* plug_ddg_url();
int plug_yt_page(const char* url);
int plug_embed(const char* src, char* thumb, size_t thumb_size, char* link, size_t link_size);
int plug_radio_link(const char* page_url, char* name, size_t name_size, char* link, size_t link_size);
int plug_video_link(const char* page_url, const char* src, size_t src_len, const char* video, int mode, char* label,
                    size_t label_size, char* url, size_t url_size);
// Puts every switch and option back to its default and clears the hit counters.
void plug_reset();
