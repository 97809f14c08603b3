// RSS and Atom feeds: the feed as a simple page of its own, the feed's title and first items as text lines for
// the start page, and a site's feed address found in its HTML. A tolerant text scanner, not an XML parser; all
// memory comes from the zone the caller passes.
#pragma once
#include <cstddef>

struct Zone;

// The page's output cap (bytes).
constexpr size_t feed_page_cap = 790528;

// True when, after an optional UTF-8 byte order mark, white space, declarations, processing instructions and
// comments, the document begins with "<rss", "<feed" or "<rdf:RDF".
int is_feed(const char* data, size_t len);

// The feed as an HTML page in the zone (NUL-terminated, *out_len bytes), or null when the body is not a feed or
// nothing could be produced. The page is always UTF-8 (a feed in another charset is converted first) and charset
// receives "utf-8". Item content is cleaned to inert markup; the page needs no scripts.
char* feed_html(Zone* zone, const char* body, size_t len, const char* content_type, size_t* out_len, char* charset,
                size_t charset_size);

// Writes "T\t<title>\n" and up to max "I\t<title>\t<link>\t<date>\n" lines into out; returns the number of item
// lines, or -1 when the body is not a feed or size is below 8.
int feed_items(Zone* zone, const char* body, size_t len, const char* content_type, char* out, size_t size, int max);

// 1 with a feed address of an HTML page in out (as written in the page, to be resolved by the caller), else 0.
int feed_find_link(const char* html, size_t len, char* out, size_t size);
