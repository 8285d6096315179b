#include "emulator/archive_7z_streams.h"

namespace fp::seven_zip {
namespace {

// The emulator's reader takes at most this many coders, and in streams, in a folder.
constexpr std::size_t kMaxCoders = 64;

void ReadPackInfo(Cursor& in, StreamsInfo& info) {
  info.packPosition = in.Number();
  const std::size_t count = in.Count(1);
  in.WaitFor(kSize);
  info.packSizes.resize(count);
  std::uint64_t sum = 0;
  for (std::uint64_t& size : info.packSizes) {
    size = in.Number();
    if (size > UINT64_MAX - sum) throw Damaged{};
    sum += size;
  }
  for (std::uint64_t id = in.Number(); id != kEnd; id = in.Number()) {
    if (id == kCrc) {
      Digests(in, count);
    } else {
      in.SkipData();
    }
  }
}

Coder ReadCoder(Cursor& in) {
  Coder coder;
  const unsigned char flags = in.Byte();
  // Alternative methods and reserved bits are not supported.
  if ((flags & 0xC0) != 0 || (flags & 0x0F) > 8) throw Damaged{};
  for (const char byte : in.Take(flags & 0x0F))
    coder.method = (coder.method << 8) | static_cast<unsigned char>(byte);
  if ((flags & 0x10) != 0) {
    coder.inStreams = in.Number32();
    if (coder.inStreams > kMaxCoders || in.Number32() != 1) throw Damaged{};
  }
  if ((flags & 0x20) != 0) coder.properties = in.Take(in.Number32());
  return coder;
}

// One folder: its coders, how they are bound, and which in streams the packed streams feed.
Folder ReadFolder(Cursor& in) {
  Folder folder;
  const std::size_t coders = in.Count(1);
  if (coders == 0 || coders > kMaxCoders) throw Damaged{};
  std::size_t inStreams = 0;
  for (std::size_t c = 0; c < coders; ++c) {
    folder.coders.push_back(ReadCoder(in));
    inStreams += folder.coders.back().inStreams;
  }
  if (coders == 1 && inStreams == 1) return folder;
  const std::size_t bonds = coders - 1;
  if (inStreams < bonds || inStreams > kMaxCoders) throw Damaged{};
  std::vector<bool> streamUsed(inStreams);
  std::vector<bool> coderUsed(coders);
  for (std::size_t b = 0; b < bonds; ++b) {
    const std::uint32_t inIndex = in.Number32();
    if (inIndex >= inStreams || streamUsed[inIndex]) throw Damaged{};
    streamUsed[inIndex] = true;
    const std::uint32_t coder = in.Number32();
    if (coder >= coders || coderUsed[coder]) throw Damaged{};
    coderUsed[coder] = true;
    folder.bonds.emplace_back(inIndex, coder);
  }
  folder.packedStreams = inStreams - bonds;
  if (folder.packedStreams == 1) {
    folder.packedInStream = static_cast<std::size_t>(
        std::find(streamUsed.begin(), streamUsed.end(), false) - streamUsed.begin());
  } else {
    for (std::size_t p = 0; p < folder.packedStreams; ++p) {
      const std::uint32_t index = in.Number32();
      if (index >= inStreams || streamUsed[index]) throw Damaged{};
      streamUsed[index] = true;
    }
  }
  const auto main = std::find(coderUsed.begin(), coderUsed.end(), false);
  if (main == coderUsed.end()) throw Damaged{};
  folder.mainCoder = static_cast<std::size_t>(main - coderUsed.begin());
  return folder;
}

void ReadUnpackInfo(Cursor& in, StreamsInfo& info, std::uint64_t maxFolders) {
  in.WaitFor(kFolder);
  const std::size_t count = in.Count(2);
  if (count > maxFolders) throw Damaged{};
  if (in.Byte() != 0) throw Damaged{};  // folders kept in other streams are not in use
  std::size_t packed = 0;
  for (std::size_t f = 0; f < count; ++f) {
    Folder& folder = info.folders.emplace_back(ReadFolder(in));
    in.Spend(folder.coders.size());
    if (folder.packedStreams > info.packSizes.size() - packed) throw Damaged{};
    folder.firstPackedStream = packed;
    packed += folder.packedStreams;
  }
  in.WaitFor(kCodersUnpackSize);
  for (Folder& folder : info.folders) {
    folder.unpackSizes.resize(folder.coders.size());
    for (std::uint64_t& size : folder.unpackSizes) size = in.Number();
  }
  for (std::uint64_t id = in.Number(); id != kEnd; id = in.Number()) {
    if (id == kCrc) {
      std::vector<std::optional<std::uint32_t>> digests = Digests(in, info.folders.size());
      for (std::size_t f = 0; f < info.folders.size(); ++f) info.folders[f].crc = digests[f];
    } else {
      in.SkipData();
    }
  }
}

// The sizes of the streams of each folder: all but the last given, the last the rest.
void ReadSizes(Cursor& in, bool sized, StreamsInfo& info) {
  for (const Folder& folder : info.folders) {
    if (folder.substreams == 0) continue;
    if (folder.substreams > 1 && !sized) throw Damaged{};
    std::uint64_t rest = folder.UnpackSize();
    for (std::uint64_t s = 1; s < folder.substreams; ++s) {
      const std::uint64_t size = in.Number();
      if (size > rest) throw Damaged{};
      info.sizes.push_back(size);
      rest -= size;
    }
    info.sizes.push_back(rest);
  }
}

void ReadSubStreamsInfo(Cursor& in, StreamsInfo& info) {
  std::uint64_t id = in.Number();
  for (; id != kCrc && id != kSize && id != kEnd; id = in.Number()) {
    if (id != kNumUnpackStream) {
      in.SkipData();
      continue;
    }
    std::uint64_t total = 0;
    for (Folder& folder : info.folders) {
      folder.substreams = in.Number32();
      if (folder.substreams > kMaxFiles - total) throw Damaged{};
      total += folder.substreams;
    }
  }
  // Every stream but the last of each folder has a size of its own, a byte at least.
  std::uint64_t given = 0;
  for (const Folder& folder : info.folders)
    given += folder.substreams > 0 ? folder.substreams - 1 : 0;
  if (id == kSize && given > in.Left()) throw Damaged{};
  ReadSizes(in, id == kSize, info);
  if (id == kSize) id = in.Number();
  // Streams of a folder of one stream with a known CRC take the folder's; the others are listed.
  std::size_t unknown = 0;
  for (const Folder& folder : info.folders) {
    if (!(folder.substreams == 1 && folder.crc)) unknown += folder.substreams;
  }
  std::vector<std::optional<std::uint32_t>> digests(unknown);
  for (; id != kEnd; id = in.Number()) {
    if (id == kCrc) {
      digests = Digests(in, unknown);
    } else {
      in.SkipData();
    }
  }
  std::size_t next = 0;
  for (const Folder& folder : info.folders) {
    if (folder.substreams == 1 && folder.crc) {
      info.crcs.push_back(folder.crc);
    } else {
      for (std::uint64_t s = 0; s < folder.substreams; ++s) info.crcs.push_back(digests[next++]);
    }
  }
}

}  // namespace

std::vector<std::optional<std::uint32_t>> Digests(Cursor& in, std::size_t count) {
  const std::vector<bool> defined = in.Defined(count);
  std::vector<std::optional<std::uint32_t>> digests(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (defined[i]) digests[i] = in.Word32();
  }
  return digests;
}

StreamsInfo ReadStreamsInfo(Cursor& in, std::uint64_t maxFolders) {
  StreamsInfo info;
  std::uint64_t id = in.Number();
  if (id == kPackInfo) {
    ReadPackInfo(in, info);
    id = in.Number();
  }
  if (id == kUnpackInfo) {
    ReadUnpackInfo(in, info, maxFolders);
    id = in.Number();
  }
  if (id == kSubStreamsInfo) {
    ReadSubStreamsInfo(in, info);
    id = in.Number();
  } else {
    // Without the part on substreams each folder holds one file.
    for (const Folder& folder : info.folders) {
      info.sizes.push_back(folder.UnpackSize());
      info.crcs.push_back(folder.crc);
    }
  }
  if (id != kEnd) throw Damaged{};
  return info;
}

}  // namespace fp::seven_zip
