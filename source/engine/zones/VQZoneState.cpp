/*
 * Turns a zone's settings and file into the frames a note plays. Raw positions are first clamped
 * by VQZonePositions::of, and the reads work from the result: readLoopedWith splits a request at
 * the loop end, readRangeWith mixes the crossfade into each piece, and plainRead fetches frames
 * from the preload or the file. These steps are static and take settings, file and preload as
 * arguments, so buildPreload can run the same crossfade code before a state exists.
 */
#include "engine/zones/VQZoneState.h"

#include "engine/streaming/VQWaveCacheFile.h"
#include "foundation/VQEqualPower.h"

#include <cmath>

VQZonePositions VQZonePositions::of (const VQZoneSettings& s, const VQWaveCacheFile* file) noexcept
{
    VQZonePositions p;
    if (file != nullptr)
    {
        const auto last = file->getLengthInSamples() - 1;
        p.end = (s.end == -1 || s.end > last) ? last : s.end;
    }
    else
    {
        p.end = s.end;
    }

    // Each position is clamped to those it depends on, so loopStart never passes loopEnd and the
    // loop is at least one frame long. The fade is also limited by loopStart, because it needs
    // that many frames in front of the loop. With 1000 frames in the file, end -1, loopEnd 1200,
    // loopStart 100 and loopCrossfade 300, the result is end 999, loopEnd 999, loopStart 100 and
    // crossfade 100.
    p.start = juce::jmin (s.start, p.end);
    p.loopEnd = juce::jmin (p.end, s.loopEnd);
    p.loopStart = juce::jmin (p.end, s.loopEnd, s.loopStart);
    p.crossfade = juce::jmin (juce::jmin (p.end, s.loopEnd), juce::jmin (s.loopStart, s.loopCrossfade));
    return p;
}

VQZoneState::VQZoneState (VQZoneSettings s, std::shared_ptr<VQWaveCacheFile> f, std::shared_ptr<const VQZonePreload> p)
    : settings (std::move (s))
    , file (std::move (f))
    , preload (std::move (p))
{
}

bool VQZoneState::isOpen() const noexcept
{
    return file != nullptr && file->isOpen();
}

bool VQZoneState::isPositionPlayable (juce::int64 position) const noexcept
{
    if (file == nullptr)
        return false;
    // A looping zone has no last position: readLooped maps whatever lies past the loop end back
    // into the loop.
    if (settings.loopEnabled)
        return true;
    if (! file->isOpen())
        return false;
    return position < getEffectiveEnd();
}

bool VQZoneState::preloadFits (const VQZonePreload* preload, const VQZoneSettings& s,
                               const VQWaveCacheFile* file) noexcept
{
    if (preload == nullptr || file == nullptr)
        return false;

    // Only fields that change which frames are preloaded count, so a new volume or tuning keeps
    // the preload. The file length is among them because it bounds the effective end and loop
    // positions.
    const auto& b = preload->builtFor;
    return b.start == s.start && b.end == s.end && b.loopEnabled == s.loopEnabled && b.loopStart == s.loopStart &&
           b.loopEnd == s.loopEnd && b.loopCrossfade == s.loopCrossfade && b.crossfadeMode == s.crossfadeMode &&
           preload->builtForLength == file->getLengthInSamples();
}

const VQZonePreload* VQZoneState::usablePreload() const noexcept
{
    // A preload made for another start holds other frames; reading it would play the wrong audio.
    return preload != nullptr && preload->builtFor.start == settings.start ? preload.get() : nullptr;
}

const juce::AudioBuffer<float>& VQZoneState::getPreloadBuffer() const noexcept
{
    static const juce::AudioBuffer<float> none (2, 0);
    return preload != nullptr ? preload->getBuffer() : none;
}

juce::int64 VQZoneState::getNextReadPosition() const noexcept
{
    // With nothing preloaded, reading begins at the zone's first frame.
    return preload != nullptr ? preload->nextReadPosition : (juce::int64) settings.start;
}

void VQZoneState::readRange (juce::AudioBuffer<float>& dest, int count, juce::int64 position, int destStart,
                             bool crossfade) const
{
    readRangeWith (settings, file.get(), usablePreload(), dest, count, position, destStart, crossfade);
}

