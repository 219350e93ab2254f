// Counting what a module does inside its calls: heap allocations and frees
// and file reads. The validator process replaces the allocator and the
// file-reading functions with thin wrappers that count while a bucket is
// selected, and pass everything on to the C library.
#pragma once

#include <cstdint>

namespace modhost::validate {

enum Bucket : int {
    kBucketNone = 0,     // host code: nothing is counted
    kBucketModule = 1,   // inside a module call other than processing
    kBucketProcess = 2,  // inside a block or process call
};

struct ResourceCounts {
    uint64_t allocations = 0;  // malloc, calloc, realloc of null, aligned forms
    uint64_t reallocations = 0;
    uint64_t frees = 0;        // of non-null pointers
    uint64_t reads = 0;        // read, pread, readv, fread and their forms
    uint64_t opens = 0;        // open, openat, fopen and their forms
};

// False where the wrappers are not built (sanitizer builds bring their own
// allocator).
bool CountingAvailable();
void SelectBucket(int bucket);
int SelectedBucket();
ResourceCounts Counts(int bucket);
void ResetCounts();

}  // namespace modhost::validate
