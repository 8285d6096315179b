#include "platform/program_search.h"

namespace fp {

// Windows starts no script through its interpreter line, so no script hands a name over.
std::string FindOnSearchPath(const std::string& /*name*/) {
  return {};
}

}  // namespace fp
