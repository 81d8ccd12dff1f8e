#pragma once

// What the whole vqtool process costs, for the benchmarks: CPU time of every thread (refill threads
// included) and of the calling thread alone, and resident memory now and at its peak.
namespace VQProcessUsage
{
[[nodiscard]] double processCpuSeconds();
[[nodiscard]] double threadCpuSeconds();
[[nodiscard]] double residentMiB();
[[nodiscard]] double peakResidentMiB();
// Hands memory freed since to the system, so the next residentMiB() shows what is still in use.
void returnFreedMemory();
} // namespace VQProcessUsage
