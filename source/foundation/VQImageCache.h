#pragma once
#include <juce_graphics/juce_graphics.h>

// The framework's image cache, safe from any thread. Adding an image starts the cache's purge timer
// outside the cache's own lock, so two threads adding at once race there (the store's thumbnail
// jobs and the message thread): every add goes through one lock.
namespace VQImageCache
{
void add (const juce::Image& image, juce::int64 hashCode);
} // namespace VQImageCache
