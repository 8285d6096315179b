#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace fp {

// What a file was to the run, so that a report can say more than the window's message does.
enum class FileRole {
  kNone,
  kFavourites,        // the favourites file of the working folder
  kCategories,        // the category file
  kEmulatorSettings,  // the emulator's settings, read for its ROM folders
  kListing,           // a listing the emulator writes and the run reads
  kDetails,           // the details listing
  kGamelist,          // a gamelist the run writes
};

// The one failure type of the program. Its text is exactly what the user is shown (before the
// full-stop rule is applied at the report point). It may also name the file it concerns and
// what that file was for; the window's message never shows them.
class RunError : public std::runtime_error {
 public:
  explicit RunError(const std::string& message) : std::runtime_error(message) {}
  RunError(const std::string& message, std::string file, FileRole role)
      : std::runtime_error(message),
        about_(std::make_shared<const About>(About{std::move(file), role})) {}

  std::string Message() const { return what(); }
  // The file the failure concerns (full path), empty when none is known.
  const std::string& File() const { return about_ ? about_->file : kNoFile(); }
  FileRole Role() const { return about_ ? about_->role : FileRole::kNone; }

 private:
  struct About {
    std::string file;
    FileRole role;
  };
  static const std::string& kNoFile() {
    static const std::string none;
    return none;
  }
  // Shared, so that copying the failure (as throwing does) cannot itself fail.
  std::shared_ptr<const About> about_;
};

// Runs `work`; a failure raised in it that names no file yet leaves it naming `file` as `role`.
template <class Work>
decltype(auto) AboutFile(const std::string& file, FileRole role, Work&& work) {
  try {
    return std::forward<Work>(work)();
  } catch (const RunError& error) {
    if (!error.File().empty()) throw;
    throw RunError(error.Message(), file, role);
  }
}

// A report gets a full stop when its last character has a higher code than '.', so texts ending
// in ')' or '!' are shown unchanged.
inline std::string WithFullStop(const std::string& text) {
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') return text + ".";
  return text;
}

}  // namespace fp
