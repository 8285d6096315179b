#pragma once

// The emulator's room as the run meets it: the executable's kind, the captures of its outputs and
// its ROM folders.
#include "emulator/emulator_capture.h"
#include "emulator/emulator_kind.h"
#include "emulator/emulator_rompaths.h"
