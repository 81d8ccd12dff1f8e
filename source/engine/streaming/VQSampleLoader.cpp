#include "engine/streaming/VQSampleLoader.h"

#include "engine/streaming/VQStreamSource.h"

#include <algorithm>
#include <thread>

namespace
{
// Copies frames of both channels; a one-channel source feeds both.
void copyFrames (juce::AudioBuffer<float>& dest, int destStart, const juce::AudioBuffer<float>& src, int srcStart,
                 int numFrames) noexcept
{
    const int srcChannels = src.getNumChannels();
    for (int ch = 0; ch < juce::jmin (2, dest.getNumChannels()); ++ch)
    {
        if (srcChannels == 0)
            juce::FloatVectorOperations::clear (dest.getWritePointer (ch, destStart), numFrames);
        else
            juce::FloatVectorOperations::copy (dest.getWritePointer (ch, destStart),
                                               src.getReadPointer (juce::jmin (ch, srcChannels - 1), srcStart),
                                               numFrames);
    }
}

void clearFrames (juce::AudioBuffer<float>& dest, int destStart, int numFrames) noexcept
{
    for (int ch = 0; ch < juce::jmin (2, dest.getNumChannels()); ++ch)
        juce::FloatVectorOperations::clear (dest.getWritePointer (ch, destStart), numFrames);
}
} // namespace

// Not cleared: a refill writes every frame before it is played, and untouched pages of a player
// that never streams cost no memory. Only the start of the window is written here, the frames a
// block gathers at up to twice the pitch: the audio thread writes the window, and a page it touched
// first would be a page fault in the audio callback.
VQSampleLoader::Buffers::Buffers (int frames, int windowFrames)
    : window (2, juce::jmax (0, windowFrames))
    , numFrames (juce::jmax (0, frames))
{
    for (auto& b : buffer)
        b.setSize (2, numFrames);

    const auto blockFrames = window.getNumSamples() / 32; // a block reads at most 32 frames per frame
    const auto usualFrames = juce::jmin (window.getNumSamples(), 2 * blockFrames + heldFrameCount);
    for (int ch = 0; ch < window.getNumChannels(); ++ch)
        juce::FloatVectorOperations::clear (window.getWritePointer (ch), usualFrames);
}

VQSampleLoader::VQSampleLoader (std::shared_ptr<VQRefillPool> refillPool)
    : pool (std::move (refillPool))
{
    jassert (pool != nullptr); // the sampler hands every loader its pool
}

VQSampleLoader::~VQSampleLoader()
{
    // The pool may still hold this loader or be running its refill: let that finish (a queued refill
    // that sees the flag returns at once) before the buffers go.
    cancelled.store (true, std::memory_order_release);
    while (isRefillInFlight())
        std::this_thread::yield();
}

void VQSampleLoader::setBufferSize (int numFrames, int windowFrames)
{
    numFrames = juce::jmax (0, numFrames);
    windowFrames = juce::jmax (0, windowFrames);
    if (numFrames == requestedBufferSize && windowFrames == requestedWindowSize)
        return;
    requestedBufferSize = numFrames;
    requestedWindowSize = windowFrames;
    buffers.publish (std::make_unique<const Buffers> (numFrames, windowFrames));
}

bool VQSampleLoader::isRefillInFlight() const noexcept
{
    return completedTicket.load (std::memory_order_acquire) != postedTicket.load (std::memory_order_relaxed);
}

void VQSampleLoader::start (VQStreamSource& s) noexcept
{
    source = &s;
    origin = s.getFirstFrame();
    endLimit = s.getEndLimit();
    isLooping = s.isLooping();
    isOpen = s.isOpen();

    setReady (&s.getHead());
    playingHead = true;
    readyStart = origin;
    readyLength = ready->getNumSamples();

    fillIndex = 0;
    fillStart = origin + readyLength;
    refillWanted = true;
    refillRequested = false;
    heldCount = 0;
    maxLoadRatio.store (0.0, std::memory_order_relaxed);

    tryPostRefill();
}

