/*
 * Turns the bytes of a preset, from a file or a host's saved state, into an XML tree, and refuses
 * bad input with a message. parse is the common path: it limits the size, settles the encoding,
 * cuts at a zero byte, has Scanner walk the text and only then runs JUCE's parser and strips text
 * nodes. Each step relies on those before it, so the order must stay. The other entry points fetch
 * the bytes, hand them to parse and add their own checks and messages.
 */
#include "instrument/VQPresetDocument.h"

#include "foundation/VQInputFile.h"

#include <cstring>
#include <vector>

namespace
{
// The characters JUCE's parser takes as names, limited to ASCII: a name it would end elsewhere
// could leave the two readers out of step.
bool isNameChar (char c) noexcept
{
    // Bytes of multi-byte characters fail each range, so a tag or attribute name with an accented
    // letter is refused.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
           c == ':' || c == '.';
}

bool isSpace (char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool equalsIgnoringAsciiCase (const char* text, const char* lowerCase, size_t n) noexcept
{
    // Folds only the text argument, so lowerCase must already be in lower case; the caller makes
    // sure that n bytes are left.
    for (size_t i = 0; i < n; ++i)
        if ((text[i] >= 'A' && text[i] <= 'Z' ? (char) (text[i] - 'A' + 'a') : text[i]) != lowerCase[i])
            return false;
    return true;
}

bool isValidCodePoint (juce::int64 c) noexcept
{
    // Zero is refused too, so a character number cannot put a terminator into the text. Surrogates
    // are halves of UTF-16 pairs and no characters of their own.
    return c > 0 && c <= 0x10ffff && ! (c >= 0xd800 && c <= 0xdfff);
}

// Strict UTF-8: no overlong forms, surrogates or code points past U+10FFFF. Empty when valid.
juce::String findUtf8Error (const juce::uint8* bytes, size_t size)
{
    for (size_t i = 0; i < size;)
    {
        const auto lead = bytes[i];
        int extra = 0;
        juce::uint32 c = lead;
        // Leads 0xc0 and 0xc1 could only begin overlong forms and leads from 0xf5 up only code
        // points past the limit, so they fall to the error with the stray continuation bytes.
        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1, c = lead & 0x1fu;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, c = lead & 0x0fu;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, c = lead & 0x07u;
        else
            return "it is not UTF-8 text (byte " + juce::String ((juce::int64) i) + ")";

        // Checked before the loop below reads on: with a three-byte lead as the last byte, 1 is
        // left and 2 more are needed.
        if (size - i <= (size_t) extra)
            return "it ends inside a UTF-8 character";
        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + (size_t) k];
            if ((next & 0xc0u) != 0x80u)
                return "it is not UTF-8 text (byte " + juce::String ((juce::int64) (i + (size_t) k)) + ")";
            c = (c << 6) | (next & 0x3fu);
        }
        // The smallest code point that needs each length. The bytes e0 80 80 decode to 0, below
        // 0x800, and are refused as overlong; ed a0 80 gives the surrogate 0xd800.
        const juce::uint32 smallest[] = { 0, 0x80, 0x800, 0x10000 };
        if (c < smallest[extra] || ! (c == 0 || isValidCodePoint (c)))
            return "it is not UTF-8 text (byte " + juce::String ((juce::int64) i) + ")";
        i += (size_t) extra + 1;
    }
    return {};
}

// UTF-16 with a byte-order mark, as UTF-8; unpaired surrogates and odd lengths are refused.
VQResult<juce::MemoryBlock> utf16ToUtf8 (const juce::uint8* bytes, size_t size, bool bigEndian)
{
    // The even length also lets unitAt read two bytes at each even offset below size.
    if (size % 2 != 0)
        return VQError ("it is UTF-16 text of odd length");
    juce::MemoryOutputStream out;
    const auto unitAt = [&] (size_t i)
    { return (juce::uint32) (bigEndian ? (bytes[i] << 8) | bytes[i + 1] : (bytes[i + 1] << 8) | bytes[i]); };
    for (size_t i = 2; i < size; i += 2)
    {
        auto c = unitAt (i);
        if (c >= 0xd800 && c <= 0xdbff)
        {
            const auto low = i + 2 < size ? unitAt (i + 2) : 0u;
            if (! (low >= 0xdc00 && low <= 0xdfff))
                return VQError ("it holds a broken UTF-16 surrogate pair");
            // Each half gives ten bits: 0xd83d and 0xde00 become 0x10000 + 0xf400 + 0x200 =
            // 0x1f600. The extra step of i passes over the low half, which would otherwise be
            // refused as unpaired.
            c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
            i += 2;
        }
        else if (c >= 0xdc00 && c <= 0xdfff)
        {
            return VQError ("it holds a broken UTF-16 surrogate pair");
        }
        out.appendUTF8Char ((juce::juce_wchar) c);
    }
    return out.getMemoryBlock();
}

