// vqtool bench-stream: many voices streaming their zones from disk in real time.
//
// Writes one WAV per voice and a preset with one zone on each, loads the zones and hands them to a
// sampler in streaming mode (so the preloads, the players' buffers and the refill threads are the
// engine's own), drops the files from the page cache so the refills read the disk, then plays every
// zone on its own wave player's loader the way a player does: one read window per block, paced at
// the block rate on a real-time thread. Reports underruns, the time that thread spends per block, the
// CPU the whole process (refill threads included) spends per streamed voice-second, the refill load,
// the memory the streaming buffers take and the peak resident memory.
#include "VQProcessUsage.h"
#include "VQToolCommands.h"

#include "engine/pipeline/VQEngine.h"
#include "engine/pipeline/VQEngineStatus.h"
#include "engine/streaming/VQSampleFolders.h"
#include "engine/streaming/VQSampleLoader.h"
#include "engine/streaming/VQWaveCache.h"
#include "engine/streaming/VQZoneStreamSource.h"
#include "engine/voices/VQMPESampler.h"
#include "engine/voices/VQWavePlayer.h"
#include "engine/zones/VQGroup.h"
#include "engine/zones/VQSamplerSound.h"
#include "engine/zones/VQZoneContext.h"
#include "foundation/VQIdentifiers.h"
#include "instrument/GlobalTuning.h"
#include "instrument/VQFolderPathResolver.h"
#include "instrument/VQInstrument.h"
#include "instrument/VQTempoManager.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
// The run's settings as parse fills them in; what the command line leaves out keeps the default
// given here.
struct Options
{
    int voices = 256;
    int blockSize = 64;
    double sampleRate = 48000.0;
    double seconds = 10.0;
    // Source frames consumed per output frame: 2 reads the file twice as fast, an octave up.
    double ratio = 1.0;
    double spreadSeconds = 0.0; // note starts spread evenly over this time; 0: all in the first block
    int readSize = 16384;       // the automatic engine mode's sizes
    int preloadSize = 16384;
    bool coldCache = true;
    // If empty, the command makes a temporary folder and removes it at the end. A folder given
    // with --dir stays, with or without --keep.
    juce::File folder;
    bool keepFiles = false;
};

// Writes 16-bit stereo noise in chunks, so memory use does not grow with the file's length.
// Returns false if the file cannot be opened, the writer cannot be made or a chunk fails to write.
bool writeNoiseWav (const juce::File& file, int numFrames, double sampleRate, juce::int64 seed)
{
    // A JUCE file stream opens an existing file at its end, so an old file left in place would be
    // appended to instead of replaced.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream().release());
    if (stream == nullptr)
        return false;
    // Ownership of the stream passes only when a writer comes back; before that the unique_ptr
    // frees it on return.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now

    // The caller gives each voice its own seed, so the files differ from one another but are the
    // same from run to run.
    juce::Random random (seed);
    juce::AudioBuffer<float> chunk (2, 8192);
    for (int done = 0; done < numFrames; done += chunk.getNumSamples())
    {
        // The last chunk is cut to what remains: 20000 frames are written as 8192, 8192 and 3616.
        const int n = juce::jmin (chunk.getNumSamples(), numFrames - done);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                chunk.setSample (ch, i, random.nextFloat() - 0.5f);
        if (! writer->writeFromAudioSampleBuffer (chunk, 0, n))
            return false;
    }
    return true;
}

// Writes the file's dirty pages and asks the kernel to drop its cached pages.
void dropFromPageCache (const juce::File& file)
{
    // A file that cannot be opened is skipped. The sync has to come before the advice because the
    // kernel does not drop pages that are still dirty, and these files may just have been written.
    // The advice is only a request, so residentPages measures afterwards what it achieved.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    if (fd < 0)
        return;
    ::fdatasync (fd);
    ::posix_fadvise (fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close (fd);
}

// Pages of the file in the page cache / pages of the file.
std::pair<juce::int64, juce::int64> residentPages (const juce::File& file)
{
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY);
    if (fd < 0)
        return { 0, 0 };
    struct stat st
    {
    };
    ::fstat (fd, &st);
    // Rounds up to whole pages: with pages of 4096 bytes, a file of 10000 bytes has 3.
    const auto pageSize = (juce::int64)::sysconf (_SC_PAGESIZE);
    const auto pages = ((juce::int64) st.st_size + pageSize - 1) / pageSize;
    juce::int64 resident = 0;
    // An empty file is left out because mmap refuses a length of zero.
    if (st.st_size > 0)
        if (void* map = ::mmap (nullptr, (size_t) st.st_size, PROT_READ, MAP_SHARED, fd, 0); map != MAP_FAILED)
        {
            // mincore fills one byte per page, and its lowest bit says whether the page is
            // resident. Mapping alone reads nothing from the file, so the check does not itself
            // warm the cache. If the mapping or the query fails, the file counts as not resident.
            std::vector<unsigned char> flags ((size_t) pages);
            if (::mincore (map, (size_t) st.st_size, flags.data()) == 0)
                for (auto f : flags)
                    resident += (f & 1);
            ::munmap (map, (size_t) st.st_size);
        }
    ::close (fd);
    return { resident, pages };
}

