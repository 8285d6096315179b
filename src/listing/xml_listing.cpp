#include "listing/xml_listing.h"

#include <algorithm>
#include <charconv>
#include <utility>

namespace fp {
namespace {

// A whole decimal number, or -1 when the text is none.
long Number(std::string_view text) {
  long value = -1;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || value < 0) return -1;
  return value;
}

// The driver's own rating of the whole machine or of a part of it.
const char* StatusName(std::string_view value) {
  if (value == "good") return "Good";
  if (value == "imperfect") return "Imperfect";
  if (value == "preliminary") return "Preliminary";
  return "Unknown";
}

// The control of a machine by its type, and by how many ways a joystick moves. Older listings
// name the ways in the type ("joy4way"), as the text listing did.
const char* ControlName(std::string_view type, std::string_view ways) {
  static constexpr std::pair<std::string_view, const char*> kOlderTypes[] = {
      {"joy4way", "Joy 4 Way"},
      {"joy8way", "Joy 8 Way"},
      {"doublejoy4way", "Double Joy 4 Way"},
      {"doublejoy8way", "Double Joy 8 Way"}};
  if (type == "joy" || type == "doublejoy") {
    const bool twin = type == "doublejoy";
    if (ways == "4") return twin ? "Double Joy 4 Way" : "Joy 4 Way";
    if (ways == "8") return twin ? "Double Joy 8 Way" : "Joy 8 Way";
    return "Unknown";
  }
  for (const auto& [older, name] : kOlderTypes) {
    if (type == older) return name;
  }
  if (type == "dial") return "Dial";
  if (type == "paddle") return "Paddle";
  if (type == "stick") return "Stick";
  if (type == "trackball") return "Trackball";
  if (type == "only_buttons") return "Buttons";
  return "Unknown";
}

const char* EmulationName(int level) {
  static constexpr const char* kNames[] = {"Good", "Imperfect", "Preliminary"};
  return kNames[level];
}

// A record line is one line: a line break decoded from a character reference becomes a blank.
void KeepOnOneLine(std::string& text) {
  for (char& c : text) {
    if (c == '\n' || c == '\r') c = ' ';
  }
}

}  // namespace

XmlListing::XmlListing(const GameLookups& lookups, GameDone gameDone, ProgressMade progress,
                       MachineSelection selection)
    : lookups_(lookups),
      categories_(lookups.category, *lookups.collation),
      gameDone_(std::move(gameDone)),
      progress_(std::move(progress)),
      selection_(selection) {}

const XmlElementNames& XmlListing::ReportedElements() {
  static const XmlElementNames kNames = {"machine",      "game",    "description", "year",
                                         "manufacturer", "display", "video",       "sound",
                                         "input",        "control", "driver",      "feature",
                                         "softwarelist", "device",  "ramoption"};
  return kNames;
}

void XmlListing::Read(const std::string& path, GrowingFile* growing) {
  ReadXmlFile(path, ReportedElements(), *this, growing);
}

void XmlListing::StartElement(std::string_view name, const XmlAttributes& attributes) {
  ++depth_;
  if (depth_ == 2) {
    if (name == "machine" || name == "game") StartMachine(attributes);
    return;
  }
  if (!inMachine_) return;
  if (depth_ == 4) {
    if (inInput_ && name == "control") Control(attributes);
    return;
  }
  if (depth_ != 3) return;
  auto textOnce = [this](bool& seen, std::string& field) {
    if (!seen) text_ = &field;
    seen = true;
  };
  if (name == "description") {
    textOnce(hasDescription_, record_.description);
  } else if (name == "year") {
    textOnce(hasYear_, record_.year);
  } else if (name == "manufacturer") {
    textOnce(hasManufacturer_, record_.manufacturer);
  } else if (name == "display") {
    std::string_view type = attributes.Get("type");
    if (type != "raster" && type != "vector") traits_.otherScreen = true;
    if (!hasDisplay_) Display(attributes);
  } else if (name == "video") {
    if (!hasDisplay_) Video(attributes);
  } else if (name == "sound") {
    if (!hasSound_) {
      hasSound_ = true;
      long channels = Number(attributes.Get("channels"));
      record_.stereo = channels == 1 ? "No" : channels >= 2 ? "Yes" : "";
    }
  } else if (name == "input") {
    if (!hasInput_) Input(attributes);
  } else if (name == "driver") {
    if (!hasDriver_) Driver(attributes);
  } else if (name == "feature") {
    Feature(attributes);
  } else if (name == "device") {
    MediaDevice(attributes.Get("type"));
  } else if (name == "softwarelist" || name == "ramoption") {
    traits_.homeParts = true;
  }
}

