#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fp {

// What exists only while a run is at it: the emulator it started (with whatever that started)
// and the temporary files it is writing. Should the tool be stopped from outside (a signal, the
// console closed, the toolkit ending the program), EndLeftovers ends and removes them first.
// One list for the whole process, as a request to stop is.
// Runs `create`, which makes a file and answers its path (empty when it made none), and records
// that file, both while no request to stop can begin; once one has begun, nothing is created and
// the answer is false.
bool CreateLeftoverFile(const std::function<std::string()>& create);
void DropLeftoverFile(const std::string& path);
// `child` is the system's handle on a started program: its process group on POSIX, the job
// object holding it on Windows.
void AddLeftoverChild(std::intptr_t child);
void DropLeftoverChild(std::intptr_t child);
bool IsLeftoverChild(std::intptr_t child);
void EndLeftovers();
// Whether every file EndLeftovers was to remove is gone.
bool LeftoversRemoved();
// EndLeftovers for a request to stop, after which the tool ends as the request asks; meanwhile
// HoldWhileStopping keeps the run's own thread from reporting what the ending did to it (an
// emulator killed, a file gone) as a failure of the run.
void EndLeftoversToStop();
void HoldWhileStopping();

// The temporary file a run writes `target` into before it is put in place, told from others by
// `number`: ".<name>.<number>.part" beside it.
std::string TemporaryPathFor(const std::string& target, unsigned number);
// The second name a temporary file is read by while it is written.
std::string ReadingPathFor(const std::string& temporaryPath);
// Removes from `folder` what a run that was killed outright left there of the files `names`:
// their temporary files and the second names they were read by. Only for a run that holds the
// folder (FolderLock), as no other run can then be writing them.
void RemoveUnfinishedFiles(const std::string& folder, const std::vector<std::string>& names);

// The system's part: ends a started program and everything in its group or job, and waits
// until it has gone.
void EndChild(std::intptr_t child);

}  // namespace fp
