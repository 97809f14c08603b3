// Self-update: the version file on the maker's update host, version comparison, the package download in steps
// from the main loop and its installation (a bare executable, or a ZIP archive of the program's files).
//
// Only signed packages install: beside the package address lie "<package>.manifest" (lines "korvane-update 1",
// "version V", "url U", "size N", "sha256 H") and "<package>.manifest.sig", an ECDSA P-256 signature with SHA-256
// (DER) over the manifest, made with the maker's key. upd_start checks both against the public key compiled into
// the program before the download starts; the manifest must name the version upd_check found and that version
// must be newer than the running one; the package must have the manifest's size and SHA-256. Everything is
// fetched over HTTPS only.
#pragma once
#include <cstddef>
#include <cstdint>

struct Zone;
struct NetConn;
struct UpdDownload;

struct UpdateInfo {
  char version[24];
  char url[1536];  // the package address
  char notes[400];
};

// Installation progress: (0, 1, none) at the start, then per file, and (total, total, none) on success.
typedef void (*UpdProgressFn)(void* ctx, int64_t done, int64_t total, const char* name);

// The version file's address and the default package address on the maker's update host.
extern const char* upd_version_url;
extern const char* upd_default_package;

// 1 for a valid version file (info filled), else 0 (info zeroed).
int upd_parse(const char* text, size_t len, UpdateInfo* info);
// Dotted version numbers: 1 when a is newer, -1 when older, 0 when equal or not comparable.
int upd_cmp(const char* a, const char* b);
// Fetches and parses the version file: 1 when it names a version newer than current_version; 0 otherwise, with a
// reason in err on failure (empty when the file was read and names nothing newer).
int upd_check(Zone* zone, const char* url, const char* current_version, UpdateInfo* info, char* err,
              size_t err_size);
// Verifies the package's signed manifest, then opens the package request and creates the file path; the handle,
// or none with a reason in err.
UpdDownload* upd_start(Zone* zone, const char* url, const char* path, char* err, size_t err_size);
// One read of at most 4,096 bytes: 1 while more is to come, 0 when complete and matching its manifest, -1 on
// failure. On 0 and -1 the handle is freed; on -1 the partial file is deleted.
int upd_step(UpdDownload* h, int64_t* received, int64_t* total);
// 1 when the request can be read without waiting.
int upd_ready(UpdDownload* h);
NetConn* upd_conn(UpdDownload* h);
// Frees the handle and deletes the partial file.
void upd_abort(UpdDownload* h);
// Installs the package (downloaded and verified by upd_start and upd_step) over the program at path program: 1,
// or 0 with a reason in err. Replaced files stay beside as ".old" until every file is in place; any failure puts
// the old files back.
int upd_install(const char* package, const char* program, UpdProgressFn progress, void* ctx, char* err,
                size_t err_size);

// Tests only: replaces the maker's public key (PEM) with theirs; null restores the built-in key.
void upd_test_key(const char* pem);
