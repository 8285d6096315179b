#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "emulator/emulator.h"
#include "emulator/listing_identity.h"
#include "emulator/streamed_capture.h"
#include "listing/xml_game_source.h"
#include "run/build_run.h"
#include "run/run_state.h"
#include "run/run_view.h"

namespace fp {

// The listing's identity and its digest on their way to the disk (Capture::KeepAhead), waited for
// however the run ends, before what they are written from goes.
class KeptCaches {
 public:
  // Waits for them, and tells what stopped either as a warning.
  void Wait(RunView& view);

 private:
  friend class Capture;
  struct Warnings {
    std::string identity;
    std::vector<std::string> digest;
  };
  std::future<Warnings> writing_;
};

// The capture step of a run: what the emulator is asked and what it wrote. It knows the listing's
// kind and path, how the run came by it, the growing file while the emulator still writes it, the
// ROM folders and the build's version asked for meanwhile; those head starts begin when it is made
// and end in Finish or Fail, nowhere else.
class Capture {
 public:
  // "Creating Database". When the identity file says the folder's XML listing is this very
  // emulator file's, the build's "-version" and "-showconfig" are asked for and the listing's
  // digest checked, each on a thread of its own; whether the listing is reused waits for the
  // version answer (ReusesListing).
  Capture(const RunState& state, RunView& view, bool refresh);
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Whether the listing is this build's but for the version answer, still awaited: the digest's
  // place, and the ROM folders "-showconfig" will name, may be read meanwhile, to be kept only
  // when ReusesListing says so.
  bool AwaitsVersion() const { return keptVersion_.has_value(); }
  const XmlDigestPlace& DigestAhead() const { return digest_; }
  std::function<std::vector<std::string>()> RomFoldersAhead() const;
  // The ROM folders the settings shown in the run before named, when they are there.
  const std::optional<std::vector<std::string>>& RomFoldersGuess() const { return guess_; }

  // Whether the listing of the folder is reused: the version answer is the kept one ("Reusing
  // Listxml file"). Otherwise WriteListings is the capture.
  bool ReusesListing();
  // The emulator writes its listings. One that refuses "-listinfo" is asked for "-listxml"
  // (unless the XML listing of the folder is of its build already), which the run reads as it is
  // written. With no emulator chosen, "ListXml.tmp" is read when it is there and "ListInfo.tmp"
  // is not.
  void WriteListings();

  ListingKind Kind() const { return kind_; }
  ListingOrigin Origin() const { return origin_; }
  // The XML listing was written by an emulator that is a script whose program cannot be known,
  // so that it is not kept for a later run.
  bool UnknownScript() const { return unknownScript_; }
  // "ListXml.tmp" of the working folder.
  const std::string& ListXmlPath() const { return listXmlPath_; }
  // Where the XML listing's digest is kept and whether this run reads it, its check begun ahead;
  // no place for a listing found with no emulator chosen. Handed over once.
  XmlDigestPlace TakeDigest() { return std::move(digest_); }
  // Whether the listings the run reads are there.
  bool ListingsPresent() const;

  // The XML listing the emulator is writing, once it runs; nothing when the listing is read whole
  // (an emulator that ended before it was seen running has been finished here).
  StreamedCapture* Growing();

  // The ROM folders: those the emulator's "-showconfig" names for the XML listing, those of its
  // settings file for the line listing. Raises the failure of either.
  LineList RomPaths();

  // The listing has been read whole: the emulator's failure is raised, once its listing is in
  // place.
  void Finish();
  // After Finish: the identity of the build kept beside the listing it wrote, and what `source`
  // keeps of the listing (its digest), on a thread of their own while the run goes on.
  KeptCaches KeepAhead(GameSource& source);
  // The run failed while the listing was read: an emulator still writing is stopped; what is
  // reported is the emulator's own failure when it ended with one, else `failure`, a reading of
  // the growing file named by the listing's own path, or of a listing that ends before its
  // closing element as one cut short. A reused listing that failed is never reused again.
  [[noreturn]] void Fail(const RunError& failure);

 private:
  bool WroteXmlListingBefore() const;
  void StartXmlListing();
  void CaptureXmlListing();
  void EndEmulator();
  std::string KeepIdentity();

  RunView& view_;
  std::string emulatorPath_;
  std::string folder_;
  std::string listXmlPath_;
  bool refresh_ = false;
  ListingKind kind_ = ListingKind::kLines;
  ListingOrigin origin_ = ListingOrigin::kFound;
  std::shared_future<LineList> romPaths_;
  std::optional<std::string> keptVersion_;         // while the version answer is awaited
  std::optional<std::vector<std::string>> guess_;  // the ROM folders of the settings shown before
  std::shared_future<std::optional<std::string>> version_;  // the build's "-version" answer
  std::unique_ptr<StreamedCapture> streamed_;
  std::string growingPath_;  // the file the emulator writes, while it does
  ListingIdentity writer_;
  bool writerStamped_ = false;
  bool unknownScript_ = false;
  XmlDigestPlace digest_;
  std::exception_ptr refusal_;  // of "-listinfo", reported when "-listxml" writes nothing either
};

}  // namespace fp