// Walks the text as JUCE's parser will, without recursion, and refuses what that parser could
// mishandle. Its grammar is stricter than the parser's, so a document it passes parses the same way.
class Scanner
{
public:
    Scanner (const char* text, size_t size)
        : begin (text)
        , p (text)
        , end (text + size)
    {
    }

    // Empty when the document may be parsed.
    juce::String check()
    {
        // Before the root element come only spaces, comments and processing instructions, in any
        // order and number.
        for (;;)
        {
            skipSpace();
            if (at ("<!--") || at ("<?"))
            {
                // The end is looked for after the opening, as the parser does: "<?>" ends nothing.
                const bool isComment = at ("<!--");
                p += isComment ? 4 : 2;
                if (! skipPast (isComment ? "-->" : "?>"))
                    return fail ("an unterminated comment or processing instruction");
                continue;
            }
            break;
        }
        if (at ("<!"))
            return fail ("a document type declaration, which a preset never holds");
        if (! (at ("<") && p + 1 < end && isNameChar (p[1])))
            return fail ("no document element");

        bool isOpen = false;
        if (auto problem = readTag (isOpen); problem.isNotEmpty())
            return problem;

        // Depth counts open elements, the root included, so no recursion is needed. A self-closed
        // root leaves it at 0 and the text is accepted at once.
        for (int depth = isOpen ? 1 : 0; depth > 0;)
        {
            if (p >= end)
                return fail ("an element that is never closed");
            if (*p == '&')
            {
                if (auto problem = readEntity(); problem.isNotEmpty())
                    return problem;
                continue;
            }
            // Plain text has no meaning here and is passed over a byte at a time; only an opening
            // angle bracket or an ampersand matters.
            if (*p != '<')
            {
                ++p;
                continue;
            }
            if (at ("</"))
            {
                if (! skipPast (">"))
                    return fail ("an unterminated closing tag");
                --depth;
            }
            else if (at ("<?"))
            {
                // JUCE's parser skips one, meets the text after it, steps back before it and skips
                // it again, for good.
                return fail ("a processing instruction inside an element");
            }
            else if (at ("<!--") || at ("<![CDATA["))
            {
                const bool isComment = at ("<!--");
                p += isComment ? 4 : 9;
                if (! skipPast (isComment ? "-->" : "]]>"))
                    return fail ("an unterminated comment or CDATA section");
            }
            else if (p + 1 < end && isNameChar (p[1]))
            {
                if (auto problem = readTag (isOpen); problem.isNotEmpty())
                    return problem;
                // Only an element with content adds to the depth, so a self-closed one may sit
                // below the deepest level. The limit also bounds the recursion of removeTextNodes.
                if (isOpen && ++depth > VQPresetDocument::maxElementDepth)
                    return fail ("elements nested deeper than " + juce::String (VQPresetDocument::maxElementDepth) +
                                 " levels");
            }
            else
            {
                return fail ("a '<' that starts no tag");
            }
        }
        return {};
    }

private:
    bool at (const char* literal) const noexcept
    {
        // The bytes left are counted first, so the comparison cannot run past the end of text that
        // has no terminator.
        const auto n = std::strlen (literal);
        return (size_t) (end - p) >= n && std::memcmp (p, literal, n) == 0;
    }

    // On failure p stays where it was, so fail reports the line of the opening and not the last
    // line.
    bool skipPast (const char* literal) noexcept
    {
        const auto n = std::strlen (literal);
        for (auto* q = p; (size_t) (end - q) >= n; ++q)
            if (std::memcmp (q, literal, n) == 0)
            {
                p = q + n;
                return true;
            }
        return false;
    }

    void skipSpace() noexcept
    {
        while (p < end && isSpace (*p))
            ++p;
    }

    void skipName() noexcept
    {
        while (p < end && isNameChar (*p))
            ++p;
    }

