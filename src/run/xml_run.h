#pragma once

#include <future>
#include <memory>
#include <string>

#include "gamelists/gamelists.h"
#include "listing/lookups.h"
#include "platform/collation.h"
#include "run/build_run.h"

namespace fp {

// Steps 10-14 of a run, as far as they decide which listing the run reads: true when the game
// listing is the XML one. An emulator that refuses "-listinfo" is asked for "-listxml"; when that
// fails too, the refusal of "-listinfo" ends the run. With no emulator chosen, "ListXml.tmp" is
// read when it is there and "ListInfo.tmp" is not.
bool CaptureGameListing(const RunState& state, RunView& view);

// The category file as loaded on another thread: no index when the file is not there.
using CategoryLoad = std::future<std::shared_ptr<const CategoryIndex>>;
CategoryLoad LoadCategoriesAhead(const std::string& path);
// Takes the loaded index into the run state at its step (an absent file keeps the one before),
// raising the load's failure there.
void TakeCategories(RunState& state, CategoryLoad& load);

// The rest of a run over the XML listing: no details listing, the ROM folders that the emulator's
// "-showconfig" names, ".zip" and ".7z" archives and set folders counted.
RunOutcome BuildFromXmlListing(RunState& state, RunView& view, const Favourites& favourites,
                               bool filter, const Collation& collation, CategoryLoad& categoryLoad,
                               RunSummary* summary);

// The last steps of every run: sort, save, release the ROM folders, "Done!".
void SortSaveAndFinish(Gamelists& gamelists, RunState& state, RunView& view, RunSummary* summary);

}  // namespace fp
