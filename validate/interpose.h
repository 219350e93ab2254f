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
    uint64_t load_allocations = 0;  // of the allocations: those of the first process call after a new text
};

// Heap counting: the wrappers, or the sanitizer's allocator hooks in a
// sanitizer build; false where neither is there (Windows).
bool CountingAvailable();
// File counting needs the wrappers.
bool FileCountingAvailable();
void SelectBucket(int bucket);
int SelectedBucket();
ResourceCounts Counts(int bucket);
void ResetCounts();
// Marks allocations of the first process call after a new text (a file load).
void NoteLoadAllocations(uint64_t allocations);

}  // namespace modhost::validate
