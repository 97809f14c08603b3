// Address input, link resolution, percent coding, and moves over a tab's back list.
#include <cstdio>
#include <cstring>

#include "base/lang.h"
#include "base/url.h"
#include "browser/browser.h"
#include "engine/html.h"
#include "features/plugin.h"

// Turns typed text, page links and steps through the back list into complete addresses and hands
// them to br_navigate. Typed text goes through br_input_url, links through br_resolve. The callers
// differ in two things: the last argument is 1 for a new address and 0 for back, forward and
// reload, and br->trusted is set just before the call, because br_navigate reads and clears it at
// once.
const char* br_search_base = "https://www.google.com";

namespace {
bool starts(const char* s, const char* p) { return strncmp(s, p, strlen(p)) == 0; }
int hexv(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

// Codes the address in place: a space becomes "%20", and so does each control byte or byte from
// 0x80 up in its own hex. An existing '%' is left alone, so coded text is not coded twice. When
// the result does not fit, it returns 0 and url keeps its old text.
int nav_enc(char* url, size_t size) {
  static const char hx[] = "0123456789ABCDEF";
  char work[BR_URL];
  size_t o = 0;
  const unsigned char* p = (const unsigned char*)url;
  for (; *p; p++) {
    // Checked before each byte, so a three-byte code and the terminator still fit in work.
    if (sizeof work - o < 5) break;
    if (*p < 0x21 || *p >= 0x80) {
      work[o++] = '%';
      work[o++] = hx[*p >> 4];
      work[o++] = hx[*p & 15];
    } else {
      work[o++] = char(*p);
    }
  }
  work[o] = 0;
  if (*p || o >= size) return 0;
  memcpy(url, work, o + 1);
  return 1;
}

// Takes the value up to the next '&'. '+' turns into a space before the percent codes are undone,
// so "a+b%2Bc" gives "a b+c".
void br_cmd_value(const char* v, size_t max, char* out, size_t size) {
  size_t n = strcspn(v, "&");
  if (n > max) n = max;
  if (n >= size) n = size - 1;
  memcpy(out, v, n);
  out[n] = 0;
  for (char* p = out; *p; p++)
    if (*p == '+') *p = ' ';
  pct_decode(out);
}

// Works in place, since the output is never longer than the input. A '%' without two hex digits
// stays as it is.
void pct_decode(char* text) {
  char* o = text;
  for (const char* p = text; *p;) {
    int a, b;
    if (*p == '%' && (a = hexv((unsigned char)p[1])) >= 0 && (b = hexv((unsigned char)p[2])) >= 0) {
      *o++ = char(a * 16 + b);
      p += 3;
    } else {
      *o++ = *p++;
    }
  }
  *o = 0;
}

int br_input_url(Browser* br, const char* text, char* url, size_t size) {
  if (!text || size < BR_URL) return 0;
  while (*text == ' ') text++;
  if (!*text) return 0;
  const bool space = strchr(text, ' ') != nullptr;
  const bool addr = strpbrk(text, "./:") != nullptr;
  // Text with "://" and a space is not taken as an address; it falls to the search below.
  if (starts(text, "about:") || (strstr(text, "://") && !space)) {
    if (strlen(text) >= BR_URL) return 0;
    snprintf(url, BR_URL, "%s", text);
  } else if (!space && starts(text, "ftp.")) {
    if (snprintf(url, BR_URL, "ftp://%s", text) >= BR_URL) return 0;
  } else if (!space && addr) {
    if (snprintf(url, BR_URL, "https://%s", text) >= BR_URL) return 0;
  } else {
    static const char hx[] = "0123456789ABCDEF";
    char q[610];
    size_t o = 0;
    // One byte writes up to three, so stopping at 596 keeps q within its 610 bytes. Longer text is
    // cut.
    for (const unsigned char* p = (const unsigned char*)text; *p && o < 596; p++) {
      if ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9') || *p == '-' ||
          *p == '.' || *p == '_') {
        q[o++] = char(*p);
      } else if (*p == ' ') {
        q[o++] = '+';
      } else {
        q[o++] = '%';
        q[o++] = hx[*p >> 4];
        q[o++] = hx[*p & 15];
      }
    }
    q[o] = 0;
    if (br->search == 1) {
      snprintf(url, BR_URL, "%s?q=%s", plug_ddg_url(), q);
    } else {
      char pre[200];
      snprintf(pre, sizeof pre, "%s/search?gbv=1&hl=%s", br_search_base, lang_get());
      snprintf(url, BR_URL, "%s&q=%s", pre, q);
    }
  }
  if (!starts(url, "about:") && !nav_enc(url, BR_URL)) {
    status(br, "Adres za dlugi", nullptr);
    return 0;
  }
  return 1;
}

int br_open_input(Browser* br, Tab* tab, const char* text) {
  char url[BR_URL];
  if (!br_input_url(br, text, url, sizeof url)) return 0;
  br->trusted = 1;
  return br_navigate(br, tab, url, 1);
}

int br_resolve(const Tab* tab, const char* href, char* out, size_t size) {
  if (!href || !out || !size) return 0;
  if (starts(href, "about:") || starts(href, "korvane-js:") || starts(href, "korvane-label:")) {
    snprintf(out, size, "%s", href);
    return 1;
  }
  UrlParts base{};
  int ok;
  // The document's own base address wins over the tab's address when it can be parsed.
  if (tab->doc && tab->doc->base_url[0] && url_parse(tab->doc->base_url, &base)) {
    ok = url_resolve(&base, href, out, size);
  } else if (!url_parse(tab->url, &base)) {
    if (!strstr(href, "://")) return 0;
    UrlParts u{};
    if (!url_parse(href, &u)) return 0;
    url_format(&u, out, size);
    return 1;
  } else {
    ok = url_resolve(&base, href, out, size);
  }
  if (!ok) return 0;
  const char* h = strchr(href, '#');
  // Puts the link's fragment back if the resolved address has none and there is room.
  if (h && h[1] && !strchr(out, '#') && strlen(out) + strlen(h) < size) strcat(out, h);
  return 1;
}

int br_back(Browser* br, Tab* tab) {
  if (!tab || tab->back_index <= 0 || tab->back_index > tab->back_count || !tab->back[tab->back_index - 1]) return 0;
  tab->back_index--;
  char url[BR_URL];
  snprintf(url, sizeof url, "%s", tab->back[tab->back_index]);
  return br_navigate(br, tab, url, 0);
}

int br_forward(Browser* br, Tab* tab) {
  if (!tab || tab->back_index + 1 >= tab->back_count || !tab->back[tab->back_index + 1]) return 0;
  tab->back_index++;
  char url[BR_URL];
  snprintf(url, sizeof url, "%s", tab->back[tab->back_index]);
  return br_navigate(br, tab, url, 0);
}

int br_reload(Browser* br, Tab* tab) {
  if (!tab) return 0;
  // Kept aside because br_navigate sets the scroll to 0 when it installs a page; a position below
  // the new layout's end falls back to 0.
  const int32_t y = tab->scroll_y;
  char url[BR_URL];
  snprintf(url, sizeof url, "%s", tab->url);
  const int r = br_navigate(br, tab, url, 0);
  tab->scroll_y = y <= tab->layout.height ? y : 0;
  return r;
}

int br_follow_link(Browser* br, Tab* tab, const char* href) {
  char url[BR_URL];
  if (!tab || !br_resolve(tab, href, url, sizeof url)) return 0;
  br->trusted = starts(tab->url, "about:") && !tab->error_page;
  return br_navigate(br, tab, url, 1);
}
