/*
 * Assembles a zip archive in memory and writes it out in one go. A single pass over the entries
 * fills two streams side by side: local headers with their content, and the central directory that
 * points back to them. The directory is then appended after the bodies, followed by the end record
 * that locates it. Names are stored as given, without checks, and duplicates stay separate
 * entries.
 */
#include "support/VQTestZip.h"

namespace
{
juce::uint32 crc32 (const void* data, size_t size)
{
    juce::uint32 crc = 0xffffffffu;
    for (size_t i = 0; i < size; ++i)
    {
        crc ^= static_cast<const juce::uint8*> (data)[i];
        // The subtraction turns the low bit into a mask: 1 becomes all ones and applies the
        // polynomial, 0 becomes 0 and leaves only the shift.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}
} // namespace

juce::File VQTestZip::write (const juce::File& archive, const std::vector<Entry>& entries)
{
    juce::MemoryOutputStream body, directory;
    for (const auto& entry : entries)
    {
        const auto name = entry.name.toStdString();
        // Non-empty bytes win over content. Passing the size keeps zero bytes inside a binary
        // entry.
        const auto content = entry.bytes.isEmpty() ? entry.content.toStdString()
                                                   : std::string (static_cast<const char*> (entry.bytes.getData()),
                                                                  entry.bytes.getSize());
        const auto crc = crc32 (content.data(), content.size());
        // Must be taken before the local header is written, as the directory entry points at that
        // header.
        const auto offset = (juce::uint32) body.getPosition();
        const auto size = (juce::uint32) content.size();
        const bool isFolder = entry.name.endsWithChar ('/');
        // Unix mode in the high half of the external attributes: link, folder or plain file.
        const juce::uint32 mode = entry.isSymbolicLink ? 0120777u : (isFolder ? 040755u : 0100644u);

        body.writeInt (0x04034b50);
        body.writeShort (10);   // version needed
        body.writeShort (0);    // flags
        body.writeShort (0);    // stored
        body.writeShort (0);    // time
        body.writeShort (0x21); // date: 1980-01-01
        body.writeInt ((int) crc);
        // Compressed and uncompressed size are equal because entries are stored.
        body.writeInt ((int) size);
        body.writeInt ((int) size);
        body.writeShort ((short) name.size());
        body.writeShort (0);
        body.write (name.data(), name.size());
        body.write (content.data(), content.size());

        directory.writeInt (0x02014b50);
        // The Unix host in the high byte tells a reader that the external attributes carry a Unix
        // mode.
        directory.writeShort (0x031e); // made by Unix
        directory.writeShort (10);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0x21);
        directory.writeInt ((int) crc);
        directory.writeInt ((int) size);
        directory.writeInt ((int) size);
        directory.writeShort ((short) name.size());
        directory.writeShort (0); // extra
        directory.writeShort (0); // comment
        directory.writeShort (0); // disk
        directory.writeShort (0); // internal attributes
        // A link's mode 0120777 is 0xa1ff, which becomes 0xa1ff0000 here.
        directory.writeInt ((int) (mode << 16));
        directory.writeInt ((int) offset);
        directory.write (name.data(), name.size());
    }

    juce::MemoryOutputStream out;
    out << body.getMemoryBlock();
    const auto directoryOffset = (juce::uint32) out.getPosition();
    out << directory.getMemoryBlock();
    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    // Entries on this disk, then in total. The fields have 16 bits, so an archive can hold at most
    // 65535 entries.
    out.writeShort ((short) entries.size());
    out.writeShort ((short) entries.size());
    out.writeInt ((int) directory.getDataSize());
    out.writeInt ((int) directoryOffset);
    out.writeShort (0);

    archive.getParentDirectory().createDirectory();
    archive.replaceWithData (out.getData(), out.getDataSize());
    return archive;
}
