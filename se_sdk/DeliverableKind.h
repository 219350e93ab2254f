// The kind of deliverable a source is compiled into: framework variant A,
// B, or C with GUI table C1 or C2. It is stated once, in the build's list
// of deliverables, which links each deliverable's entry exports by it and
// compiles its sources with SE_DELIVERABLE_KIND set. The framework's
// headers check the module's code against it, so that a module written
// for one variant but listed as another fails to compile.
#pragma once

#define SE_KIND_A 1
#define SE_KIND_B 2
#define SE_KIND_C1 3
#define SE_KIND_C2 4
