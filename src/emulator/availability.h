#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/machine_needs.h"
#include "emulator/rom_folders.h"
#include "text/text.h"

namespace fp {

// The one question the run asks of the ROM folders: whether a game's set is there. The line
// listing's emulators answer it by their rule of a set ("<name>.zip" in a ROM folder), at once;
// present-day ones by their own audit of every machine's needs, which answers only once the
// listing has handed over every machine.
class Availability {
 public:
  virtual ~Availability() = default;

  // By the rule of `folders`, answered at once.
  static std::unique_ptr<Availability> ByRule(RomAvailability folders);
  // By the audit over the ROM folders `folders` (absolute, each ending with the separator),
  // which are read from now on, while the machines are handed over.
  static std::unique_ptr<Availability> ByAudit(const std::vector<std::string>& folders);
  // The same over the folders `folders` gives once it can: it is called on a thread of the
  // audit's own, and what it raises is raised by the first answer. The folders of a `guess` are
  // read meanwhile, and kept only when they are those given.
  static std::unique_ptr<Availability> ByAudit(
      std::function<std::vector<std::string>()> folders,
      std::optional<std::vector<std::string>> guess = std::nullopt);

  // Where the texts of the machines' needs are to be kept; none when no needs are wanted.
  virtual TextArena* NeedsTexts() = 0;
  // One machine's needs, its texts in NeedsTexts().
  virtual void AddMachine(MachineNeeds&& needs) = 0;
  // Whether the answers wait until every machine has been handed over.
  virtual bool AnswersAtTheEnd() const = 0;
  virtual bool IsAvailable(std::string_view name) = 0;
  // The same for many games, in their order.
  virtual std::vector<bool> AreAvailable(const std::vector<std::string_view>& names);
  // Lets the answers come from the ROM folders guessed, before those given are known; false when
  // there is no guess. AnswersStand then says whether they count.
  virtual bool AnswerFromGuess() { return false; }
  // Whether the answers given so far count: the folders given are those guessed. Raises what
  // giving them raises.
  virtual bool AnswersStand() { return true; }
};

}  // namespace fp