void XmlListing::EndElement(std::string_view) {
  if (depth_ == 3) {
    text_ = nullptr;
    inInput_ = false;
  } else if (depth_ == 2 && inMachine_) {
    FinishMachine();
  }
  --depth_;
}

void XmlListing::Text(std::string_view text) {
  if (text_ != nullptr) text_->append(text);
}

void XmlListing::Progress(std::uint64_t done, std::uint64_t total) {
  if (progress_) progress_(done, total);
}

void XmlListing::StartMachine(const XmlAttributes& attributes) {
  traits_ = MachineTraits{};
  traits_.device = attributes.Get("isdevice") == "yes" || attributes.Get("runnable") == "no";
  traits_.bios = attributes.Get("isbios") == "yes";
  traits_.mechanical = attributes.Get("ismechanical") == "yes";
  // What the start tag alone decides is not read any further.
  const MachineKind known = ClassifyMachine(traits_);
  inMachine_ = known != MachineKind::kDevice && known != MachineKind::kBios &&
               (known != MachineKind::kMechanical || IsFiled(known, selection_));
  if (!inMachine_) {
    ++kinds_[static_cast<std::size_t>(known)];
    return;
  }

  record_.ClearForNewGame();
  record_.name.assign(attributes.Get("name"));
  // Before it is looked up, as every lookup and every gamelist line takes it so.
  KeepOnOneLine(record_.name);
  record_.cloneof.assign(attributes.Get("cloneof"));
  record_.romof.assign(attributes.Get("romof"));
  std::string_view source = attributes.Get("sourcefile");
  record_.details.assign(source.substr(source.rfind('/') + 1));
  traits_.homeSource = IsHomeSource(source);
  if (categories_.Fill(record_.name, record_.category, record_.versionAdded)) {
    traits_.category = JudgeCategory(record_.category);
  }
  // What a machine without the element in question shows.
  record_.screen = "Unknown";
  record_.orientation = "Unknown";
  record_.colourDepth = "Unknown";
  record_.status = "Unknown";

  hasDescription_ = hasYear_ = hasManufacturer_ = false;
  hasDisplay_ = hasSound_ = hasInput_ = hasControl_ = hasDriver_ = false;
  driverSound_ = driverColour_ = false;
  maxButtons_ = -1;
  inputControl_.clear();
  inputButtons_.clear();
  soundFeature_ = colourFeature_ = Emulation::kGood;
}

void XmlListing::FinishMachine() {
  inMachine_ = false;
  traits_.terminal = SaysTerminal(record_.description);
  const MachineKind kind = ClassifyMachine(traits_);
  ++kinds_[static_cast<std::size_t>(kind)];
  if (!IsFiled(kind, selection_)) return;
  if (!hasControl_) {
    record_.control = inputControl_.empty() ? "Buttons" : ControlName(inputControl_, "");
  }
  if (maxButtons_ >= 0) {
    record_.buttons = std::to_string(maxButtons_);
  } else {
    record_.buttons = inputButtons_;
  }
  if (!driverSound_) record_.soundStatus = EmulationName(static_cast<int>(soundFeature_));
  if (!driverColour_) record_.colourStatus = EmulationName(static_cast<int>(colourFeature_));
  // Every value taken from the listing: a character reference can put a line break into any.
  for (std::string* field :
       {&record_.description, &record_.year, &record_.manufacturer, &record_.cloneof,
        &record_.romof, &record_.details, &record_.resolution, &record_.aspect, &record_.refresh,
        &record_.players, &record_.coins, &record_.buttons}) {
    KeepOnOneLine(*field);
  }
  gameDone_(record_);
}

