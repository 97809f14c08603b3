// Platform layer: memory pools, clocks, files, directories, the stack, entropy and asynchronous commands.
#pragma once
#include <cstddef>
#include <cstdint>

// One Exec memory pool.
struct PlatPool {
  void* pool;
  uint32_t puddle;
};

// Called once per plain file of a scanned directory; mtime is seconds since 1978-01-01.
typedef void (*DirScanFn)(const char* name, int64_t size, uint64_t mtime, void* data);

// A dos file handle passed through as-is; 0 means none.
typedef intptr_t PlatFile;

PlatPool* plat_pool_create(uint32_t puddle);
void plat_pool_destroy(PlatPool* pool);
void* plat_pool_alloc(PlatPool* pool, uint64_t size);
void plat_pool_free(PlatPool* pool, void* block, uint64_t size);
uint64_t plat_avail_mem();

// Logical clock for least-recently-used stamps: one more at every call.
uint64_t plat_ticks();
// Milliseconds and seconds since 1978-01-01 local time (DateStamp resolution: 20 ms).
int64_t plat_ms();
int64_t plat_time();
// Milliseconds on the E-clock: monotonic, unmoved by date, time or summer-time changes; for measuring spans.
int64_t plat_mono_ms();
// Unix seconds.
uint64_t hist_now();

PlatFile plat_fopen_w(const char* path);
PlatFile plat_fopen_a(const char* path);
PlatFile plat_fopen_r(const char* path);
int64_t plat_fread(PlatFile fh, void* buf, int64_t n);
int64_t plat_fwrite(PlatFile fh, const void* buf, int64_t n);
void plat_fclose(PlatFile fh);
int plat_fdelete(const char* path);
int plat_rename(const char* from, const char* to);
// Puts a completely written temporary file in place of path (which may exist). The new file is flushed to the
// disk first, and the old one is kept aside until the new one stands, so a crash at any step leaves the old or the
// new contents whole, which plat_recover then puts under path.
int plat_replace(const char* tmp, const char* path);
// Completes or undoes a plat_replace that a crash interrupted, so that path holds whole contents again and no
// later save can overwrite the only whole copy; a cut path.tmp is never taken. 1 when it changed anything.
int plat_recover(const char* path);
// The name to read a file kept by plat_replace from, after plat_recover: path, or the whole copy it could not
// rename. 0 when there is none.
int plat_replaced_name(const char* path, char* out, size_t size);
int plat_exists(const char* path);
int plat_mkdir(const char* path);
void plat_join(char* out, size_t size, const char* dir, const char* name);
int64_t plat_read_file(const char* path, void* buf, int64_t n);
int64_t plat_file_size(const char* path);
int plat_touch(const char* path);
int plat_dir_scan(const char* dir, DirScanFn fn, void* data);

// Bytes of stack left below the caller's frame.
uint64_t plat_stack_left();
int plat_entropy(void* buf, int n);
int plat_run_async(const char* command);

// Eight-bit mono sound through audio.device: one channel fed from six 8 KiB chip-memory buffers. Opening
// returns the rate really played (the colour clock over the rounded period); queueing never waits.
int plat_snd_open(int rate);
void plat_snd_close();
int plat_snd_room();
int plat_snd_queue(const signed char* samples, int n);
void plat_snd_stop();
