/*
 * Checks the gate that preset text passes before it becomes an XML tree, whether it comes from
 * memory, a file or saved host state. Text that JUCE's parser would mishandle must be refused with
 * a reason, and ordinary documents must come through with their text nodes removed. Files are also
 * checked for kind and size before they are read, and preset files for their root element. Results
 * are tested with ok() before their value is used.
 */
#include <gtest/gtest.h>

#include "foundation/VQInputFile.h"
#include "instrument/VQPresetDocument.h"
#include "support/VQTestFolders.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/stat.h>

namespace
{
// Copies exactly the characters of the string with no terminating zero, so the parser has to
// respect the size it is given.
juce::MemoryBlock bytesOf (const std::string& text)
{
    return { text.data(), text.size() };
}

// The root element counts as a level too, so the document is levels + 1 deep.
std::string nested (int levels)
{
    std::string text = "<Vantelmorrick>";
    for (int i = 0; i < levels; ++i)
        text += "<a>";
    for (int i = 0; i < levels; ++i)
        text += "</a>";
    return text + "</Vantelmorrick>";
}

// Numbers the attribute names because XML forbids the same name twice on one element; the count
// must be the only thing wrong.
std::string manyAttributes (int count)
{
    std::string text = "<Vantelmorrick><sample";
    for (int i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + "=\"1\"";
    return text + "/></Vantelmorrick>";
}

VQResult<std::unique_ptr<juce::XmlElement>> parse (const juce::MemoryBlock& bytes)
{
    return VQPresetDocument::parse (bytes.getData(), bytes.getSize());
}
} // namespace

TEST (VQPresetDocument, refusesWhatTheParserWouldMishandleWithAReason)
{
    struct Case
    {
        const char* name;
        std::string text;
        const char* reason;
    };
    // Some rows sit right at a boundary: 0x110000 is one past the last Unicode character, and
    // 55296 is 0xD800, the first surrogate. The bytes e2 82 begin a three-byte character that
    // never ends, and c0 af spells the slash, 0x2f, in two bytes where one is enough. Depth
    // matters because JUCE reads nested elements by recursion, so 30,000 levels could exhaust the
    // stack.
    const Case cases[]{
        { "invalid UTF-8 after text", std::string ("<Vantelmorrick>a\xff"), "not UTF-8" },
        { "a truncated UTF-8 character", std::string ("<Vantelmorrick a=\"\xe2\x82"), "ends inside a UTF-8" },
        { "an overlong UTF-8 form", std::string ("<Vantelmorrick a=\"\xc0\xaf\"/>"), "not UTF-8" },
        { "30,000 nested elements", nested (30000), "nested deeper than 64" },
        { "a document type with entities", "<!DOCTYPE v [<!ENTITY a \"<a>\">]><Vantelmorrick>&a;</Vantelmorrick>",
          "document type" },
        { "an unknown entity", "<Vantelmorrick>&<a><a><a>;</Vantelmorrick>", "entity other than" },
        { "a character number outside Unicode", "<Vantelmorrick a=\"&#x110000;\"/>", "character number" },
        { "a character number that swallows its quote", "<Vantelmorrick a=\"&#x\" b=\"><a><a></a></a>\"/>",
          "character number" },
        { "a surrogate character number", "<Vantelmorrick a=\"&#55296;\"/>", "character number" },
        { "too many attributes on one element", manyAttributes (3000), "more than 2048 attributes" },
        { "an unclosed element", "<Vantelmorrick><groups>", "never closed" },
        // Found by fuzzing: JUCE's parser loops for good on text after a processing instruction.
        { "a processing instruction before text", "<Vantelmorrick><?p x?>text</Vantelmorrick>",
          "processing instruction inside" },
        // "<?>" and "<!-->" open without closing: the parser looks for the end after the opening.
        { "a prolog instruction that ends later", "<?><i/>?><Vantelmorrick><?p?>x</Vantelmorrick>",
          "processing instruction inside" },
        { "a prolog comment that ends later", "<!--><i/>--><Vantelmorrick><?p?>x</Vantelmorrick>",
          "processing instruction inside" },
        { "a bare '<' in text", "<Vantelmorrick>a < b</Vantelmorrick>", "starts no tag" },
        { "an unquoted attribute", "<Vantelmorrick a=1/>", "without quotes" },
        { "nothing", "", "empty" },
        { "a UTF-16 byte-order mark alone", "\xfe\xff", "empty" },
        { "no element", "just text", "no document element" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto result = parse (bytesOf (c.text));
        // Stops this test on an accepted document, since only a failed result has a reason to
        // compare.
        ASSERT_FALSE (result.ok());
        EXPECT_TRUE (result.errorMessage().contains (c.reason)) << result.errorMessage();
    }

    // One byte over the limit and filled with zeros. The reason given is the size, so the length
    // is judged before the content.
    juce::MemoryBlock huge ((size_t) VQPresetDocument::maxDocumentBytes + 1, true);
    EXPECT_TRUE (parse (huge).errorMessage().contains ("larger than 32 MB"));
}

TEST (VQPresetDocument, readsOrdinaryDocumentsAndDropsTextNodes)
{
    // One less than the limit because the root adds a level: 63 nested elements make a depth of
    // exactly 64, which is still accepted.
    const auto deepest = nested (VQPresetDocument::maxElementDepth - 1);
    EXPECT_TRUE (parse (bytesOf (deepest)).ok()) << "the limit leaves room for every real preset";
    // Exactly at the attribute limit, which is inclusive.
    EXPECT_TRUE (parse (bytesOf (manyAttributes (2048))).ok());

    // Things that resemble refused input but are allowed: an XML declaration and a comment before
    // the root, a predefined entity, a valid character number and a CDATA section. Number 233 must
    // arrive as the two UTF-8 bytes c3 a9.
    const auto plain = parse (bytesOf ("<?xml version=\"1.0\"?>\n<!-- c --><Vantelmorrick name=\"a&amp;b&#233;\">"
                                       "<![CDATA[x]]><group/></Vantelmorrick>"));
    ASSERT_TRUE (plain.ok()) << plain.errorMessage();
    EXPECT_EQ ((*plain)->getStringAttribute ("name"), juce::String (juce::CharPointer_UTF8 ("a&b\xc3\xa9")));

    // A text node beside an element: JUCE's writer cannot write it back into host-state text.
    const auto mixed = parse (bytesOf ("<Vantelmorrick>x<a><b/>y</a>z</Vantelmorrick>"));
    ASSERT_TRUE (mixed.ok()) << mixed.errorMessage();
    // The texts x and z beside the element are gone, and y inside it as well, so one child is left
    // at each level.
    ASSERT_EQ ((*mixed)->getNumChildElements(), 1);
    EXPECT_EQ ((*mixed)->getChildElement (0)->getNumChildElements(), 1);
    juce::MemoryBlock state;
    // A full round trip: JUCE's own writer produces the host state and the checked reader takes it
    // back. The false argument makes attribute order count in the comparison.
    juce::AudioProcessor::copyXmlToBinary (**mixed, state);
    const auto back = VQPresetDocument::parseHostState (state.getData(), state.getSize());
    ASSERT_TRUE (back.ok()) << back.errorMessage();
    EXPECT_TRUE ((*back)->isEquivalentTo (mixed->get(), false));

    // UTF-8 and UTF-16 with byte-order marks, as editors write them.
    EXPECT_TRUE (parse (bytesOf ("\xef\xbb\xbf<Vantelmorrick/>")).ok());
    const juce::String text (juce::CharPointer_UTF8 ("<Vantelmorrick name=\"\xc3\xa9\"/>"));
    juce::MemoryOutputStream utf16;
    // The bytes ff fe mark little-endian UTF-16, which matches the byte order that writeShort
    // uses.
    utf16.writeByte ((char) 0xff);
    utf16.writeByte ((char) 0xfe);
    // Each character is written as a single 16-bit unit, which is enough because this text has
    // none above 0xFFFF.
    for (auto p = text.toUTF16(); ! p.isEmpty(); ++p)
        utf16.writeShort ((short) *p);
    const auto wide = parse (utf16.getMemoryBlock());
    ASSERT_TRUE (wide.ok()) << wide.errorMessage();
    // A length of 1 shows that the accented letter was decoded as one character and not as
    // separate bytes.
    EXPECT_EQ ((*wide)->getStringAttribute ("name").length(), 1);
}

TEST (VQPresetDocument, hostStatesAreCheckedLikeFiles)
{
    // Builds JUCE's binary state by hand: a marker that reads "VC2!" in little-endian order, the
    // declared text length, the text and a closing zero. The length is a parameter so that it can
    // disagree with the text.
    const auto state = [] (const std::string& text, juce::uint32 declared)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) declared);
        out.write (text.data(), text.size());
        out.writeByte (0);
        return out.getMemoryBlock();
    };
    const std::string bad ("<Vantelmorrick>a\xff");
    const auto invalid = state (bad, (juce::uint32) bad.size());
    EXPECT_TRUE (
        VQPresetDocument::parseHostState (invalid.getData(), invalid.getSize()).errorMessage().contains ("not UTF-8"));
    // Declares about a billion bytes for a text of 16. The document is still read, so the declared
    // length must be limited to the bytes that are there.
    const auto longer = state ("<Vantelmorrick/>", 1u << 30);
    EXPECT_TRUE (VQPresetDocument::parseHostState (longer.getData(), longer.getSize()).ok());
    // The marker alone, with no length after it, must give an error instead of a read past the
    // four bytes.
    EXPECT_FALSE (VQPresetDocument::parseHostState ("VC2!", 4).ok());
}

