// The site features the engine asks about: whether a feature is on, video embeds, and the radio and video bars.
#pragma once
#include <cstddef>

int plug_on(const char* name);
int plug_dark_on();
int plug_embed(const char* src, char* thumb, size_t thumb_size, char* link, size_t link_size);
int plug_radio_link(const char* page_url, char* name, size_t name_size, char* link, size_t link_size);
int plug_video_link(const char* page_url, const char* src, size_t src_len, const char* video, int mode, char* label,
                    size_t label_size, char* url, size_t url_size);
