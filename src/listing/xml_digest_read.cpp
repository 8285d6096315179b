// The reading of an XML listing's digest: checked whole first, then handed on.
#include <condition_variable>
#include <cstring>
#include <exception>
#include <future>
#include <mutex>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "listing/xml_digest.h"
#include "listing/xml_digest_format.h"
#include "platform/run_error.h"

namespace fp {
namespace {

using namespace digest;

// A digest that does not hold what it says.
struct Damaged {};

// The digest's bytes in order, a chunk at a time, up to `end`.
class In {
 public:
  In(InputFile& file, std::uint64_t end) : file_(file), left_(end), buffer_(kChunk) {}

  // The next `size` bytes, valid until the next call.
  const char* Take(std::size_t size) {
    if (size > kept_ - at_) Fill(size);
    const char* taken = buffer_.data() + at_;
    at_ += size;
    return taken;
  }
  std::uint64_t Number(int bytes) {
    return GetNumber(Take(static_cast<std::size_t>(bytes)), bytes);
  }
  std::string_view Text() {
    const std::size_t size = static_cast<std::size_t>(Number(4));
    return {Take(size), size};
  }
  // A count of items of at least `itemSize` bytes each, bounded by what is left.
  std::size_t Count(std::size_t itemSize) {
    const std::uint64_t count = Number(4);
    if (count * itemSize > left_ + (kept_ - at_)) throw Damaged{};
    return static_cast<std::size_t>(count);
  }
  bool AtEnd() const { return at_ == kept_ && left_ == 0; }

 private:
  void Fill(std::size_t size) {
    if (size > (kept_ - at_) + left_) throw Damaged{};
    std::memmove(buffer_.data(), buffer_.data() + at_, kept_ - at_);
    kept_ -= at_;
    at_ = 0;
    if (buffer_.size() < size) buffer_.resize(size);
    int error = 0;
    while (kept_ < size) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - kept_, left_));
      const std::ptrdiff_t n = file_.Read(buffer_.data() + kept_, want, error);
      if (n <= 0) throw Damaged{};
      kept_ += static_cast<std::size_t>(n);
      left_ -= static_cast<std::uint64_t>(n);
    }
  }

  InputFile& file_;
  std::uint64_t left_;  // bytes of the file not yet read
  std::vector<char> buffer_;
  std::size_t at_ = 0;
  std::size_t kept_ = 0;
};

// Whether the digest is whole, of this version and of the listing as it is now; `flags` gets its
// flags and `entriesEnd` where its entries end.
bool Checked(InputFile& file, const std::string& listingPath, std::uint32_t& flags,
             std::uint64_t& entriesEnd) {
  const std::uint64_t size = file.SizeHint();
  if (size < kHeaderSize + kTrailerSize) return false;
  entriesEnd = size - kTrailerSize;
  In in(file, size);
  Checksum checksum;
  for (std::uint64_t at = 0; at < entriesEnd;) {
    const std::size_t piece =
        static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, entriesEnd - at));
    const char* bytes = in.Take(piece);
    if (at == 0) {
      if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0 ||
          GetNumber(bytes + sizeof kMagic, 4) != kVersion) {
        return false;
      }
      flags = static_cast<std::uint32_t>(GetNumber(bytes + sizeof kMagic + 4, 4));
    }
    checksum.Add(bytes, piece);
    at += piece;
  }
  const char* trailer = in.Take(kTrailerSize);
  FileStamp stamp;
  std::uint64_t part = 0;
  return std::memcmp(trailer, kMagic, sizeof kMagic) == 0 &&
         GetNumber(trailer + 32, 8) == checksum.Value() && StampOfFile(listingPath, stamp) &&
         GetNumber(trailer + 8, 8) == stamp.size &&
         GetNumber(trailer + 16, 8) == static_cast<std::uint64_t>(stamp.modified) &&
         PartHash(listingPath, stamp.size, part) && GetNumber(trailer + 24, 8) == part;
}

