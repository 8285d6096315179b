#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/machine_needs.h"
#include "listing/needs_builder.h"
#include "listing/xml_machine.h"
#include "text/text.h"
#include "xml/xml_paths.h"

namespace fp {

// Where the reading of an XML listing hands each machine as it ends: its needs first, when they
// are asked for, then the machine itself.
class XmlMachineSink {
 public:
  virtual ~XmlMachineSink() = default;
  virtual void Machine(XmlMachine& machine) = 0;
  // Where the texts of the needs are kept; none when no needs are wanted.
  virtual TextArena* NeedsTexts() { return nullptr; }
  virtual void Needs(MachineNeeds&& /*needs*/) {}
};

// Reads the machines of an XML listing ("-listxml"; elements "machine", or "game" in older
// listings): their records, by the rules of the gamelists, and their needs of the ROM folders.
// Which elements it takes and what it does with each comes from one table by element path; the
// elements nobody takes are passed over. The details value is the machine's driver source file.
class XmlListing final : private XmlPathHandler {
 public:
  explicit XmlListing(XmlMachineSink& sink);

  // Reads the listing file (as it is written, when growing); failures of the file or of its XML
  // end the reading.
  void Read(const XmlFileBytes& bytes, const XmlProgress& progress = {});

  // The reading's events, for a document in memory; for tests and fuzzing.
  XmlHandler& Events() { return reader_.Events(); }

  // The readings of the listing: of the records, and of the needs.
  static constexpr unsigned kRecords = 1;
  static constexpr unsigned kNeeds = 2;
  // The element paths of the reading, for the readings in `readings` of every rule.
  static const std::vector<XmlPathRule>& PathRules();

 private:
  // How well a part of the machine works, from bad to good.
  enum class Emulation { kGood, kImperfect, kPreliminary };

  // What the reading does with each element: one table, in the order of PathRules().
  struct Rule;
  static std::span<const Rule> Rules();

  void Start(std::size_t rule, const XmlAttributes& attributes) override;
  void End(std::size_t rule) override;
  void Text(std::size_t rule, std::string_view text) override;

  void StartMachine(const XmlAttributes& attributes);
  void EndMachine();
  void FinishRecord();
  void Description(const XmlAttributes&) { TextOnce(hasDescription_, machine_.record.description); }
  void Year(const XmlAttributes&) { TextOnce(hasYear_, machine_.record.year); }
  void Manufacturer(const XmlAttributes&) {
    TextOnce(hasManufacturer_, machine_.record.manufacturer);
  }
  void TextOnce(bool& seen, std::string& field);
  void EndText() { text_ = nullptr; }
  // A game's screen is seen: its kind from the listing's word for it.
  void Screen(std::string_view type);
  void Display(const XmlAttributes& attributes);
  void Video(const XmlAttributes& attributes);
  void Sound(const XmlAttributes& attributes);
  void Input(const XmlAttributes& attributes);
  void EndInput() { inInput_ = false; }
  void Control(const XmlAttributes& attributes);
  void MediaDevice(std::string_view type);
  void Driver(const XmlAttributes& attributes);
  void Feature(const XmlAttributes& attributes);
  void MediaDevice(const XmlAttributes& attributes);
  void HomePart(const XmlAttributes&);
  void Rom(const XmlAttributes& attributes);
  void Disk(const XmlAttributes& attributes);
  void DeviceRef(const XmlAttributes& attributes);
  void BiosSet(const XmlAttributes& attributes);

  XmlMachineSink& sink_;
  std::optional<NeedsBuilder> needs_;
  XmlPathReader reader_;
  XmlMachine machine_;

  // Where the reading stands.
  bool inInput_ = false;  // inside the machine's first input element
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
