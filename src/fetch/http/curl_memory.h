#pragma once
// libcurl's own allocations, made through functions of the client's that note every request the
// allocator refuses. libcurl reports such a failure in many shapes: a null handle, an
// out-of-memory code, or a later error of another kind (an option whose copy failed is simply
// unset, and the request then fails for the missing value). The client asks the note instead,
// and turns every one of them into std::bad_alloc, as its own allocations fail.

namespace fetch::http::curl_memory {

/// Initialises libcurl for the process with the noting allocation functions; the first call
/// does it, later ones nothing. Throws std::bad_alloc when memory runs out on the way.
void initialise();

/// Forgets the failures noted so far. The client's requests run one at a time, so the note
/// read after a request is that request's (a name lookup's thread of libcurl's included).
void clearNote();
/// Throws std::bad_alloc when an allocation of libcurl's failed since clearNote().
void throwIfRanOut();

}  // namespace fetch::http::curl_memory

namespace fetch::http::test_hooks {
/// Test hook: the allocation of libcurl's `k` allocations from now fails (0: the next one), as
/// the system's allocator fails when memory has run out; a negative `k` fails none. Returns how
/// many allocations the previous call's failure was still away, negative when it came.
long failCurlAllocation(long k);
}  // namespace fetch::http::test_hooks
