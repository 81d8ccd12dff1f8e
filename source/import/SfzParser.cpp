#include "import/SfzParser.h"

#include <algorithm>

namespace
{
// Tab counts too: tab-indented SFZ files are common.
bool isWhitespace (char32_t c) noexcept
{
    return c == U' ' || c == U'\r' || c == U'\n' || c == U'\t';
}

bool isLineEnd (char32_t c) noexcept
{
    return c == U'\r' || c == U'\n';
}

juce::String textOf (const char32_t* start, const char32_t* end)
{
    using Char = juce::CharPointer_UTF32::CharType;
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const Char*> (start)),
                         juce::CharPointer_UTF32 (reinterpret_cast<const Char*> (end)));
}

// A "//" comment that trails an opcode on its line is blanked with spaces, so neither its words
// nor an "=" inside it become part of a value; positions in the chunk stay as they were. A "//"
// inside a word (a path such as "a//b.wav") is left alone.
void blankComments (std::u32string& chunk)
{
    for (size_t i = 0; i + 1 < chunk.size(); ++i)
    {
        if (chunk[i] != U'/' || chunk[i + 1] != U'/' || (i > 0 && ! isWhitespace (chunk[i - 1])))
            continue;
        for (; i < chunk.size() && ! isLineEnd (chunk[i]); ++i)
            chunk[i] = U' ';
    }
}

// Where the value ends in the text between a chunk's first and second "=", or -1 when that cannot
// be told. The value runs to the first line end when there is one (one opcode per line, values
// with spaces); otherwise it ends at the last whitespace, before the next opcode's name.
int valueEnd (const std::u32string& piece)
{
    if (const auto lineEnd = std::find_if (piece.begin(), piece.end(), isLineEnd); lineEnd != piece.end())
        if (std::any_of (piece.begin(), lineEnd, [] (char32_t c) { return ! isWhitespace (c); }))
            return (int) (lineEnd - piece.begin());

    int smallest = -1;
    for (const auto separator : { U' ', U'\t', U'\r', U'\n' })
        if (const auto last = piece.rfind (separator); last != std::u32string::npos)
            smallest = smallest < 0 ? (int) last : std::min (smallest, (int) last);
    return smallest > 0 ? smallest : -1;
}
} // namespace

SfzParser::SfzParser (std::ostream& errorStream)
    : errors (errorStream)
{
}

juce::Result SfzParser::parseFile (const juce::File& file)
{
    std::unique_ptr<juce::FileInputStream> stream;
    if (file.existsAsFile())
        stream = file.createInputStream();
    if (stream == nullptr)
        return juce::Result::fail ("Unable to read the SFZ file " + file.getFullPathName().quoted());

    // Reads UTF-8, or UTF-16 when a byte-order mark says so.
    parseText (stream->readEntireStreamAsString());
    return juce::Result::ok();
}

void SfzParser::parseText (const juce::String& sfzText)
{
    root = juce::ValueTree ("sfz");
    currentGroup = {};
    currentRegion = {};
    currentHeader = Header::none;
    text = reinterpret_cast<const char32_t*> (sfzText.toUTF32().getAddress());
    position = 0;
    pendingToken.clear();
    pendingKind = TokenKind::header;

    for (;;)
    {
        if (atEnd())
            break;
        skipWhitespace();
        skipComments();
        if (atEnd())
            break;

        handlePendingToken();
        if (text[(size_t) position] == U'<')
            collectHeader();
        else
            collectOpcode();
    }
    // What is pending when only whitespace and comments remain is still an opcode of the file.
    handlePendingToken();
    text.clear();
}

void SfzParser::skipWhitespace()
{
    while (! atEnd() && isWhitespace (text[(size_t) position]))
        ++position;
}

void SfzParser::skipComments()
{
    while (position + 1 < (int) text.size() && text[(size_t) position] == U'/' && text[(size_t) position + 1] == U'/')
    {
        while (! atEnd() && ! isLineEnd (text[(size_t) position]))
            ++position;
        skipWhitespace();
    }
}

juce::String SfzParser::textBetween (int start, int end) const
{
    return textOf (text.data() + start, text.data() + end);
}

void SfzParser::collectHeader()
{
    const auto start = position;
    while (! atEnd())
    {
        const auto c = text[(size_t) position++];
        if (c == U'>')
            break;
        if (isLineEnd (c))
        {
            pendingToken = textBetween (start, position - 1);
            pendingKind = TokenKind::header;
            return;
        }
    }
    pendingToken = textBetween (start, position);
    pendingKind = TokenKind::header;
}

void SfzParser::collectOpcode()
{
    const auto nextHeader = text.find (U'<', (size_t) position);
    const auto chunkEnd = nextHeader == std::u32string::npos ? (int) text.size() : (int) nextHeader;
    auto chunk = text.substr ((size_t) position, (size_t) (chunkEnd - position));
    blankComments (chunk);

    const auto equalsCount = std::count (chunk.begin(), chunk.end(), U'=');
    if (equalsCount == 0)
    {
        position = chunkEnd;
        return;
    }
    if (equalsCount == 1)
    {
        pendingToken = textOf (chunk.data(), chunk.data() + chunk.size());
        pendingKind = TokenKind::opcode;
        position = chunkEnd;
        return;
    }

    // Several opcodes in one chunk: this one's value ends before the next opcode's name, and the
    // rest of the chunk is read again.
    const auto firstEquals = chunk.find (U'=');
    const auto secondEquals = chunk.find (U'=', firstEquals + 1);
    const auto end = valueEnd (chunk.substr (firstEquals + 1, secondEquals - firstEquals - 1));
    if (end < 0)
    {
        errors << "ERROR: Unable to determine the end of the opcode's value.\n";
        position = chunkEnd;
        return;
    }

    const auto tokenLength = firstEquals + 1 + (size_t) end;
    pendingToken = textOf (chunk.data(), chunk.data() + tokenLength);
    pendingKind = TokenKind::opcode;
    position += (int) tokenLength;
}

void SfzParser::handlePendingToken()
{
    if (pendingToken.isEmpty())
        return;
    if (pendingKind == TokenKind::header)
        handleHeader (pendingToken);
    else
        handleOpcode (pendingToken);
    pendingToken.clear();
}

void SfzParser::handleHeader (const juce::String& token)
{
    if (token == "<global>")
    {
        currentHeader = Header::global;
    }
    else if (token == "<group>")
    {
        currentHeader = Header::group;
        currentGroup = juce::ValueTree ("group");
        root.appendChild (currentGroup, nullptr);
    }
    else if (token == "<region>")
    {
        currentHeader = Header::region;
        if (! currentGroup.isValid())
        {
            currentGroup = juce::ValueTree ("group");
            root.appendChild (currentGroup, nullptr);
        }
        currentRegion = juce::ValueTree ("region");
        currentGroup.appendChild (currentRegion, nullptr);
    }
    else
    {
        currentHeader = Header::none;
        errors << "The header '" << token << "' is unsupported by SFZ2VQ!" << std::endl;
    }
}

void SfzParser::handleOpcode (const juce::String& token)
{
    const auto name = token.upToFirstOccurrenceOf ("=", false, false);
    // A property needs a name; "=5" names nothing.
    if (currentHeader == Header::none || name.isEmpty())
        return;

    const auto value = token.fromFirstOccurrenceOf ("=", false, false).trimEnd();
    auto& node = currentHeader == Header::global ? root : currentHeader == Header::group ? currentGroup : currentRegion;
    node.setProperty (name, value, nullptr);
}
