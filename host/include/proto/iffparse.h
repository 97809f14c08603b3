// iffparse.library calls (see libraries/iffparse.h).
#pragma once
#include <libraries/iffparse.h>

extern "C" {

struct IFFHandle* AllocIFF(void);
void FreeIFF(struct IFFHandle* iff);
// Unit 0 only; null for any other.
struct ClipboardHandle* OpenClipboard(LONG unit);
void CloseClipboard(struct ClipboardHandle* clip);
void InitIFFasClip(struct IFFHandle* iff);
LONG OpenIFF(struct IFFHandle* iff, LONG rw_mode);
// Writing: the stream is stored when every chunk was popped.
void CloseIFF(struct IFFHandle* iff);
LONG PushChunk(struct IFFHandle* iff, LONG type, LONG id, LONG size);
LONG PopChunk(struct IFFHandle* iff);
LONG WriteChunkBytes(struct IFFHandle* iff, const void* buf, LONG n);
LONG StopChunk(struct IFFHandle* iff, LONG type, LONG id);
LONG ParseIFF(struct IFFHandle* iff, LONG control);
// Never past the current chunk's end.
LONG ReadChunkBytes(struct IFFHandle* iff, void* buf, LONG n);
struct ContextNode* CurrentChunk(const struct IFFHandle* iff);

// ---- Host calls (tests) ----
// The host file that holds clipboard unit 0.
const char* kvh_clip_path(void);

}  // extern "C"
