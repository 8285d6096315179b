/*
 * Keeps, for the whole process, the temporary files being written and the child programs started,
 * so that a request to stop can end the children and then remove the files. CreateLeftoverFile
 * makes and records a file under one lock and refuses once stopping is set, and DropLeftoverFile
 * forgets it once it is placed or deleted. EndLeftoversToStop sets stopping under that same lock.
 * EndLeftovers then ends each child, removes each file and sets allRemoved to false if one is
 * still there.
 */
#include "platform/leftovers.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace fp {
namespace {

// The two flags are atomic so that LeftoversRemoved and HoldWhileStopping read them without the
// mutex; the two lists are touched only under it.
struct Leftovers {
  std::atomic<bool> stopping{false};
  std::atomic<bool> allRemoved{true};
  std::mutex mutex;
  std::vector<std::string> files;
  std::vector<std::intptr_t> children;
};

// Never destroyed: a request to stop may come while static objects are being destroyed.
Leftovers& TheLeftovers() {
  static Leftovers* leftovers = new Leftovers;
  return *leftovers;
}

// Removes the first equal item only, so a path or child added twice needs two drops.
template <class T>
void Drop(std::vector<T>& list, const T& item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

constexpr std::string_view kTemporaryEnding = ".part";
constexpr std::string_view kReadingEnding = ".read";

// Whether `entry` is a temporary file of `name`, or its reading name.
bool IsUnfinishedFileOf(std::string_view entry, std::string_view name) {
  // With name "a.txt", ".a.txt.42.part" and ".a.txt.42.part.read" match, while ".a.txt..part"
  // fails for an empty number and ".a.txt.1234567.part" for more than six digits. The length check
  // comes first so that each index and substr below stays inside entry.
  if (entry.size() > kReadingEnding.size() &&
      entry.substr(entry.size() - kReadingEnding.size()) == kReadingEnding) {
    entry.remove_suffix(kReadingEnding.size());
  }
  if (entry.size() < name.size() + 2 + kTemporaryEnding.size() || entry[0] != '.' ||
      entry.substr(1, name.size()) != name || entry[name.size() + 1] != '.' ||
      entry.substr(entry.size() - kTemporaryEnding.size()) != kTemporaryEnding) {
    return false;
  }
  const std::string_view number =
      entry.substr(name.size() + 2, entry.size() - name.size() - 2 - kTemporaryEnding.size());
  return !number.empty() && number.size() <= 6 &&
         number.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

// The number is cut to six digits to match IsUnfinishedFileOf: target "out/a.txt" with 12345678
// gives "out/.a.txt.345678.part".
std::string TemporaryPathFor(const std::string& target, unsigned number) {
  return FolderPart(target) + "." + FileNamePart(target) + "." + std::to_string(number % 1000000) +
         std::string(kTemporaryEnding);
}

std::string ReadingPathFor(const std::string& temporaryPath) {
  return temporaryPath + std::string(kReadingEnding);
}

// A folder that cannot be listed gives no names, so nothing is removed; failures to remove are not
// reported.
void RemoveUnfinishedFiles(const std::string& folder, const std::vector<std::string>& names) {
  bool listed = false;
  for (const std::string& entry : ListFolder(folder, listed)) {
    for (const std::string& name : names) {
      if (IsUnfinishedFileOf(entry, name)) std::remove(JoinPath(folder, entry).c_str());
    }
  }
}

// create runs under the mutex, so a stop cannot fall between making a file and recording it;
// create must therefore not call the functions here. An empty path from create records nothing.
bool CreateLeftoverFile(const std::function<std::string()>& create) {
  Leftovers& leftovers = TheLeftovers();
  std::lock_guard<std::mutex> lock(leftovers.mutex);
  if (leftovers.stopping) return false;
  std::string path = create();
  if (!path.empty()) leftovers.files.push_back(std::move(path));
  return true;
}

void DropLeftoverFile(const std::string& path) {
  Leftovers& leftovers = TheLeftovers();
  std::lock_guard<std::mutex> lock(leftovers.mutex);
  Drop(leftovers.files, path);
}

void AddLeftoverChild(std::intptr_t child) {
  Leftovers& leftovers = TheLeftovers();
  std::lock_guard<std::mutex> lock(leftovers.mutex);
  leftovers.children.push_back(child);
}

void DropLeftoverChild(std::intptr_t child) {
  Leftovers& leftovers = TheLeftovers();
  std::lock_guard<std::mutex> lock(leftovers.mutex);
  Drop(leftovers.children, child);
}

bool IsLeftoverChild(std::intptr_t child) {
  Leftovers& leftovers = TheLeftovers();
  std::lock_guard<std::mutex> lock(leftovers.mutex);
  return std::find(leftovers.children.begin(), leftovers.children.end(), child) !=
         leftovers.children.end();
}

void EndLeftoversToStop() {
  Leftovers& leftovers = TheLeftovers();
  {
    // Under the lock, so that no file is being created as the stop begins.
    std::lock_guard<std::mutex> lock(leftovers.mutex);
    leftovers.stopping = true;
  }
  EndLeftovers();
}

bool LeftoversRemoved() {
  return TheLeftovers().allRemoved;
}

// Polls once a second for as long as stopping is set.
void HoldWhileStopping() {
  while (TheLeftovers().stopping) std::this_thread::sleep_for(std::chrono::seconds(1));
}

void EndLeftovers() {
  Leftovers& leftovers = TheLeftovers();
  std::lock_guard<std::mutex> lock(leftovers.mutex);
  // The programs first: one of them may still be writing a file about to be removed.
  for (std::intptr_t child : leftovers.children) EndChild(child);
  leftovers.children.clear();
  for (const std::string& file : leftovers.files) {
    if (std::remove(file.c_str()) != 0) {
      // Gone already (put in place, or removed by its owner) is as good as removed.
      if (std::FILE* still = std::fopen(file.c_str(), "rb")) {
        std::fclose(still);
        leftovers.allRemoved = false;
      }
    }
  }
  leftovers.files.clear();
}

}  // namespace fp
