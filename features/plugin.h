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

// The hooks of the search, ad-block, consent, light-page and video-service features (called only by the
// dispatchers). A rewrite hook returns 1 only when the whole new URL fitted into out.
int google_rewrite(const char* url, char* out, size_t size);
int google_fallback(const char* url, const char* body, size_t len, char* out, size_t size, char* post,
                    size_t post_size);
int ads_block(const char* url);
int cookies_rewrite(const char* url, char* out, size_t size);  // plants consent cookies, never rewrites
int cookies_block(const char* url);
int cookies_css(const char* url, char* out, size_t size);
int lite_rewrite(const char* url, char* out, size_t size);
int yt_rewrite(const char* url, char* out, size_t size);
// The search query remembered for the fallback (still percent-encoded; empty when none).
extern char g_last_q[512];

// The per-site script list (at most 40 host keys, +1 allow, -1 deny), saved as the setting "js_sites".
enum { JS_SITE_MAX = 40, JS_SITE_KEY = 48 };
// The host key of a host or URL into out (JS_SITE_KEY bytes): 1 when valid.
int plug_js_site_host(const char* text, char* out, size_t size);
// mode > 0 allow, < 0 deny, 0 remove; 1 when the list changed.
int plug_js_site_set(const char* text, int mode);
// +1, -1, or 0 when no entry covers the URL's host (the longest covering key decides).
int plug_js_site(const char* url);
int plug_js_site_count();
// The i-th host key and its mode, or null outside 0..count-1.
const char* plug_js_site_get(int i, int* mode);
int plug_js_sites_fmt(char* buf, size_t size);
void plug_js_sites_parse(const char* text);
// 1 when page scripts may run on the URL.
int plug_js_allowed(const char* url);
// 1 when scripts are not worth running there because a feature shows the page without them.
int plug_js_skip(const char* url);