    juce::String fail (const juce::String& what) const
    {
        // Lines count from 1 and are found by reading the text again, a cost paid only when the
        // document is refused.
        int line = 1;
        for (auto* q = begin; q < p && q < end; ++q)
            line += *q == '\n' ? 1 : 0;
        return "it holds " + what + " (line " + juce::String (line) + ")";
    }

    // At '<' and a name: the tag up to its end; isOpen when it has content to follow.
    juce::String readTag (bool& isOpen)
    {
        ++p;
        skipName();
        // The count is tested before the attribute is read, so exactly maxAttributesPerElement of
        // them pass.
        for (int attributes = 0;;)
        {
            skipSpace();
            if (at ("/>"))
            {
                p += 2;
                isOpen = false;
                return {};
            }
            if (at (">"))
            {
                ++p;
                isOpen = true;
                return {};
            }
            if (p >= end || ! isNameChar (*p))
                return fail ("a tag that is not well formed");
            if (++attributes > VQPresetDocument::maxAttributesPerElement)
                return fail ("an element with more than " + juce::String (VQPresetDocument::maxAttributesPerElement) +
                             " attributes");
            skipName();
            skipSpace();
            if (! at ("="))
                return fail ("an attribute without a value");
            ++p;
            skipSpace();
            if (! (at ("\"") || at ("'")))
                return fail ("an attribute value without quotes");
            // The value ends at the same kind of quote that began it; the other kind, and a
            // closing angle bracket, are ordinary characters inside.
            const auto quote = *p++;
            for (;;)
            {
                if (p >= end)
                    return fail ("an attribute value that never ends");
                if (*p == quote)
                {
                    ++p;
                    break;
                }
                if (*p == '&')
                {
                    if (auto problem = readEntity(); problem.isNotEmpty())
                        return problem;
                }
                else
                {
                    ++p;
                }
            }
        }
    }

    // At '&': one of the five predefined entities or a character number.
    juce::String readEntity()
    {
        ++p;
        // The semicolon is part of each name, so an entity without it is refused. Case is ignored,
        // so AMP passes as amp does.
        for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
        {
            const auto n = std::strlen (name);
            if ((size_t) (end - p) >= n && equalsIgnoringAsciiCase (p, name, n))
            {
                p += n;
                return {};
            }
        }
        if (p < end && *p == '#')
        {
            ++p;
            const bool hex = p < end && (*p == 'x' || *p == 'X');
            p += hex ? 1 : 0;
            juce::int64 code = 0;
            int digits = 0;
            for (; p < end && *p != ';'; ++p, ++digits)
            {
                const auto value = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *p)
                                       : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
                // The limit on digits, leading zeros included, keeps code far from overflowing 64
                // bits, whatever the text holds. The hexadecimal number 41 runs through 4 to 4 *
                // 16 + 1 = 65.
                if (value < 0 || digits >= (hex ? 8 : 12))
                    return fail ("a malformed character number");
                code = code * (hex ? 16 : 10) + value;
            }
            if (p >= end || digits == 0 || ! isValidCodePoint (code))
                return fail ("a malformed character number");
            ++p;
            return {};
        }
        return fail ("an entity other than &amp; &lt; &gt; &quot; &apos; or a character number");
    }

    const char* begin;
    const char* p;
    const char* end;
};

// Text nodes beside elements have no place in a preset and JUCE cannot write them back. Children
// are taken from the head and put back in front, so a long child list costs linear time.
void removeTextNodes (juce::XmlElement& element)
{
    std::vector<juce::XmlElement*> kept;
    while (auto* child = element.getFirstChildElement())
    {
        element.removeChildElement (child, false);
        // removeChildElement was told not to delete, so ownership lands here: a text node dies at
        // the end of the round, other elements are released into kept.
        std::unique_ptr<juce::XmlElement> owned (child);
        if (! owned->isTextElement())
            kept.push_back (owned.release());
    }
    // Runs backwards because each element goes in front: from a, b, c it prepends c, b, a and the
    // order is restored.
    for (auto it = kept.rbegin(); it != kept.rend(); ++it)
    {
        removeTextNodes (**it);
        element.prependChildElement (*it);
    }
}
} // namespace

