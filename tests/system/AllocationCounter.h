#pragma once

// Heap allocations through the global operator new so far in this executable, which links
// AllocationCounter.cpp to replace the global allocation functions.
long AllocationCount();