juce::int64 VQZoneState::readLooped (juce::AudioBuffer<float>& dest, int count, juce::int64 position) const
{
    return readLoopedWith (settings, file.get(), usablePreload(), dest, count, position);
}

void VQZoneState::plainRead (const VQZoneSettings& s, VQWaveCacheFile* f, const VQZonePreload* pre,
                             juce::AudioBuffer<float>& dest, int count, juce::int64 position, int destStart)
{
    if (count <= 0)
        return;

    // The preload serves a request only when it holds all of it; a request that runs over its edge
    // goes to the file whole. With start 100 and 50 preloaded frames, 30 frames from 120 come from
    // memory (20 + 30 <= 50), but 31 come from the file. With neither source, dest keeps its
    // contents.
    const auto offset = position - s.start;
    if (pre != nullptr && offset >= 0 && offset + count <= pre->startPreloadCount)
    {
        for (int c = 0; c < 2; ++c)
            dest.copyFrom (c, destStart, pre->startPreload, c, (int) offset, count);
        return;
    }

    if (f != nullptr)
        f->read (dest, destStart, count, position);
}

void VQZoneState::readRangeWith (const VQZoneSettings& s, VQWaveCacheFile* f, const VQZonePreload* pre,
                                 juce::AudioBuffer<float>& dest, int count, juce::int64 position, int destStart,
                                 bool crossfade)
{
    const auto pos = VQZonePositions::of (s, f);
    const auto fade = pos.crossfade;

    if (! crossfade || ! s.loopEnabled || fade <= 0)
    {
        plainRead (s, f, pre, dest, count, position, destStart);
        return;
    }

    // The fade fills the last frames of the loop and mixes in the frames just before loopStart.
    // With loopStart 100, loopEnd 999 and fade 50, frame 950 pairs with 50 and frame 999 with 99,
    // so the jump to frame 100 continues the side that has faded in.
    const auto headStart = (juce::int64) pos.loopStart - fade;
    const auto fadeStart = (juce::int64) juce::jmin (pos.end, s.loopEnd) + 1 - fade;

    // Frames ahead of the fade are copied unmixed. In that loop, 30 frames from 940 give 10 plain
    // and 20 faded ones; a read that begins inside the fade gets 0 plain frames and a positive
    // intoFade. The difference is clamped in 64 bits before it is narrowed to int.
    const auto before = (int) juce::jmax<juce::int64> (0, juce::jmin<juce::int64> (count, fadeStart - position));
    plainRead (s, f, pre, dest, before, position, destStart);
    if (before >= count)
        return;

    const auto tailPosition = position + before;
    const auto intoFade = (int) (tailPosition - fadeStart);
    const auto fadeFrames = juce::jmin (count - before, fade - intoFade);

    // The two sides of the fade go through small stack buffers, a chunk at a time: no allocation.
    constexpr int chunk = 256;
    float tailData[2][chunk], headData[2][chunk];
    float* tailChannels[] = { tailData[0], tailData[1] };
    float* headChannels[] = { headData[0], headData[1] };

    for (int done = 0; done < fadeFrames; done += chunk)
    {
        const auto n = juce::jmin (chunk, fadeFrames - done);
        juce::AudioBuffer<float> tail (tailChannels, 2, n), head (headChannels, 2, n);
        plainRead (s, f, pre, tail, n, tailPosition + done, 0);
        plainRead (s, f, pre, head, n, headStart + intoFade + done, 0);

        for (int i = 0; i < n; ++i)
        {
            const auto t = (float) (intoFade + done + i) / (float) fade;
            float headGain, tailGain;
            if (s.crossfadeMode == CrossfadeMode::linear)
            {
                headGain = t;
                tailGain = 1.0f - t;
            }
            else
            {
                // Position in the fade is rounded to one of 101 table steps, and the two sides
                // read the table from opposite ends: t = 0.25 uses entry 75 for the head and 25
                // for the tail.
                const auto step = juce::jlimit (0, 100, (int) std::floor (t * 100.0f + 0.5f));
                headGain = VQEqualPower::getEqualPowerTableGain (100 - step);
                tailGain = VQEqualPower::getEqualPowerTableGain (step);
            }

            for (int c = 0; c < 2; ++c)
                dest.setSample (c, destStart + before + done + i,
                                headGain * headData[c][i] + tailGain * tailData[c][i]);
        }
    }
}

