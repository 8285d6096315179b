#pragma once

#include <string>

#include "emulator/archive_directory.h"

namespace fp {

// Whether `source` holds a CHD the emulator opens, judged as its CHD reader judges on opening:
// the tag, a version it knows (3, 4 or 5) with that version's header length, compressors it
// has (for version 5, each of the four, with the hunk size a CD compressor needs), and a block
// map that lies whole in the file: for version 5 with compression, the map's length is taken
// from the map's own header and the decoded map must have the CRC that header gives. Reads are
// bounded by the file's size; no more than the map is read. `sha1`, when given, hears the SHA1
// the header gives for the disk's data, in lowercase hex (empty when the header gives none).
bool IsChdImage(ByteSource& source, std::string* sha1 = nullptr);

}  // namespace fp
