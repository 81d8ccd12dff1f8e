/*
 * Serialises additions to JUCE's shared image cache behind one function-local static lock.
 */
#include "foundation/VQImageCache.h"

void VQImageCache::add (const juce::Image& image, juce::int64 hashCode)
{
    static juce::CriticalSection addLock;
    const juce::ScopedLock sl (addLock);
    juce::ImageCache::addImageToCache (image, hashCode);
}
