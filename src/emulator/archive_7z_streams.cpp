#include "emulator/archive_7z_streams.h"

namespace fp::seven_zip {

std::vector<std::optional<std::uint32_t>> Digests(Cursor& in, std::size_t count) {
  const std::vector<bool> defined = in.Defined(count);
  std::vector<std::optional<std::uint32_t>> digests(count);
  for (std::size_t i = 0; i < count; ++i) {
    if (defined[i]) digests[i] = in.Word32();
  }
  return digests;
}

void SkipArchiveProperties(Cursor& in) {
  while (in.Number() != kEnd) in.Take(in.Number());
}

void ReadPackInfo(Cursor& in, StreamsInfo& info) {
  info.packPosition = in.Number();
  const std::size_t count = in.Count();
  if (count > kMaxFiles) throw Damaged{};
  for (std::uint64_t id = in.Number(); id != kEnd; id = in.Number()) {
    if (id == kSize) {
      info.packSizes.resize(count);
      for (std::uint64_t& size : info.packSizes) size = in.Number();
    } else if (id == kCrc) {
      Digests(in, count);
    } else {
      in.Take(in.Number());
    }
  }
  if (info.packSizes.size() != count) throw Damaged{};
}

Folder ReadFolder(Cursor& in) {
  Folder folder;
  const std::size_t coders = in.Count();
  if (coders == 0 || coders > 64) throw Damaged{};
  std::size_t totalIn = 0;
  std::size_t totalOut = 0;
  for (std::size_t c = 0; c < coders; ++c) {
    Coder coder;
    const unsigned char flags = in.Byte();
    if ((flags & 0x80) != 0) throw Damaged{};  // alternative methods are not in use
    coder.id = std::string(in.Take(flags & 0x0F));
    if ((flags & 0x10) != 0) {
      coder.inStreams = in.Count();
      coder.outStreams = in.Count();
      if (coder.inStreams > 64 || coder.outStreams > 64) throw Damaged{};
    }
    if ((flags & 0x20) != 0) coder.properties = in.Take(in.Number());
    totalIn += coder.inStreams;
    totalOut += coder.outStreams;
    folder.coders.push_back(std::move(coder));
  }
  if (totalOut == 0 || totalIn + 1 < totalOut) throw Damaged{};
  for (std::size_t b = 0; b + 1 < totalOut; ++b) {
    const std::uint64_t inIndex = in.Number();
    const std::uint64_t outIndex = in.Number();
    folder.bindPairs.emplace_back(inIndex, outIndex);
  }
  folder.packedStreams = totalIn - (totalOut - 1);
  if (folder.packedStreams > 1) {
    for (std::size_t p = 0; p < folder.packedStreams; ++p) in.Number();
  }
  folder.unpackSizes.resize(totalOut);
  return folder;
}

void ReadUnpackInfo(Cursor& in, StreamsInfo& info) {
  in.Expect(kFolder);
  const std::size_t count = in.Count();
  if (count > kMaxFiles) throw Damaged{};
  if (in.Byte() != 0) throw Damaged{};  // folders kept elsewhere are not in use
  for (std::size_t f = 0; f < count; ++f) info.folders.push_back(ReadFolder(in));
  in.Expect(kCodersUnpackSize);
  for (Folder& folder : info.folders) {
    for (std::uint64_t& size : folder.unpackSizes) size = in.Number();
  }
  for (std::uint64_t id = in.Number(); id != kEnd; id = in.Number()) {
    if (id == kCrc) {
      std::vector<std::optional<std::uint32_t>> digests = Digests(in, info.folders.size());
      for (std::size_t f = 0; f < info.folders.size(); ++f) info.folders[f].crc = digests[f];
    } else {
      in.Take(in.Number());
    }
  }
}

void ReadSubStreamsInfo(Cursor& in, StreamsInfo& info) {
  std::uint64_t id = in.Number();
  if (id == kNumUnpackStream) {
    std::uint64_t total = 0;
    for (Folder& folder : info.folders) {
      folder.substreams = in.Number();
      if (folder.substreams > kMaxFiles - total) throw Damaged{};
      total += folder.substreams;
    }
    id = in.Number();
  }
  const bool sized = id == kSize;
  for (const Folder& folder : info.folders) {
    if (folder.substreams == 0) continue;
    std::uint64_t rest = folder.UnpackSize();
    for (std::uint64_t s = 1; s < folder.substreams; ++s) {
      const std::uint64_t size = sized ? in.Number() : 0;
      if (size > rest) throw Damaged{};
      info.sizes.push_back(size);
      rest -= size;
    }
    info.sizes.push_back(rest);
  }
  if (sized) id = in.Number();
  // Streams of a folder of one stream with a known CRC take the folder's; the others are listed.
  std::size_t unknown = 0;
  for (const Folder& folder : info.folders) {
    if (!(folder.substreams == 1 && folder.crc)) unknown += folder.substreams;
  }
  std::vector<std::optional<std::uint32_t>> digests(unknown);
  while (id != kEnd) {
    if (id == kCrc) {
      digests = Digests(in, unknown);
    } else {
      in.Take(in.Number());
    }
    id = in.Number();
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

StreamsInfo ReadStreamsInfo(Cursor& in) {
  StreamsInfo info;
  bool substreams = false;
  for (std::uint64_t id = in.Number(); id != kEnd; id = in.Number()) {
    if (id == kPackInfo) {
      ReadPackInfo(in, info);
    } else if (id == kUnpackInfo) {
      ReadUnpackInfo(in, info);
    } else if (id == kSubStreamsInfo) {
      ReadSubStreamsInfo(in, info);
      substreams = true;
    } else {
      throw Damaged{};
    }
  }
  if (!substreams) {
    // Without the part on substreams each folder holds one file.
    for (const Folder& folder : info.folders) {
      info.sizes.push_back(folder.UnpackSize());
      info.crcs.push_back(folder.crc);
    }
  }
  return info;
}

}  // namespace fp::seven_zip
