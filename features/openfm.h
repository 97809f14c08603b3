// The internet radio directory (Open FM): recognises the service's pages, reads its station list and resolves a
// station's stream through the service's token endpoint.
#pragma once
#include <cstddef>

struct Zone;

// The service's web host (also taken with "www.") and the base of its interface, "https://" and the host unless a
// test points it elsewhere.
extern const char* ofm_host;
extern const char* ofm_api;

typedef void (*OfmStationFn)(void* ctx, const char* slug, const char* name, int is_radio);

// 1 for an http or https address of the service's host, the host followed by the end, "/" or "?".
int ofm_site(const char* url);
// 1 with the station slug when the address is a station page of the service.
int ofm_page(const char* url, char* slug, size_t size);
// 1 with the station's name and stream address; 0 with a message in err (outputs left empty).
int ofm_stream(Zone* zone, const char* slug, char* name, size_t name_size, char* url, size_t url_size, char* err,
               size_t err_size);
// Calls cb once per station of the directory and returns the count; 0 with a message in err.
int ofm_list(Zone* zone, OfmStationFn cb, void* ctx, char* err, size_t err_size);