void VQSampleLoader::setReady (const juce::AudioBuffer<float>* buffer) noexcept
{
    ready = buffer;
    const bool isStereo = buffer != nullptr && buffer->getNumChannels() >= 2;
    readyLeft = isStereo ? buffer->getReadPointer (0) : nullptr;
    readyRight = isStereo ? buffer->getReadPointer (1) : nullptr;
}

void VQSampleLoader::clear() noexcept
{
    // A refill in flight finishes into a buffer nobody plays; the next start posts only after it.
    source = nullptr;
    setReady (nullptr);
    readyLength = 0;
    refillWanted = false;
    refillRequested = false;
    heldCount = 0;
}

void VQSampleLoader::tryPostRefill() noexcept
{
    if (! refillWanted || source == nullptr || isRefillInFlight())
        return;

    // Between notes, and before a note's first refill, no loader buffer is in use: take the newest.
    if (playingHead && ! refillRequested)
    {
        streamBuffers = buffers.adopt();
        fillIndex = 0;
    }

    if (streamBuffers == nullptr || streamBuffers->numFrames <= 0)
    {
        refillWanted = false; // nothing to stream into (memory mode): the note has its head only
        return;
    }

    const auto ticket = postedTicket.load (std::memory_order_relaxed) + 1;
    request = {
        source, &streamBuffers->buffer[fillIndex], fillStart, endLimit, streamBuffers->numFrames, isLooping, isOpen,
        ticket
    };
    postedTicket.store (ticket, std::memory_order_relaxed);

    if (! pool->post (*this))
    {
        postedTicket.store (ticket - 1, std::memory_order_relaxed); // queue full: try again next read
        return;
    }
    refillWanted = false;
    refillRequested = true;
}

bool VQSampleLoader::trySwapTo (juce::int64 position) noexcept
{
    if (! refillRequested || isRefillInFlight())
        return false;

    const int size = streamBuffers->numFrames;
    if (position >= fillStart + size)
    {
        // An underrun let the stream run past what the refill fetched: fetch from where it is now.
        fillStart = position;
        refillRequested = false;
        refillWanted = true;
        tryPostRefill();
        return false;
    }
    if (position < fillStart)
        return false;

    setReady (&streamBuffers->buffer[fillIndex]);
    playingHead = false;
    readyStart = fillStart;
    readyLength = size;

    fillIndex = 1 - fillIndex;
    fillStart = readyStart + size;
    refillRequested = false;
    refillWanted = true;
    tryPostRefill();
    return true;
}

bool VQSampleLoader::waitForRefill (juce::int64 position) noexcept
{
    // Decide on the state after waiting, not on whether this call saw a refill running: one that
    // finished just after trySwapTo looked would otherwise be dropped and its frames played as silence.
    while (isRefillInFlight())
        std::this_thread::yield();
    if (refillWanted)
    {
        tryPostRefill();
        while (isRefillInFlight())
            std::this_thread::yield();
    }
    // A refill the full queue did not take is retried; with no buffer to stream into there is
    // nothing to wait for.
    return (refillRequested && position >= fillStart) || refillWanted;
}

void VQSampleLoader::read (juce::AudioBuffer<float>& dest, int destStart, int numFrames, juce::int64 position) noexcept
{
    if (numFrames <= 0)
        return;

    if (source == nullptr)
    {
        clearFrames (dest, destStart, numFrames);
        return;
    }

    tryPostRefill(); // a refill the pool could not take earlier

    while (numFrames > 0)
    {
        if (position >= readyStart && position < readyStart + readyLength)
        {
            const int n = (int) juce::jmin ((juce::int64) numFrames, readyStart + readyLength - position);
            copyFrames (dest, destStart, *ready, (int) (position - readyStart), n);
            destStart += n;
            numFrames -= n;
            position += n;
            continue;
        }

        if (trySwapTo (position))
            continue;

        if (waitsForRefills.load (std::memory_order_relaxed) && waitForRefill (position))
            continue;

        clearFrames (dest, destStart, numFrames);
        underruns.fetch_add (1, std::memory_order_relaxed);
        return;
    }

    // Used up exactly: swap now so the next refill starts a read earlier.
    if (position >= readyStart + readyLength)
        trySwapTo (position);
}

