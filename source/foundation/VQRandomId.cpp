#include "foundation/VQRandomId.h"

namespace VQRandomId
{
juce::String generateRandomId()
{
    // The letters come first so the first character can be drawn from them alone: ids are used
    // where a leading digit would not be accepted.
    static constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr int numLetters = 52;
    constexpr int numCharacters = 62;
    constexpr int idLength = 11;

    juce::Random random (1);
    juce::String id;
    id.preallocateBytes (idLength + 1);
    for (int i = 0; i < idLength; ++i)
    {
        random.setSeedRandomly();
        id += alphabet[random.nextInt (i == 0 ? numLetters : numCharacters)];
    }
    return id;
}
} // namespace VQRandomId
