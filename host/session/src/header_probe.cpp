/*
 * Reads the fixed header and then the definition table straight from the session's file. The tests
 * form a chain: the file holds a whole header, the first block starts after it, the definitions
 * end no later than that block, and the block starts within the file. So the second read, sized
 * from the header's field count, asks only for bytes within the file's size. A refusal leaves the
 * session's fields as they were, since they are set after the last test.
 */
#include "header_probe.h"

#include <vector>

#include "sdb/host/text.h"

namespace sdb::host {

namespace f = sdb::format;

SdbResult ProbeHeader(SdbSession& s, std::string* error) {
    const int64_t size = s.file.size();
    auto refuse = [&](const std::string& reason) {
        *error = "not a Smart DataBase file: " + reason;
        return SDB_ERROR_FORMAT;
    };
    const std::string header = std::to_string(f::kHeaderSize) + " bytes";
    if (size < static_cast<int64_t>(f::kHeaderSize)) {
        return refuse(size == 0 ? std::string("it is empty")
                                : "it is " + Counted(static_cast<uint64_t>(size), "byte", "bytes") +
                                      " long, shorter than a header (" + header + ")");
    }
    std::vector<uint8_t> bytes;
    // ReadAt fills bytes past the end with 0xFF and still succeeds, so the size test above must
    // come first.
    if (!s.file.ReadAt(0, f::kHeaderSize, &bytes)) {
        *error = s.fileName + ": cannot read the header";
        return SDB_ERROR_FILE;
    }
    auto word = [&](uint32_t offset) { return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8); };
    const uint16_t fieldCount = word(f::kFieldCountOffset);
    const uint32_t firstBlock = word(f::kFirstBlockOffsetOffset);  // widened without sign
    if (firstBlock < f::kHeaderSize) {
        return refuse("its first block at byte " + std::to_string(firstBlock) + " lies inside its header (" + header +
                      ")");
    }
    // Counted without sign: a count the filter takes as negative never fits.
    const size_t definitionsEnd = f::DefinitionsEnd(fieldCount);
    if (definitionsEnd > firstBlock) {
        return refuse("its " + Counted(fieldCount, "field definition", "field definitions") + " would end at byte " +
                      std::to_string(definitionsEnd) + ", past its first block at byte " + std::to_string(firstBlock));
    }
    // Equality passes: a first block at the very end means a file with no block bytes.
    if (firstBlock > size) {
        return refuse("its first block at byte " + std::to_string(firstBlock) + " lies past its end (" +
                      Counted(static_cast<uint64_t>(size), "byte", "bytes") + ")");
    }
    s.announcedRecords = word(f::kRecordCountOffset);
    s.firstBlock = firstBlock;
    s.fixedLayout = bytes[f::kLayoutByteOffset] != f::kPackedLayout;
    std::vector<uint8_t> definitions;
    if (!s.file.ReadAt(f::kDefinitionsOffset, definitionsEnd - f::kDefinitionsOffset, &definitions)) {
        *error = s.fileName + ": cannot read the field definitions";
        return SDB_ERROR_FILE;
    }
    s.definitions.resize(fieldCount);
    for (size_t i = 0; i < s.definitions.size(); ++i) {
        const uint8_t* d = definitions.data() + f::kDefinitionSize * i;
        const uint8_t* width = d + f::kDefinitionWidthOffset;
        // Low byte first, then taken as signed: bytes 0xFE 0xFF make 0xFFFE, kept as -2.
        s.definitions[i].width = static_cast<int16_t>(width[0] | width[1] << 8);
        s.definitions[i].type = d[f::kDefinitionTypeOffset];
    }
    return SDB_OK;
}

}  // namespace sdb::host