void VQSampleLoader::readWindow (juce::AudioBuffer<float>& window, juce::int64 firstFrame, int numFrames) noexcept
{
    if (numFrames <= 0)
        return;

    int reused = 0;
    if (heldCount > 0 && firstFrame >= heldFrom && firstFrame < heldFrom + heldCount)
    {
        const int offset = (int) (firstFrame - heldFrom);
        reused = juce::jmin (heldCount - offset, numFrames);
        for (int ch = 0; ch < juce::jmin (2, window.getNumChannels()); ++ch)
            std::copy_n (heldFrames[ch] + offset, reused, window.getWritePointer (ch));
    }

    read (window, reused, numFrames - reused, firstFrame + reused);

    const auto channels = window.getNumChannels();
    hold (channels > 0 ? window.getReadPointer (0) : nullptr,
          channels > 0 ? window.getReadPointer (juce::jmin (1, channels - 1)) : nullptr, firstFrame, numFrames, false);
}

void VQSampleLoader::hold (const float* left, const float* right, juce::int64 firstFrame, int numFrames,
                           bool inPlace) noexcept
{
    heldCount = juce::jmin (heldFrameCount, numFrames);
    heldFrom = firstFrame + numFrames - heldCount;
    const float* channels[]{ left, right };
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* last = channels[ch] != nullptr ? channels[ch] + numFrames - heldCount : nullptr;
        if (inPlace)
        {
            heldFrames[ch] = last;
            continue;
        }
        if (last == nullptr)
            std::fill_n (held[ch], heldCount, 0.0f);
        else
            std::copy_n (last, heldCount, held[ch]);
        heldFrames[ch] = held[ch];
    }
}

VQSampleLoader::Frames VQSampleLoader::window (juce::int64 firstFrame, int numFrames) noexcept
{
    if (numFrames <= 0 || source == nullptr)
        return {};

    tryPostRefill(); // a refill the pool could not take earlier

    // Inside the buffer being played: nothing writes it until the stream swaps past it, which
    // only a later call does.
    if (readyLeft != nullptr && firstFrame >= readyStart && firstFrame + numFrames <= readyStart + readyLength)
    {
        const auto offset = (int) (firstFrame - readyStart);
        const Frames frames{ readyLeft + offset, readyRight + offset, numFrames };
        hold (frames.left, frames.right, firstFrame, numFrames, true);
        return frames;
    }

    if (streamBuffers == nullptr || streamBuffers->window.getNumSamples() < numFrames)
    {
        underruns.fetch_add (1, std::memory_order_relaxed);
        heldCount = 0;
        return {};
    }
    auto& gathered = streamBuffers->window;
    readWindow (gathered, firstFrame, numFrames);
    return { gathered.getReadPointer (0), gathered.getReadPointer (1), numFrames };
}

void VQSampleLoader::runRefill() noexcept
{
    const Request job = request; // published by the queue hand-off

    if (! cancelled.load (std::memory_order_acquire))
    {
        const auto startMs = juce::Time::getMillisecondCounterHiRes();
        refill (job);
        const auto endMs = juce::Time::getMillisecondCounterHiRes();

        if (lastRunStartMs > 0.0 && endMs > lastRunStartMs)
        {
            const auto ratio = (endMs - startMs) / (endMs - lastRunStartMs);
            if (ratio > maxLoadRatio.load (std::memory_order_relaxed))
                maxLoadRatio.store (ratio, std::memory_order_relaxed);
        }
        lastRunStartMs = startMs;
    }

    completedTicket.store (job.ticket, std::memory_order_release);
}

void VQSampleLoader::refill (const Request& job) noexcept
{
    auto& dest = *job.destination;
    int count = job.numFrames;

    if (! (job.isLooping || (job.isOpen && job.position + job.numFrames < job.endLimit)))
    {
        // The zone ends inside this buffer: what follows its last frame is silence.
        clearFrames (dest, 0, dest.getNumSamples());
        count = (int) juce::jlimit ((juce::int64) 0, (juce::int64) job.numFrames, job.endLimit - job.position + 1);
    }

    if (count > 0)
        job.source->readStream (dest, count, job.position);
}
