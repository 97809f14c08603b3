// Proof-of-work challenge pages (the Anubis scheme): the "anubis" feature's fallback hook finds a nonce whose
// SHA-256 digest over the page's random data begins with the asked number of zero hex digits and hands
// navigation the site's pass-challenge address instead of the challenge page.
#pragma once
#include <cstddef>

// The status-line message of the last challenge (100 bytes), read and cleared by navigation.
extern char anubis_msg[100];

// Asked every 65,536 tries while searching: nonzero stops the search (the browser core points it at its
// poll_stop). While unset, the network's stop callback is asked.
extern int (*anubis_stop_fn)(void* ud);
extern void* anubis_stop_ud;

// The fallback hook (installed in the feature table when the program starts): 1 with the pass-challenge
// address in out and post emptied (a GET), 0 when the page is no challenge this solves.
int anubis_fallback(const char* url, const char* body, size_t len, char* out, size_t size, char* post,
                    size_t post_size);

// Forgets the last solved challenge, so the same one is solved again.
void anubis_forget();

// The search alone (exposed for the benchmark and tests): the first nonce below max_tries whose digest of data
// and the nonce in decimal has `difficulty` leading zero hex digits, with the digest in out; -1 when none was
// found, -2 when stopped or out of time.
long long anubis_search(const char* data, size_t n, int difficulty, unsigned long long max_tries,
                        unsigned char out[32]);
