#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "listing/lookups.h"
#include "text/text.h"

namespace fp {

// What the window keeps across runs.
struct RunState {
  std::string emulatorPath;
  std::string categoryPath;
  std::string workingFolder;
  std::shared_ptr<const CategoryIndex> categoryIndex;
  std::optional<LineList> romPaths;  // held only while a run works
  std::uint64_t progressPosition = 0;
  std::uint64_t progressMaximum = 100;
};

}  // namespace fp
