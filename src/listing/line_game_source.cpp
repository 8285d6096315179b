#include "listing/line_game_source.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/run_error.h"

namespace fp {
namespace {

using Batch = ListingReader::Batch;

// What one batch of lines gave: its games in order, each with the progress steps taken up to
// it, then the steps after the last one and the failure that ended the judging, if any.
struct ParsedBatch {
  explicit ParsedBatch(const GameLookups& lookups) : parser(lookups) {}

  std::unique_ptr<Batch> batch;
  std::size_t firstLine = 0;  // the listing's line number of the batch's first line
  ListingParser parser;       // as the batch's last line left it
  std::vector<GameRecord> games;
  std::vector<std::size_t> stepsBefore;  // of each game
  std::size_t gameCount = 0;             // of `games`, the rest kept for their storage
  std::size_t stepsAfter = 0;
  std::exception_ptr failure;
  bool done = false;

  // Judges the batch's lines of a listing of `count` lines with `parser` as it stands.
  void Parse(std::size_t count) {
    gameCount = 0;
    failure = nullptr;
    std::size_t steps = 0;
    try {
      for (std::size_t i = 0; i < batch->Size() && firstLine + i < count; ++i) {
        ++steps;
        switch (parser.ParseListingLine(batch->Line(i), firstLine + i, count)) {
          case LineOutcome::kGameStart:
            ++steps;
            break;
          case LineOutcome::kGameComplete:
            Keep(steps);
            steps = 0;
            break;
          case LineOutcome::kNothing:
            break;
        }
      }
    } catch (...) {
      failure = std::current_exception();
    }
    stepsAfter = steps;
  }

  void Keep(std::size_t steps) {
    if (gameCount == games.size()) {
      games.push_back(parser.Record());
      stepsBefore.push_back(steps);
    } else {
      games[gameCount] = parser.Record();
      stepsBefore[gameCount] = steps;
    }
    ++gameCount;
  }
};

// Threads that judge batches that begin apart from the ones before them, each with a parser
// started afresh, in the order they are handed in.
class ParsingThreads {
 public:
  ParsingThreads(std::size_t threads, std::size_t count) : count_(count) {
    for (std::size_t i = 0; i < threads; ++i) threads_.emplace_back([this] { Work(); });
  }
  ~ParsingThreads() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
  }
  ParsingThreads(const ParsingThreads&) = delete;
  ParsingThreads& operator=(const ParsingThreads&) = delete;

  void Hand(ParsedBatch& parsed) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      parsed.done = false;
      waiting_.push_back(&parsed);
    }
    changed_.notify_all();
  }
  void Await(const ParsedBatch& parsed) {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&parsed] { return parsed.done; });
  }

 private:
  void Work() {
    for (;;) {
      ParsedBatch* parsed = nullptr;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
        if (stopping_) return;
        parsed = waiting_.front();
        waiting_.pop_front();
      }
      parsed->parser.Restart();
      parsed->Parse(count_);
      {
        std::lock_guard<std::mutex> lock(mutex_);
        parsed->done = true;
      }
      done_.notify_all();
    }
  }

  std::size_t count_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::condition_variable done_;
  std::deque<ParsedBatch*> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The threads that judge lines beside the one that files the games.
std::size_t ParsingThreadCount() {
  const std::size_t cores = std::thread::hardware_concurrency();
  return std::clamp<std::size_t>(cores > 2 ? cores - 2 : 1, 1, 3);
}

}  // namespace

LineGameSource::LineGameSource(const std::string& listingPath, const std::string& detailsPath,
                               const Collation& collation, std::pmr::memory_resource* memory)
    : reader_(AboutFile(
          listingPath, FileRole::kListing,
          [&] { return ListingReader(listingPath, memory, &ListingParser::IsGameStart); })),
      counting_(std::async(std::launch::async, [this] { return reader_.Count(); })),
      details_(AboutFile(detailsPath, FileRole::kDetails,
                         [&] { return DetailsIndex::Build(detailsPath, collation, memory); })),
      count_(counting_.get()) {
  reader_.Start();
}

// The batches are judged on other threads, several at once, and their games filed here in the
// listing's order with the progress steps between them; a batch that does not begin apart from
// the one before it is judged here, by that one's parser, once it is filed.
void LineGameSource::ReadGames(const GameLookups& lookups, GameSink& sink, ReadProgress& progress) {
  GameLookups withDetails = lookups;
  withDetails.details = &details_;
  const std::size_t threads = ParsingThreadCount();
  std::vector<std::unique_ptr<ParsedBatch>> slots;
  for (std::size_t i = 0; i < 2 * threads + 1; ++i) {
    slots.push_back(std::make_unique<ParsedBatch>(withDetails));
  }
  std::deque<ParsedBatch*> free;
  for (auto& slot : slots) free.push_back(slot.get());
  std::deque<ParsedBatch*> inOrder;
  ParsingThreads parsing(threads, count_);
  std::size_t nextLine = 0;
  bool taken = count_ == 0;  // every batch wanted is taken
  ParsedBatch* previous = nullptr;
  for (;;) {
    while (!taken && !free.empty()) {
      ParsedBatch* parsed = free.front();
      free.pop_front();
      parsed->batch = reader_.TakeBatch();
      parsed->firstLine = nextLine;
      nextLine += parsed->batch->Size();
      taken = parsed->batch->Last() || nextLine >= count_;
      if (parsed->batch->BeginsApart()) parsing.Hand(*parsed);
      inOrder.push_back(parsed);
    }
    if (inOrder.empty()) return;
    ParsedBatch* parsed = inOrder.front();
    inOrder.pop_front();
    if (parsed->batch->BeginsApart()) {
      parsing.Await(*parsed);
    } else {
      parsed->parser = previous->parser;
      parsed->Parse(count_);
    }
    for (std::size_t i = 0; i < parsed->gameCount; ++i) {
      progress.Steps(parsed->stepsBefore[i]);
      sink.Game(parsed->games[i]);
    }
    progress.Steps(parsed->stepsAfter);
    if (parsed->failure) std::rethrow_exception(parsed->failure);
    if (parsed->batch->Failure()) std::rethrow_exception(parsed->batch->Failure());
    reader_.GiveBack(std::move(parsed->batch));
    if (previous) free.push_back(previous);
    previous = parsed;
  }
}

}  // namespace fp