void XmlListing::Screen(std::string_view type) {
  hasDisplay_ = true;
  traits_.screen = true;
  record_.screen = type == "raster" ? "Raster" : type == "vector" ? "Vector" : "Unknown";
}

void XmlListing::Display(const XmlAttributes& attributes) {
  Screen(attributes.Get("type"));
  std::string_view rotate = attributes.Get("rotate");
  const bool turned = rotate == "90" || rotate == "270";
  record_.orientation = turned                             ? "Vertical"
                        : rotate == "0" || rotate == "180" ? "Horizontal"
                                                           : "Unknown";
  std::string_view width = attributes.Get("width");
  std::string_view height = attributes.Get("height");
  if (!width.empty() && !height.empty()) {
    // As the screen is seen: a turned screen shows its height across.
    if (turned) std::swap(width, height);
    record_.resolution.assign(width).append("x").append(height);
  }
  record_.refresh.assign(attributes.Get("refresh"));
}

void XmlListing::Video(const XmlAttributes& attributes) {
  // Older listings: the values of the text listing's video line, the size already as seen.
  std::string_view screen = attributes.Get("screen");
  Screen(screen);
  std::string_view orientation = attributes.Get("orientation");
  record_.orientation = orientation == "vertical"     ? "Vertical"
                        : orientation == "horizontal" ? "Horizontal"
                                                      : "Unknown";
  auto pair = [&](std::string_view first, std::string_view second, std::string& field) {
    std::string_view a = attributes.Get(first);
    std::string_view b = attributes.Get(second);
    if (!a.empty() && !b.empty()) field.assign(a).append("x").append(b);
  };
  if (screen == "raster") pair("width", "height", record_.resolution);
  pair("aspectx", "aspecty", record_.aspect);
  record_.refresh.assign(attributes.Get("refresh"));
}

void XmlListing::Input(const XmlAttributes& attributes) {
  hasInput_ = true;
  inInput_ = true;
  traits_.coins = Number(attributes.Get("coins")) > 0;
  traits_.controls = attributes.Has("control");
  record_.players.assign(attributes.Get("players"));
  record_.coins.assign(attributes.Get("coins"));
  inputControl_.assign(attributes.Get("control"));
  inputButtons_.assign(attributes.Get("buttons"));
}

void XmlListing::Control(const XmlAttributes& attributes) {
  traits_.controls = true;
  if (attributes.Get("type") == "gambling") traits_.gambling = true;
  if (!hasControl_) {
    hasControl_ = true;
    record_.control = ControlName(attributes.Get("type"), attributes.Get("ways"));
  }
  maxButtons_ = std::max(maxButtons_, Number(attributes.Get("buttons")));
}

void XmlListing::MediaDevice(std::string_view type) {
  // Arcade boards read discs and hard disks too; cartridges, tapes and floppies are for homes.
  if (type == "harddisk") {
    traits_.hardDisk = true;
  } else if (type != "cdrom") {
    traits_.homeParts = true;
  }
}

void XmlListing::Driver(const XmlAttributes& attributes) {
  hasDriver_ = true;
  record_.status = StatusName(attributes.Get("status"));
  // Listings of the years when the driver rated sound and colours itself.
  if (attributes.Has("sound")) {
    driverSound_ = true;
    record_.soundStatus = StatusName(attributes.Get("sound"));
  }
  if (attributes.Has("color")) {
    driverColour_ = true;
    record_.colourStatus = StatusName(attributes.Get("color"));
  }
}

void XmlListing::Feature(const XmlAttributes& attributes) {
  std::string_view type = attributes.Get("type");
  Emulation* part = type == "sound"                           ? &soundFeature_
                    : type == "palette" || type == "graphics" ? &colourFeature_
                                                              : nullptr;
  if (part == nullptr) return;
  // The machine's own status, or failing that the one that counts its devices in.
  std::string_view status = attributes.Get("status", attributes.Get("overall"));
  Emulation level = status == "unemulated"  ? Emulation::kPreliminary
                    : status == "imperfect" ? Emulation::kImperfect
                                            : Emulation::kGood;
  // Several features of one part: the worst answers.
  if (level > *part) *part = level;
}

}  // namespace fp
