#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "listing/game_record.h"
#include "listing/listing_parser.h"
#include "listing/machine_kind.h"
#include "platform/xml_reader.h"

namespace fp {

// Turns the machines of an XML listing ("-listxml"; elements "machine", or "game" in older
// listings) into game records, one at a time, and hands each finished record on: the machines of
// the selection (ClassifyMachine), the others counted by kind. The category index answers at each
// game start; the details value is the machine's driver source file.
class XmlListing final : public XmlHandler {
 public:
  using GameDone = std::function<void(GameRecord&)>;
  using ProgressMade = std::function<void(std::uint64_t done, std::uint64_t total)>;

  XmlListing(const GameLookups& lookups, GameDone gameDone, ProgressMade progress = {},
             MachineSelection selection = MachineSelection::kArcade);

  // Reads the listing file (as it is written, when `growing`); failures of the file or of its XML
  // end the reading.
  void Read(const std::string& path, GrowingFile* growing = nullptr);

  // The elements the records are made of; the reader may pass over every other one.
  static const XmlElementNames& ReportedElements();

  // The machines read so far by kind, filed or not.
  const MachineKindCounts& Kinds() const { return kinds_; }

  void StartElement(std::string_view name, const XmlAttributes& attributes) override;
  void EndElement(std::string_view name) override;
  void Text(std::string_view text) override;
  void Progress(std::uint64_t done, std::uint64_t total) override;

 private:
  // How well a part of the machine works, from bad to good.
  enum class Emulation { kGood, kImperfect, kPreliminary };

  void StartMachine(const XmlAttributes& attributes);
  void FinishMachine();
  // A game's screen is seen: its kind from the listing's word for it.
  void Screen(std::string_view type);
  void Display(const XmlAttributes& attributes);
  void Video(const XmlAttributes& attributes);
  void Input(const XmlAttributes& attributes);
  void Control(const XmlAttributes& attributes);
  void MediaDevice(std::string_view type);
  void Driver(const XmlAttributes& attributes);
  void Feature(const XmlAttributes& attributes);

  GameLookups lookups_;
  CategoryLookup categories_;
  GameDone gameDone_;
  ProgressMade progress_;
  MachineSelection selection_;
  GameRecord record_;
  MachineTraits traits_;
  MachineKindCounts kinds_{};

  // Where the reading stands.
  int depth_ = 0;
  bool inMachine_ = false;  // inside a machine that may be filed
  bool inInput_ = false;    // inside the machine's first input element
  std::string* text_ = nullptr;

  // What the current machine has shown so far.
  bool hasDescription_ = false;
  bool hasYear_ = false;
  bool hasManufacturer_ = false;
  bool hasDisplay_ = false;
  bool hasSound_ = false;
  bool hasInput_ = false;
  bool hasControl_ = false;
  bool hasDriver_ = false;
  bool driverSound_ = false;   // the driver element rated the sound itself
  bool driverColour_ = false;  // ... and the colours
  long maxButtons_ = -1;
  std::string inputControl_;  // the control attribute of older input elements
  std::string inputButtons_;  // the buttons attribute of older input elements
  Emulation soundFeature_ = Emulation::kGood;
  Emulation colourFeature_ = Emulation::kGood;
};

}  // namespace fp