VQResult<std::unique_ptr<juce::XmlElement>> VQPresetDocument::parse (const void* data, size_t numBytes)
{
    if ((juce::int64) numBytes > maxDocumentBytes)
        return VQError ("it is larger than " + juce::String (maxDocumentBytes / (1024 * 1024)) + " MB");

    auto* bytes = static_cast<const juce::uint8*> (data);
    juce::MemoryBlock converted;
    // UTF-16 must be converted before the cut at a zero byte below: its letter A holds one, so the
    // text would end there. The converted block is declared outside this branch because bytes then
    // points into it.
    if (numBytes >= 2 && ((bytes[0] == 0xff && bytes[1] == 0xfe) || (bytes[0] == 0xfe && bytes[1] == 0xff)))
    {
        auto utf8 = utf16ToUtf8 (bytes, numBytes, bytes[0] == 0xfe);
        if (! utf8.ok())
            return VQError (utf8.errorMessage());
        converted = std::move (*utf8);
        bytes = static_cast<const juce::uint8*> (converted.getData());
        numBytes = converted.getSize();
    }
    else if (numBytes >= 3 && bytes[0] == 0xef && bytes[1] == 0xbb && bytes[2] == 0xbf)
    {
        bytes += 3;
        numBytes -= 3;
    }

    // Text ends at a zero byte, as it does for every string the parser sees. A byte-order mark alone
    // leaves no bytes, and no pointer, at all.
    if (const auto* zero = numBytes > 0 ? std::memchr (bytes, 0, numBytes) : nullptr)
        numBytes = (size_t) (static_cast<const juce::uint8*> (zero) - bytes);
    if (numBytes == 0)
        return VQError ("it is empty");
    if (auto problem = findUtf8Error (bytes, numBytes); problem.isNotEmpty())
        return VQError (problem);

    const auto* text = reinterpret_cast<const char*> (bytes);
    // The check comes before the parser because it is what keeps out input on which the parser
    // would loop or nest too deep.
    if (auto problem = Scanner (text, numBytes).check(); problem.isNotEmpty())
        return VQError (problem);

    juce::XmlDocument parser (juce::String::fromUTF8 (text, (int) numBytes));
    auto document = parser.getDocumentElement();
    if (document == nullptr)
        return VQError ("it is not well-formed XML: " + parser.getLastParseError());
    removeTextNodes (*document);
    return document;
}

VQResult<std::unique_ptr<juce::XmlElement>> VQPresetDocument::readFile (const juce::File& file)
{
    // A failed read keeps its own message; the path is added only to a parse failure.
    auto bytes = VQInputFile::readWhole (file, maxDocumentBytes);
    if (! bytes.ok())
        return VQError (bytes.errorMessage());
    auto document = parse (bytes->getData(), bytes->getSize());
    if (! document.ok())
        return VQError (file.getFullPathName().quoted() +
                        " is not a preset this program reads: " + document.errorMessage());
    return document;
}

VQResult<std::unique_ptr<juce::XmlElement>> VQPresetDocument::readPresetFile (const juce::File& file)
{
    auto document = readFile (file);
    // An error from reading passes through as it is; well-formed XML under another root gets the
    // message for a file that is not a preset.
    if (document.ok() && ! (*document)->hasTagName ("Vantelmorrick"))
        return VQError (notAPresetMessage (file.getFullPathName()));
    return document;
}

juce::String VQPresetDocument::notAPresetMessage (const juce::String& where)
{
    return "Unable to parse XML from Vantelmorrick preset file: " + where;
}

VQResult<std::unique_ptr<juce::XmlElement>> VQPresetDocument::parseHostState (const void* data, size_t numBytes)
{
    // The plug-in's binary form: a magic number, the text's length, the text.
    constexpr juce::uint32 magic = 0x21324356;
    // At least one byte must follow the 8 of the header, so numBytes - 8 below cannot wrap round.
    if (numBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magic)
        return VQError ("the host state is not one this program saved");
    // The length is a signed number to the plug-in framework: one with the top bit set holds nothing.
    const auto declared = (juce::int32) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (declared <= 0)
        return VQError ("the host state holds no text");
    // A declared length beyond the data is cut to what is there: 108 bytes that declare 500 give
    // parse 100.
    const auto length = juce::jmin ((size_t) declared, numBytes - 8);
    auto document = parse (juce::addBytesToPointer (data, 8), length);
    if (! document.ok())
        return VQError ("the host state is not a preset this program reads: " + document.errorMessage());
    return document;
}
