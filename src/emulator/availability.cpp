/*
 * Builds the two kinds of Availability that the factories below return. RuleAvailability keeps no
 * needs and asks its RomAvailability about each name. AuditAvailability hands every machine's
 * needs to a RomAudit built over its RomCollection, and answers from that audit. Whether those
 * answers count is up to the collection's guess and settled folders.
 */
#include "emulator/availability.h"

#include <utility>

#include "emulator/rom_audit.h"
#include "emulator/rom_collection.h"

namespace fp {
namespace {

class RuleAvailability final : public Availability {
 public:
  explicit RuleAvailability(RomAvailability folders) : folders_(std::move(folders)) {}
  // No arena means the caller keeps no needs, so AddMachine below has nothing to record.
  TextArena* NeedsTexts() override { return nullptr; }
  void AddMachine(MachineNeeds&& /*needs*/) override {}
  bool AnswersAtTheEnd() const override { return false; }
  bool IsAvailable(std::string_view name) override { return folders_.IsRomAvailable(name); }

 private:
  RomAvailability folders_;
};

class AuditAvailability final : public Availability {
 public:
  AuditAvailability(std::function<std::vector<std::string>()> folders,
                    std::optional<std::vector<std::string>> guess)
      : collection_(std::move(folders), std::move(guess)) {
    // The folders start being read here, at construction, so reading overlaps with the machines
    // being handed over.
    collection_.ReadAhead();
  }
  TextArena* NeedsTexts() override { return &audit_.Texts(); }
  void AddMachine(MachineNeeds&& needs) override { audit_.AddMachine(needs); }
  bool AnswersAtTheEnd() const override { return true; }
  bool IsAvailable(std::string_view name) override { return audit_.IsAvailable(name); }
  std::vector<bool> AreAvailable(const std::vector<std::string_view>& names) override {
    return audit_.AreAvailable(names);
  }
  bool AnswerFromGuess() override { return collection_.AnswerFromGuess(); }
  bool AnswersStand() override { return collection_.Settled(); }

 private:
  RomCollection collection_;
  // This must stay declared after collection_, because members are built in declaration order and
  // the audit takes the collection when it is built.
  RomAudit audit_{collection_};
};

}  // namespace

std::vector<bool> Availability::AreAvailable(const std::vector<std::string_view>& names) {
  std::vector<bool> answers;
  answers.reserve(names.size());
  for (std::string_view name : names) answers.push_back(IsAvailable(name));
  return answers;
}

std::unique_ptr<Availability> Availability::ByRule(RomAvailability folders) {
  return std::make_unique<RuleAvailability>(std::move(folders));
}

std::unique_ptr<Availability> Availability::ByAudit(const std::vector<std::string>& folders) {
  // The lambda captures the folders by value, so the caller's vector need not outlive the audit.
  return ByAudit([folders] { return folders; });
}

std::unique_ptr<Availability> Availability::ByAudit(
    std::function<std::vector<std::string>()> folders,
    std::optional<std::vector<std::string>> guess) {
  return std::make_unique<AuditAvailability>(std::move(folders), std::move(guess));
}

}  // namespace fp