TEST (VQInputFile, opensOnlyRegularFiles)
{
    const VQTestFolders scratch;
    const auto fifo = scratch.root.getChildFile ("fifo.vqpreset");
    // Opening a pipe for reading waits until someone writes to it, and nobody does here. The kind
    // of file must be found out without opening it.
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const auto regular = VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), "<Vantelmorrick/>");

    struct Case
    {
        juce::File file;
        const char* reason;
    };
    const Case cases[]{
        { fifo, "not a regular file" },
        { juce::File ("/dev/zero"), "not a regular file" },
        { scratch.root, "is a folder" },
        { scratch.root.getChildFile ("missing.vqpreset"), "not found" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        const auto read = VQPresetDocument::readFile (c.file); // would block or never end if opened
        ASSERT_FALSE (read.ok());
        EXPECT_TRUE (read.errorMessage().contains (c.reason)) << read.errorMessage();
    }
    // Shows that the refusals above come from the kind of file, since an ordinary file in the same
    // folder is read.
    EXPECT_TRUE (VQPresetDocument::readFile (regular).ok());
    // The file has 16 bytes against a limit of 4. It is refused as a whole, not cut short.
    EXPECT_FALSE (VQInputFile::readWhole (regular, 4).ok()) << "a size limit holds";
}

TEST (VQPresetDocument, presetFilesMustHoldAPresetElement)
{
    const VQTestFolders scratch;
    const auto preset =
        VQTestFolders::write (scratch.root.getChildFile ("p.vqpreset"), "<Vantelmorrick><groups/></Vantelmorrick>");
    // Well-formed XML with another root, so only the check of the element name can refuse it.
    const auto other = VQTestFolders::write (scratch.root.getChildFile ("o.xml"), "<Other/>");

    const auto read = VQPresetDocument::readPresetFile (preset);
    ASSERT_TRUE (read.ok()) << read.errorMessage();
    EXPECT_NE ((*read)->getChildByName ("groups"), nullptr);

    const auto wrong = VQPresetDocument::readPresetFile (other);
    ASSERT_FALSE (wrong.ok());
    EXPECT_EQ (wrong.errorMessage(), "Unable to parse XML from Vantelmorrick preset file: " + other.getFullPathName());
    // A file that cannot be read keeps its own reason and does not get the general message about
    // parsing.
    EXPECT_TRUE (VQPresetDocument::readPresetFile (scratch.root.getChildFile ("missing.vqpreset"))
                     .errorMessage()
                     .contains ("not found"));
}
