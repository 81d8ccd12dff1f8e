#pragma once
#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <semaphore.h>
#else
#include <semaphore>
#endif

// A counting semaphore whose release never locks or allocates, so the audio thread may post work.
// On Linux this is the POSIX semaphore: the standard library's counting_semaphore of the compilers
// shipped here can lose a wake-up and leave a waiting thread asleep for good.
class VQSemaphore
{
public:
    VQSemaphore()
    {
#if JUCE_LINUX || JUCE_BSD
        sem_init (&semaphore, 0, 0);
#endif
    }

    ~VQSemaphore()
    {
#if JUCE_LINUX || JUCE_BSD
        sem_destroy (&semaphore);
#endif
    }

    // Any thread, the audio thread included.
    void release (int count = 1) noexcept
    {
        for (int i = 0; i < count; ++i)
        {
#if JUCE_LINUX || JUCE_BSD
            sem_post (&semaphore);
#else
            semaphore.release();
#endif
        }
    }

    // Takes a release when one is available, without waiting.
    [[nodiscard]] bool tryAcquire() noexcept
    {
#if JUCE_LINUX || JUCE_BSD
        for (;;)
        {
            if (sem_trywait (&semaphore) == 0)
                return true;
            if (errno != EINTR)
                return false;
        }
#else
        return semaphore.try_acquire();
#endif
    }

    // Blocks until a release is available.
    void acquire() noexcept
    {
#if JUCE_LINUX || JUCE_BSD
        while (sem_wait (&semaphore) != 0)
        {
            // EINTR: a signal interrupted the wait; wait again
        }
#else
        semaphore.acquire();
#endif
    }

private:
#if JUCE_LINUX || JUCE_BSD
    sem_t semaphore;
#else
    std::counting_semaphore<> semaphore{ 0 };
#endif
    JUCE_DECLARE_NON_COPYABLE (VQSemaphore)
};
