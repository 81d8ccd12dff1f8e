/*
 * Takes its readings from Linux through getrusage, clock_gettime and /proc/self/statm. Nothing is
 * stored between calls, so the cost of a stretch of work is the difference between two readings.
 */
#include "VQProcessUsage.h"

#include <malloc.h>
#include <sys/resource.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

namespace
{
double secondsOf (const timeval& t)
{
    return (double) t.tv_sec + (double) t.tv_usec * 1.0e-6;
}
} // namespace

double VQProcessUsage::processCpuSeconds()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return secondsOf (usage.ru_utime) + secondsOf (usage.ru_stime);
}

double VQProcessUsage::threadCpuSeconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + (double) t.tv_nsec * 1.0e-9;
}

double VQProcessUsage::residentMiB()
{
    // The second field of statm is the resident size in pages.
    std::ifstream statm ("/proc/self/statm");
    // Starting from zero makes the result 0 when statm can't be opened.
    long size = 0, resident = 0;
    statm >> size >> resident;
    // With pages of 4096 bytes, 25600 pages give 100 MiB.
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / 1048576.0;
}

double VQProcessUsage::peakResidentMiB()
{
    rusage usage{};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_maxrss / 1024.0; // KiB on Linux
}

void VQProcessUsage::returnFreedMemory()
{
    malloc_trim (0);
}