// Builds each entry again; the needs' texts go to `texts`, none when no needs are wanted.
class Replay {
 public:
  Replay(In& in, TextArena* texts) : in_(in), texts_(texts) {}

  void Machine(XmlMachine& machine) {
    const std::uint64_t bits = in_.Number(2);
    machine.read = (bits & 1) != 0;
    for (std::size_t i = 0; i < std::size(kTraits); ++i) {
      machine.traits.*kTraits[i] = (bits & (std::uint64_t{2} << i)) != 0;
    }
    if (machine.read) {
      machine.record.ClearForNewGame();
      for (std::string GameRecord::*field : kFields) (machine.record.*field).assign(in_.Text());
    }
  }

  void Needs(MachineNeeds& needs) {
    needs.name = Keep(in_.Text());
    needs.cloneOf = Keep(in_.Text());
    needs.romOf = Keep(in_.Text());
    needs.roms.resize(in_.Count(12 + 8 + 4 + 1));
    for (RomNeed& rom : needs.roms) {
      rom.name = Keep(in_.Text());
      rom.merge = Keep(in_.Text());
      rom.bios = KeepOnce(in_.Text());
      rom.size = in_.Number(8);
      rom.crc = static_cast<std::uint32_t>(in_.Number(4));
      const auto bits = in_.Number(1);
      rom.status = static_cast<DumpStatus>(std::min<std::uint64_t>(bits & 3, 2));
      rom.hasCrc = (bits & 4) != 0;
      rom.optional = (bits & 8) != 0;
    }
    needs.disks.resize(in_.Count(12 + 1));
    for (DiskNeed& disk : needs.disks) {
      disk.name = Keep(in_.Text());
      disk.sha1 = Keep(in_.Text());
      disk.merge = Keep(in_.Text());
      const auto bits = in_.Number(1);
      disk.status = static_cast<DumpStatus>(std::min<std::uint64_t>(bits & 3, 2));
      disk.optional = (bits & 8) != 0;
    }
    needs.deviceRefs.resize(in_.Count(4));
    for (std::string_view& device : needs.deviceRefs) device = KeepOnce(in_.Text());
    needs.biosSets.resize(in_.Count(8 + 1));
    for (BiosSet& set : needs.biosSets) {
      set.name = KeepOnce(in_.Text());
      set.description = Keep(in_.Text());
      set.isDefault = in_.Number(1) != 0;
    }
  }

 private:
  std::string_view Keep(std::string_view text) { return texts_ ? texts_->Store(text) : text; }
  // Names that recur from machine to machine, kept once as the listing's reading keeps them.
  std::string_view KeepOnce(std::string_view text) {
    if (text.empty() || texts_ == nullptr) return {};
    auto found = keptOnce_.find(text);
    if (found != keptOnce_.end()) return *found;
    return *keptOnce_.insert(Keep(text)).first;
  }

  In& in_;
  TextArena* texts_;
  std::unordered_set<std::string_view> keptOnce_;
};

// The entries built again on a thread of their own, a batch at a time, while the caller's thread
// hands the batch before on: building and what the sink does with each entry take about as long.
// The needs' texts are kept from the building thread; the sink only reads those handed to it.
class Pipeline {
 public:
  Pipeline(In& in, XmlMachineSink& sink) : in_(in), sink_(sink), texts_(sink.NeedsTexts()) {}

