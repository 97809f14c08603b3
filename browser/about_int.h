// The list pages the about: dispatcher builds.
#pragma once
struct Browser;
struct StrBuf;

int about_passwords(Browser* br, StrBuf* sb);
int about_bookmarks(Browser* br, StrBuf* sb);
int about_bm_edit(Browser* br, const char* arg, StrBuf* sb);  // arg: the percent-encoded address after "edit="
int about_history(Browser* br, const char* query, StrBuf* sb);  // query: the text after "?", or empty
int about_downloads(Browser* br, StrBuf* sb);

// Whole-file reads and writes of the user files. uf_read: 1 read (got bytes), 0 no such file, -1 a file that
// exists but could not be read, or is longer than max. uf_write: 1 when the file was put in place whole.
#include <cstddef>
#include <cstdint>
int uf_read(const char* path, char* buf, int64_t max, int64_t* got);
int uf_write(const char* path, const char* data, size_t n);

struct Tab;
// The small built-in pages (blank, private notice, help, update, radio directory, images, memory); 0 when the
// address is none of them.
int about_misc_page(Browser* br, const char* url, StrBuf* sb, Tab* cur);
