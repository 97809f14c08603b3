// The password vault: saved logins in one file encrypted under a master password that is never stored, and the
// vault's own random generator fed by the platform's entropy and by interface events.
#pragma once
#include <cstddef>
#include <cstdint>

#include "base/crypto.h"

// A saved login handed to callers; callers wipe it after use.
struct VaultEntry {
  char site[128];
  char user[128];
  char password[128];
};

// Sets the vault file ("Passwords.vault" until set).
void vault_config(const char* path);
// 1 when the file exists and is not empty.
int vault_exists();
// 1 while open.
int vault_unlocked();
// Iteration count of the open vault.
uint64_t vault_iterations();
// Fixes the iteration count used for new keys (0 = measure on this machine).
void vault_test_iterations(uint64_t n);
// 1 opened; 0 refused (empty or wrong master password, a damaged or foreign file); -1 memory, entropy or write
// error. Without a file (and without a kept copy from an interrupted save) a new empty vault is created and saved.
int vault_unlock(const char* master, Pbkdf2ProgressFn progress, void* ctx);
// Wipes the keys and the plaintext and closes.
void vault_lock();
// New salt, iteration count and keys under a new master password, then save: 1, or -1.
int vault_change_master(const char* master, Pbkdf2ProgressFn progress, void* ctx);
// Saved logins, never-marks not counted; 0 when closed.
int vault_count();
// The n-th saved login (from 0, never-marks skipped): 1 found, 0 not.
int vault_get(int n, VaultEntry* entry);
// The n-th saved login whose site equals site exactly: 1 or 0.
int vault_find(const char* site, int n, VaultEntry* entry);
// 1 when the vault is open and holds the never-mark for the site.
int vault_is_never(const char* site);
// Stores a login and saves: 1 saved, 0 nothing to do, -1 closed vault, memory or write error.
int vault_set(const char* site, const char* user, const char* password);
// Stores the never-mark and saves: 1 saved, 0 empty site or already marked, -1 closed vault or error.
int vault_never(const char* site);
// Removes the login with exactly this site and user and saves: the save's result, 0 when closed or not found.
int vault_del(const char* site, const char* user);
// Mixes two words made from an interface event (time stamp, kind, code, pointer position) into the event ring.
void rnd_event(uint64_t a, uint64_t b);