  // Hands every entry on in the digest's order; raises "Cannot read file" at a damaged entry,
  // after those before it.
  void Run(const std::string& path) {
    auto building = std::async(std::launch::async, [this] { Build(); });
    struct Join {
      Pipeline& pipeline;
      std::future<void>& building;
      ~Join() {
        pipeline.Stop();
        building.wait();
      }
    } join{*this, building};
    for (std::size_t at = 0;; at ^= 1) {
      Batch& batch = batches_[at];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return batch.full || built_; });
        if (!batch.full) break;
      }
      HandOn(batch);
      std::lock_guard<std::mutex> lock(mutex_);
      batch.full = false;
      changed_.notify_all();
    }
    if (failure_) std::rethrow_exception(failure_);
    if (damaged_) throw RunError("Cannot read file " + path);
  }

 private:
  static constexpr std::size_t kBatchEntries = 512;
  struct Batch {
    std::vector<XmlMachine> machines = std::vector<XmlMachine>(kBatchEntries);
    std::vector<MachineNeeds> needs;
    std::string order;  // kMachineEntry and kNeedsEntry, as they come
    bool full = false;
  };

  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
    changed_.notify_all();
  }

  void Build() {
    bool damaged = false;
    std::exception_ptr failure;
    try {
      Replay replay(in_, texts_);
      for (std::size_t at = 0; !damaged && !in_.AtEnd(); at ^= 1) {
        Batch& batch = batches_[at];
        {
          std::unique_lock<std::mutex> lock(mutex_);
          changed_.wait(lock, [&] { return !batch.full || stopped_; });
          if (stopped_) break;
        }
        damaged = !Fill(batch, replay);
        std::lock_guard<std::mutex> lock(mutex_);
        batch.full = true;
        changed_.notify_all();
      }
    } catch (...) {
      // Memory ran out, say: raised on the caller's thread once the batches before are handed on.
      failure = std::current_exception();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    damaged_ = damaged;
    failure_ = failure;
    built_ = true;
    changed_.notify_all();
  }

  // False at a damaged entry; the batch holds those before it.
  bool Fill(Batch& batch, Replay& replay) {
    batch.order.clear();
    batch.needs.clear();
    std::size_t machines = 0;
    try {
      while (batch.order.size() < kBatchEntries && !in_.AtEnd()) {
        const char entry = *in_.Take(1);
        if (entry == kMachineEntry) {
          replay.Machine(batch.machines[machines++]);
        } else if (entry == kNeedsEntry) {
          MachineNeeds needs;
          replay.Needs(needs);
          if (texts_ == nullptr) continue;
          batch.needs.push_back(std::move(needs));
        } else {
          return false;
        }
        batch.order.push_back(entry);
      }
    } catch (const Damaged&) {
      // The entry begun is dropped with its marker.
      return false;
    }
    return true;
  }

  void HandOn(Batch& batch) {
    std::size_t machine = 0;
    std::size_t needs = 0;
    for (const char entry : batch.order) {
      if (entry == kMachineEntry) {
        sink_.Machine(batch.machines[machine++]);
      } else {
        sink_.Needs(std::move(batch.needs[needs++]));
      }
    }
  }

  In& in_;
  XmlMachineSink& sink_;
  TextArena* texts_;
  Batch batches_[2];
  std::mutex mutex_;
  std::condition_variable changed_;
  bool built_ = false;
  bool damaged_ = false;
  bool stopped_ = false;
  std::exception_ptr failure_;
};

}  // namespace

std::unique_ptr<CheckedXmlDigest> CheckXmlDigest(const std::string& path,
                                                 const std::string& listingPath) {
  auto digest = std::make_unique<CheckedXmlDigest>();
  digest->path = path;
  int error = 0;
  if (!digest->file.Open(path, error)) return nullptr;
  try {
    if (!Checked(digest->file, listingPath, digest->flags, digest->entriesEnd)) return nullptr;
  } catch (const Damaged&) {
    return nullptr;
  }
  return digest;
}

bool ReadXmlDigest(CheckedXmlDigest& digest, XmlMachineSink& sink) {
  if (sink.NeedsTexts() != nullptr && (digest.flags & kWithNeeds) == 0) return false;
  if (!digest.file.Seek(0)) return false;
  In in(digest.file, digest.entriesEnd);
  try {
    in.Take(kHeaderSize);
  } catch (const Damaged&) {
    return false;
  }
  Pipeline(in, sink).Run(digest.path);
  return true;
}

}  // namespace fp
