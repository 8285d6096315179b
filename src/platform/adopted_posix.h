#pragma once

#include <sys/types.h>

#include <mutex>

namespace fp {

// Held while a child is started and recorded, and while one is collected, so that the search for
// adopted processes never takes a child of ours not yet recorded, or being collected.
std::mutex& ChildrenMutex();

// A process whose parent ended comes to the tool rather than to the system's first process, so
// that what an emulator started, detached from its group or session or not, can still be ended.
void BecomeSubreaper();

// Ends and collects the processes the tool has adopted that are in no group of a running capture
// (nor in its own, as a program the toolkit started would be), once the emulator that led
// `group` has been collected; called with ChildrenMutex held.
void EndAdopted(pid_t group);

}  // namespace fp