// Writes each option into o as it meets it, so after a false return o may be partly changed. An
// unknown option prints its name; a value out of range only returns false, and the caller prints
// the usage.
bool parse (const juce::StringArray& args, Options& o)
{
    for (int i = 0; i < args.size(); ++i)
    {
        const auto& a = args[i];
        // Moves i on to the value, so it may be called only once per option. StringArray gives an
        // empty string for an index past the end, so an option in last place does not read out of
        // bounds.
        auto value = [&] { return args[++i]; };
        if (a == "--voices")
            o.voices = value().getIntValue();
        else if (a == "--block")
            o.blockSize = value().getIntValue();
        else if (a == "--rate")
            o.sampleRate = value().getDoubleValue();
        else if (a == "--seconds")
            o.seconds = value().getDoubleValue();
        else if (a == "--ratio")
            o.ratio = value().getDoubleValue();
        else if (a == "--spread")
            o.spreadSeconds = value().getDoubleValue();
        else if (a == "--read-size")
            o.readSize = value().getIntValue();
        else if (a == "--preload-size")
            o.preloadSize = value().getIntValue();
        else if (a == "--warm")
            o.coldCache = false;
        else if (a == "--dir")
            o.folder = juce::File (value());
        else if (a == "--keep")
            o.keepFiles = true;
        else
        {
            std::cerr << "bench-stream: unknown option " << a << "\n";
            return false;
        }
    }
    return o.spreadSeconds >= 0 && o.voices > 0 && o.voices <= 4096 && o.blockSize > 0 && o.sampleRate > 0 &&
           o.seconds > 0 && o.ratio > 0 && o.ratio <= 32;
}

// Runs the calling thread at a real-time priority as audio threads do, when the system allows it.
bool makeThisThreadRealtime()
{
    // Stays 10 below the highest priority, with a floor of 1. The system commonly refuses this to
    // ordinary users; the result is then false, and the caller goes on at normal priority and says
    // so.
    sched_param param{};
    param.sched_priority = juce::jmax (1, sched_get_priority_max (SCHED_FIFO) - 10);
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &param) == 0;
}

// Takes the values by copy, because it sorts them and the caller asks for several percentiles of
// the same list.
double percentile (std::vector<double> values, double p)
{
    if (values.empty())
        return 0.0;
    std::sort (values.begin(), values.end());
    // Nearest rank: for 150 values and p = 0.99, 148.5 rounds up to rank 149, index 148. p = 1
    // gives the maximum, and for p = 0 the limit lifts index -1 to 0.
    return values[(size_t) juce::jlimit (0.0, (double) values.size() - 1, std::ceil (p * (double) values.size()) - 1)];
}
} // namespace

