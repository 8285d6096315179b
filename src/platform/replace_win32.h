#pragma once

#include <string>

namespace fp {

// Renames `from` over `to` and returns once the rename is on disk; false when it fails.
bool ReplaceByRename(const std::string& from, const std::string& to);

}  // namespace fp
