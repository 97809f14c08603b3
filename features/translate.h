// Page translation: the visible prose of a parsed page goes in small batches to a machine-translation web
// endpoint and comes back into the page's own text items, so layout, images and links stay.
#pragma once
#include <cstddef>

struct Zone;
struct Document;
struct LayoutItem;

// "https://" and the endpoint's host (a test points it at a loopback stand-in). Only HTTPS is ever used.
extern const char* tr_base;

using TrWant = int (*)(const LayoutItem* item, void* ctx);
using TrProgress = int (*)(int done, int total, void* ctx);

// Translates the Document's text runs into lang in place. want (optional) picks runs holding an item it
// accepts; progress (optional) is told before each batch and at the end, and is asked again while a batch
// waits on the network: 0 stops with "przerwano". Returns the number of runs replaced; 0 when there was nothing
// to translate; -1 with a message in err when nothing was translated because of an error. New texts live in
// the zone (the page's).
int tr_doc(Zone* zone, Document* doc, int latin2, const char* lang, TrWant want, TrProgress progress, void* ctx,
           char* err, size_t err_size);