int runBenchStreamCommand (const juce::StringArray& args)
{
    Options o;
    if (! parse (args, o))
    {
        std::cerr << "usage: vqtool bench-stream [--voices N] [--block N] [--rate HZ] [--seconds S] [--ratio R]\n"
                     "                           [--spread S] [--read-size N] [--preload-size N] [--warm]\n"
                     "                           [--dir FOLDER] [--keep]\n";
        return 2;
    }

    // Has to be noted before the folder is filled in below, for it decides at the end whether the
    // folder may be deleted.
    const bool ownFolder = o.folder == juce::File();
    if (ownFolder)
        o.folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                       .getChildFile ("vq-bench-stream-" +
                                      juce::String::toHexString (juce::Random::getSystemRandom().nextInt()));
    o.folder.createDirectory();

    const int bufferSize =
        juce::jmax (o.readSize, VQWavePlayer::windowFramesFor (o.blockSize)); // as the sampler sizes them
    const int zonePreload = juce::jmax (o.preloadSize, o.readSize);
    // Source frames a voice goes through in the asked time: 10 s at 48000 Hz and ratio 1 make
    // 480000.
    const auto streamFrames = (juce::int64) std::ceil (o.seconds * o.sampleRate * o.ratio);
    // With 16384 for both the preload and the buffers this is 480000 + 16384 + 32768 = 529152
    // frames.
    const int fileFrames = (int) (streamFrames + zonePreload + 2 * bufferSize); // no voice reaches the end

    std::cout << "bench-stream: " << o.voices << " voices, block " << o.blockSize << " at " << o.sampleRate
              << " Hz, pitch ratio " << o.ratio << ", " << o.seconds << " s, " << juce::SystemStats::getNumCpus()
              << " refill threads\n"
              << "  read buffers " << bufferSize << " frames (read size " << o.readSize << "), zone preload "
              << zonePreload << " frames\n";

    // Files: one per voice, so every voice streams its own data from disk.
    const auto writeStart = juce::Time::getMillisecondCounterHiRes();
    juce::Array<juce::File> files;
    for (int v = 0; v < o.voices; ++v)
    {
        auto file = o.folder.getChildFile ("zone" + juce::String (v).paddedLeft ('0', 3) + ".wav");
        // A file left from an earlier run is used again if it is long enough, at 4 bytes per
        // 16-bit stereo frame; otherwise it is written anew. This saves time when --dir names the
        // same folder again.
        if (! (file.existsAsFile() && file.getSize() >= (juce::int64) fileFrames * 4) &&
            ! writeNoiseWav (file, fileFrames, o.sampleRate, 1000 + v))
        {
            std::cerr << "bench-stream: cannot write " << file.getFullPathName() << "\n";
            return 1;
        }
        files.add (file);
    }
    std::cout << "  wrote " << o.voices << " files of " << fileFrames << " frames (16-bit stereo) in "
              << juce::String ((juce::Time::getMillisecondCounterHiRes() - writeStart) / 1000.0, 1) << " s\n";

    // The engine: a preset with one zone per file, loaded and handed to a streaming sampler.
    juce::ValueTree preset ("Vantelmorrick");
    {
        // The zones carry bare file names, which are looked up in the folder handed to the
        // resolver below.
        juce::ValueTree groups (VQIds::groups), group (VQIds::group);
        for (auto& f : files)
            group.appendChild (juce::ValueTree (VQIds::sample, { { VQIds::path, f.getFileName() } }), nullptr);
        groups.appendChild (group, nullptr);
        preset.appendChild (groups, nullptr);
    }
    // The lambda holds o by reference; o is declared earlier in this function and so outlives the
    // engine.
    VQEngine engine (preset, nullptr,
                     [&o] (const VQSampleFolders&)
                     { return std::make_unique<VQFolderPathResolver> (o.folder, o.folder); });
    engine.folders.setPresetFolder (o.folder);
    auto& instrument = engine.instrument;
    instrument.loadFromTree (preset);

    auto& sampler = engine.sampler;
    // One voice per zone, as the run below asks the sampler for players 0 to voices - 1.
    sampler.setMaxVoices (o.voices);
    sampler.setEngineMode (VQMPESampler::streamingMode);
    sampler.setReadSize (o.readSize);
    sampler.setPreloadSize (o.preloadSize);
    sampler.prepareToPlay (o.sampleRate, o.blockSize);
    // Keep this order: mode and sizes are set and applied before the zones load below, since the
    // preloads depend on them.
    sampler.applyPendingEngineChanges();

    // The zones stand in the order of the files, so index v means the same voice, zone and file
    // from here on.
    const auto& zones = instrument.getGroup (0)->getZones();
    for (auto* zone : zones)
    {
        zone->applyProperty (VQIds::path, true);
        zone->flushPendingReload();
        // The preload is checked straight after the reload was flushed. A zone without one ends
        // the command, as its voice would have nothing to play until the first refill and would
        // distort the result.
        if (const auto added = sampler.addSound (zone); added.failed() || ! zone->getState()->isPreloadValid())
        {
            std::cerr << "bench-stream: cannot load " << zone->getFileName() << "\n";
            return 1;
        }
    }

    // Comes after the zones are loaded, because loading reads from the files and brings pages back
    // into the cache.
    if (o.coldCache)
        for (auto& f : files)
            dropFromPageCache (f);
    juce::int64 resident = 0, pages = 0;
    for (auto& f : files)
    {
        const auto [r, p] = residentPages (f);
        resident += r;
        pages += p;
    }
    std::cout << "  page cache before the run: "
              << juce::String (100.0 * (double) resident / (double) juce::jmax<juce::int64> (1, pages), 1)
              << "% of the files' pages resident (" << (o.coldCache ? "dropped" : "left warm") << ")\n";

    // By default every note starts in the same block: the refill threads see the worst burst.
    std::vector<VQWavePlayer::Ptr> players;
    // Each loader is started on its source by reference, so the sources must stay alive until the
    // loaders have been cleared after the run.
    std::vector<std::unique_ptr<VQZoneStreamSource>> sources;
    for (int v = 0; v < o.voices; ++v)
    {
        players.push_back (sampler.getPlayer (v));
        sources.push_back (std::make_unique<VQZoneStreamSource>());
        sources.back()->setState (zones[v]->retainState());
    }
    std::vector<int> startBlock ((size_t) o.voices);
    // With a spread of 2 s at 48000 Hz and blocks of 64 there are 1500 blocks to spread over:
    // voice 64 of 256 starts in block 375. Without a spread each entry is 0.
    for (int v = 0; v < o.voices; ++v)
        startBlock[(size_t) v] = (int) (o.spreadSeconds * o.sampleRate / o.blockSize * v / o.voices);

    // The spread is added so that the last voice to start still plays for about the asked time.
    const auto numBlocks = (int) std::ceil ((o.seconds + o.spreadSeconds) * o.sampleRate / o.blockSize);
    const auto blockPeriod = std::chrono::duration<double> (o.blockSize / o.sampleRate);
    std::vector<double> positions ((size_t) o.voices, 0.0);
    std::vector<double> blockMicros;
    // Reserved in full, so that push_back does not allocate inside the paced loop.
    blockMicros.reserve ((size_t) numBlocks);
    int lateBlocks = 0;
    double worstLateMicros = 0.0;

    // Raised only now, so that writing files and loading zones ran at normal priority.
    const bool realtime = makeThisThreadRealtime();
    std::cout << "  simulated audio thread: "
              << (realtime ? "real-time priority (SCHED_FIFO)" : "normal priority (real-time scheduling refused)")
              << "\n";

    // Both CPU clocks are read next to the loop. This thread's share is later taken from the
    // process total, and the remainder is reported as the refill threads' cost.
    const auto processCpuStart = VQProcessUsage::processCpuSeconds();
    const auto threadCpuStart = VQProcessUsage::threadCpuSeconds();
    const auto runStart = std::chrono::steady_clock::now();
    // Moves on by one fixed period per block and is never reset to the present time, so small
    // errors in waking up do not add up.
    auto deadline = runStart;
    for (int b = 0; b < numBlocks; ++b)
    {
        const auto t0 = std::chrono::steady_clock::now();
        for (size_t v = 0; v < players.size(); ++v)
        {
            if (b < startBlock[v])
                continue;
            // Each loader is started once, in its voice's first block, and that block already asks
            // for its first window.
            if (b == startBlock[v])
                players[v]->getLoader().start (*sources[v]);
            // The read position keeps its fraction from block to block, so a ratio such as 1.01
            // does not drift.
            auto& position = positions[v];
            const auto c = (juce::int64) std::floor (position);
            // The fraction counts towards the length. With blocks of 64 and ratio 1.01 each step
            // is 64.64: the first window starts at 0 with 64 + 5 = 69 frames, the second at 64
            // with floor (0.64 + 64.64) + 5 = 70.
            const int length = (int) std::floor (position - (double) c + o.blockSize * o.ratio) + 5;
            const auto frames = players[v]->getLoader().window (c, length);
            // The frames are fetched but neither resampled nor mixed, so the block times show the
            // cost of the loaders and not of a whole voice.
            juce::ignoreUnused (frames);
            position += o.blockSize * o.ratio;
        }
        const auto t1 = std::chrono::steady_clock::now();
        // Taken before the sleep, so it holds the work alone.
        blockMicros.push_back (std::chrono::duration<double, std::micro> (t1 - t0).count());

        deadline += std::chrono::duration_cast<std::chrono::steady_clock::duration> (blockPeriod);
        // A late block skips the sleep and the schedule stays as it was. At 1.33 ms per block a
        // stall of 5 ms therefore counts as about three late blocks, by 3.67, 2.33 and 1.00 ms,
        // before the loop has caught up.
        if (t1 > deadline)
        {
            ++lateBlocks;
            worstLateMicros =
                juce::jmax (worstLateMicros, std::chrono::duration<double, std::micro> (t1 - deadline).count());
        }
        else
            std::this_thread::sleep_until (deadline);
    }
    // Read right after the loop, before the clean-up and the report can add to the figures.
    const auto runSeconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - runStart).count();
    const auto threadCpu = VQProcessUsage::threadCpuSeconds() - threadCpuStart;
    const auto processCpu = VQProcessUsage::processCpuSeconds() - processCpuStart;

    // Collected from the loaders before they are cleared below.
    int underruns = 0, voicesWithUnderrun = 0;
    double maxLoad = 0.0;
    for (auto& player : players)
    {
        const auto& loader = player->getLoader();
        underruns += loader.getUnderrunCount();
        voicesWithUnderrun += loader.getUnderrunCount() > 0 ? 1 : 0;
        maxLoad = juce::jmax (maxLoad, loader.getMaxLoadRatio());
    }
    // Stops each loader, then waits until no refill is running for it. The sources are destroyed
    // before the engine when this function returns, and a refill still under way could otherwise
    // use one that is gone.
    for (auto& player : players)
    {
        player->getLoader().clear();
        while (player->getLoader().isRefillInFlight())
            std::this_thread::yield();
    }
    // Everything past each zone's preload came from the file.
    const auto framesRead = (juce::int64) o.voices * juce::jmax<juce::int64> (0, streamFrames - zonePreload);

    const double sum = std::accumulate (blockMicros.begin(), blockMicros.end(), 0.0);
    const double budgetMicros = 1.0e6 * o.blockSize / o.sampleRate;
    // The streamed amount is worked out from the run's length and not counted: 256 voices of
    // 480000 frames, less 16384 of preload each, at 4 bytes per frame make 452.8 MiB.
    std::cout << "  ran " << numBlocks << " blocks in " << juce::String (runSeconds, 2) << " s\n"
              << "  underruns: " << underruns << " (" << voicesWithUnderrun << " of " << o.voices << " voices)\n"
              << "  audio thread per block: mean " << juce::String (sum / (double) blockMicros.size(), 1) << " us, p99 "
              << juce::String (percentile (blockMicros, 0.99), 1) << " us, max "
              << juce::String (percentile (blockMicros, 1.0), 1) << " us of a " << juce::String (budgetMicros, 1)
              << " us block\n"
              << "  pacing: " << lateBlocks << " blocks ended after their deadline, the latest by "
              << juce::String (worstLateMicros, 1) << " us (the loop then runs ahead to catch up)\n"
              << "  streamed " << juce::String ((double) framesRead * 4.0 / 1048576.0, 1) << " MiB from disk ("
              << juce::String ((double) framesRead * 4.0 / 1048576.0 / runSeconds, 1)
              << " MiB/s); largest refill load ratio " << juce::String (maxLoad, 3) << "\n";
    // 256 voices for 10 s are 2560 voice-seconds, so 5.12 s of CPU would print as 2000 us.
    const auto voiceSeconds = (double) o.voices * o.seconds;
    std::cout << "  cpu per streamed voice-second: whole process "
              << juce::String (processCpu / voiceSeconds * 1.0e6, 2) << " us, of which the audio thread "
              << juce::String (threadCpu / voiceSeconds * 1.0e6, 2) << " us and the refill threads "
              << juce::String ((processCpu - threadCpu) / voiceSeconds * 1.0e6, 2) << " us\n";

    const double kib = 1.0 / 1024.0;
    // These sizes are calculated, not measured: 2 x 2 x 16384 floats of 4 bytes are 256 KiB of
    // read buffers per voice, and a stereo preload of 16384 frames is 128 KiB. Only the peak
    // resident figure comes from the system.
    const auto readBytes = 2.0 * 2.0 * bufferSize * sizeof (float);
    const auto windowBytes = 2.0 * VQWavePlayer::windowFramesFor (o.blockSize) * sizeof (float);
    const auto preloadBytes = 2.0 * zonePreload * sizeof (float);
    std::cout << "  memory: per voice " << juce::String (readBytes * kib, 1) << " KiB of read buffers + "
              << juce::String (windowBytes * kib, 1) << " KiB of read window; per zone "
              << juce::String (preloadBytes * kib, 1) << " KiB of preload (a zone that loops inside it holds a second "
              << "preload of the same size); peak resident " << juce::String (VQProcessUsage::peakResidentMiB(), 1)
              << " MiB\n";

    if (ownFolder && ! o.keepFiles)
        o.folder.deleteRecursively();
    // A single underrun makes the command fail with 1, so a script can test for it. Late blocks
    // are reported but do not change the result.
    return underruns == 0 ? 0 : 1;
}