juce::int64 VQZoneState::readLoopedWith (const VQZoneSettings& s, VQWaveCacheFile* f, const VQZonePreload* pre,
                                         juce::AudioBuffer<float>& dest, int count, juce::int64 position)
{
    if (count < 1)
        return position;

    const auto pos = VQZonePositions::of (s, f);
    const auto loopLength = (juce::int64) pos.loopEnd - pos.loopStart + 1;
    int written = 0;

    while (s.loopEnabled)
    {
        // With a loop of 100..199, position 250 becomes 100 + 150 % 100 = 150. Positions before
        // the loop start are left alone, so the lead-in plays once.
        if (position > pos.loopEnd)
            position = pos.loopStart + (position - pos.loopStart) % loopLength;

        const auto left = count - written;
        // A request ending exactly on the loop end takes the path below, so the returned position
        // is already loopStart rather than one past the loop.
        if (position + left <= pos.loopEnd)
        {
            readRangeWith (s, f, pre, dest, left, position, written, true);
            return position + left;
        }

        // Stopping at the loop end keeps readRangeWith within its limit. With a loop of 100..199,
        // 30 frames from 190 are read as 10 up to 199 and 20 from 100, and 120 is returned.
        const auto upToLoopEnd = (int) (pos.loopEnd - position + 1);
        readRangeWith (s, f, pre, dest, upToLoopEnd, position, written, true);
        position = pos.loopStart;
        written += upToLoopEnd;
        if (written >= count)
            return position;
    }

    // Reached only without a loop, since the loop above leaves only by returning; written is still
    // 0.
    readRangeWith (s, f, pre, dest, count - written, position, written, false);
    return position + (count - written);
}

std::shared_ptr<const VQZonePreload> VQZoneState::buildPreload (const VQZoneSettings& s,
                                                                const std::shared_ptr<VQWaveCacheFile>& f, int frames)
{
    if (f == nullptr || ! f->isOpen())
        return nullptr;

    const auto pos = VQZonePositions::of (s, f.get());
    const auto length = f->getLengthInSamples();
    const auto playable = length - pos.start;

    auto result = std::make_shared<VQZonePreload>();
    result->requestedSize = frames;
    result->builtFor = s;
    result->builtForLength = length;
    // A request of -1, or one longer than what is left of the file, is cut to the remaining
    // frames: 512 frames from 900 in a file of 1000 give 100.
    result->startPreloadCount = juce::jmax (0, (frames == -1 || playable < frames) ? playable : frames);

    result->startPreload.setSize (2, result->startPreloadCount);
    // setSize does not promise zeroed memory; clearing makes any frame the read leaves unwritten
    // silent.
    result->startPreload.clear();
    f->read (result->startPreload, 0, result->startPreloadCount, s.start);
    result->nextReadPosition = (juce::int64) s.start + result->startPreloadCount;

    if (s.loopEnabled && juce::jmin (pos.end, s.loopEnd) < frames)
    {
        result->loopPreload.setSize (2, frames);
        result->loopPreload.clear();

        // Unrolls the loop as readLoopedWith does, with l as the next zone position and m as the
        // frames filled so far. For start 0, a loop of 100..199 and 256 frames, it reads 0..199,
        // then 100..155, and ends with l at 156.
        const auto loopLength = (juce::int64) pos.loopEnd - pos.loopStart + 1;
        juce::int64 l = s.start;
        int m = 0;
        while (m < frames)
        {
            const auto r = frames - m;
            if (l > pos.loopEnd)
                l = pos.loopStart + (l - pos.loopStart) % loopLength;

            if (l + r - 1 >= pos.loopEnd)
            {
                const auto d = (int) (pos.loopEnd - l + 1);
                // A null preload makes these reads go to the file, as the preload is still being
                // built.
                readRangeWith (s, f.get(), nullptr, result->loopPreload, d, l, m, true);
                l = pos.loopStart;
                m += d;
            }
            else
            {
                readRangeWith (s, f.get(), nullptr, result->loopPreload, r, l, m, true);
                l += r;
                m = frames;
            }
        }

        // Replaces the straight-on position set above, because playing now resumes inside the
        // loop.
        result->nextReadPosition = l;
        result->usesLoopPreload = true;
    }

    return result;
}
