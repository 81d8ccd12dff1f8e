#pragma once
#include <juce_data_structures/juce_data_structures.h>

#include <iostream>
#include <string>

// Reads an SFZ instrument file into a tree the converter maps onto a preset: the root "sfz" holds
// the <global> opcodes, each "group" child one <group>'s opcodes, each "region" grandchild one
// <region>'s. Every opcode becomes a text property named as written. Other headers are reported on
// the error stream and their opcodes skipped; "#include" and "#define" are not followed.
// One parser per import, on the message thread.
class SfzParser
{
public:
    explicit SfzParser (std::ostream& errorStream = std::cerr);

    // Fails only when the file cannot be read; the tree then stays empty.
    [[nodiscard]] juce::Result parseFile (const juce::File& file);
    void parseText (const juce::String& sfzText);

    [[nodiscard]] const juce::ValueTree& getRoot() const noexcept { return root; }

    void handleHeader (const juce::String& token);
    void handleOpcode (const juce::String& token);
    void skipWhitespace();
    void skipComments();

private:
    enum class Header
    {
        none,
        global,
        group,
        region
    };
    enum class TokenKind
    {
        header,
        opcode
    };

    [[nodiscard]] bool atEnd() const noexcept { return position >= (int) text.size(); }
    [[nodiscard]] juce::String textBetween (int start, int end) const;
    void handlePendingToken();
    void collectHeader();
    void collectOpcode();

    std::ostream& errors;
    juce::ValueTree root{ "sfz" }, currentGroup, currentRegion;
    std::u32string text; // indexed by character, not by byte
    int position = 0;
    Header currentHeader = Header::none;
    juce::String pendingToken;
    TokenKind pendingKind = TokenKind::header;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SfzParser)
};
