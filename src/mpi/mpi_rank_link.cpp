#include "mpi/mpi_rank_link.h"

#include <algorithm>
#include <cstring>

#include "base/exception.h"
#include "checkpoints/checkpoint.h"
#include "classes/class_states.h"
#include "engine/work_queue.h"

namespace vandric {

namespace {

// Tasks and counts travel in the checkpoint's format, checksum included;
// tasks after their streams and their shares of the progress estimate,
// which the checkpoint does not keep.
std::string encodedTasks(const std::vector<SearchTask>& tasks) {
  SearchCheckpoint c;
  c.pending = tasks;
  std::string bytes;
  for (SearchTask& t : c.pending) {
    t.tables = nullptr;
    t.output = nullptr;
    bytes.append(reinterpret_cast<const char*>(&t.stream), sizeof t.stream);
    bytes.append(reinterpret_cast<const char*>(&t.share), sizeof t.share);
  }
  const auto count = static_cast<std::uint32_t>(tasks.size());
  bytes.insert(0, reinterpret_cast<const char*>(&count), sizeof count);
  return bytes + encodeCheckpoint(c);
}

// A chunk of lines goes with its stream and whether credit paid for it
// behind its bytes, so that it is sent without a copy.
struct LinesTrailer {
  // Two 64-bit fields leave no padding, so the struct can be appended and read back as raw bytes.
  std::uint64_t stream;
  std::uint64_t paid;
};

template <typename T>
void sendValues(int to, int tag, const T* values, int count) {
  MPI_Send(values, count * static_cast<int>(sizeof(T)), MPI_BYTE, to, tag, MPI_COMM_WORLD);
}

template <typename T>
std::vector<T> receiveValues(const MPI_Status& status) {
  int size = 0;
  MPI_Get_count(&status, MPI_BYTE, &size);
  std::vector<T> values(static_cast<std::size_t>(size) / sizeof(T));
  MPI_Recv(values.data(), size, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
  if (values.size() * sizeof(T) != static_cast<std::size_t>(size))
    throw RunException("A message from another rank has the wrong size.");
  return values;
}

std::string received(const MPI_Status& status, int tag) {
  int size = 0;
  MPI_Get_count(&status, MPI_BYTE, &size);
  std::string bytes(static_cast<std::size_t>(size), '\0');
  MPI_Recv(bytes.data(), size, MPI_BYTE, status.MPI_SOURCE, tag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  return bytes;
}

SearchCheckpoint decoded(const std::string& bytes) {
  SearchCheckpoint c;
  const std::string problem = decodeCheckpoint(bytes, c);
  // The decoder reports damage as text, with an empty string for success; here it becomes an
  // exception that ends the run.
  if (!problem.empty()) throw RunException("A message from another rank is " + problem + ".");
  return c;
}

}  // namespace

void MpiRankLink::sendCounts(int tag, const SearchCheckpoint& state) const {
  // The bytes, about the tally's size, beside the tally they are made from.
  if (charges_ != nullptr) charges_->require(2 * state.counts.classes.bytes());
  const std::string bytes =
      encodeCheckpoint(state.identity, state.finished, state.counts, state.pending);
  // A message's size is an int, and the counts of a large class run pass
  // 2 GiB: they go in pieces, after their whole size. Messages from one
  // rank with one tag arrive in the order sent.
  const std::uint64_t size = bytes.size();
  sendValues(0, tag, &size, 1);
  for (std::size_t at = 0; at < bytes.size(); at += countsPiece)
    MPI_Send(bytes.data() + at, static_cast<int>(std::min(countsPiece, bytes.size() - at)),
             MPI_BYTE, 0, tag, MPI_COMM_WORLD);
}

std::vector<SearchTask> MpiRankLink::addReceived(const MPI_Status& status, int tag,
                                                 SearchCounts& into) const {
  const std::vector<std::uint64_t> whole = receiveValues<std::uint64_t>(status);
  if (whole.size() != 1) throw RunException("A message from another rank has the wrong size.");
  const std::uint64_t size = whole[0];
  // Beside the tally held: the bytes and their decoding, then the decoding
  // and the merge, made in room of its size.
  if (charges_ != nullptr) charges_->require(into.classes.bytes() + 2 * size);
  SearchCheckpoint c;
  {
    std::string bytes(size, '\0');
    for (std::size_t at = 0; at < bytes.size(); at += countsPiece) {
      const std::size_t piece = std::min(countsPiece, bytes.size() - at);
      MPI_Status got;
      MPI_Recv(bytes.data() + at, static_cast<int>(piece), MPI_BYTE, status.MPI_SOURCE, tag,
               MPI_COMM_WORLD, &got);
      int count = 0;
      MPI_Get_count(&got, MPI_BYTE, &count);
      if (static_cast<std::size_t>(count) != piece)
        throw RunException("A message from another rank has the wrong size.");
    }
    c = decoded(bytes);
  }
  if (charges_ != nullptr)
    charges_->require(into.classes.bytes() + c.counts.classes.bytes() +
                      ClassTally::mergedBytes(into.classes, c.counts.classes));
  into.add(std::move(c.counts));
  return std::move(c.pending);
}

MpiRankLink::MpiRankLink(int rank, int size, int hostRanks)
    : rank_(rank), size_(size), hostRanks_(std::max(hostRanks, 1)) {}

// The first call is collective: each rank must make it, and all take the leader's status as the
// verdict. If the leader brings 3, all return 3; if the leader brings 0 and a member 2, the others
// have already been told to go on, so that member aborts the job.
int MpiRankLink::agree(int status) {
  if (agreed_) {
    // Later calls send nothing, so a failure after the agreement can reach the other ranks only by
    // an abort.
    if (status != 0) MPI_Abort(MPI_COMM_WORLD, status);
    return verdict_;
  }
  int verdict = status;
  MPI_Bcast(&verdict, 1, MPI_INT, 0, MPI_COMM_WORLD);
  agreed_ = true;
  verdict_ = verdict;
  if (status != 0 && verdict == 0) MPI_Abort(MPI_COMM_WORLD, status);
  return verdict_;
}

void MpiRankLink::sendTasks(int to, const std::vector<SearchTask>& tasks) {
  const std::string bytes = encodedTasks(tasks);
  MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, to, taskTag, MPI_COMM_WORLD);
}

std::vector<SearchTask> MpiRankLink::receiveTasks(const MPI_Status& status) {
  const std::string bytes = received(status, taskTag);
  std::uint32_t count = 0;
  if (bytes.size() >= sizeof count) std::memcpy(&count, bytes.data(), sizeof count);
  constexpr std::size_t each = sizeof(std::uint64_t) + sizeof(double);
  const std::size_t streams = sizeof count + count * each;
  if (bytes.size() < streams) throw RunException("A message from another rank is truncated.");
  std::vector<SearchTask> tasks = decoded(bytes.substr(streams)).pending;
  if (tasks.size() != count) throw RunException("A message from another rank is damaged.");
  for (std::size_t i = 0; i < count; ++i) {
    const char* at = bytes.data() + sizeof count + i * each;
    std::memcpy(&tasks[i].stream, at, sizeof(std::uint64_t));
    std::memcpy(&tasks[i].share, at + sizeof(std::uint64_t), sizeof(double));
  }
  return tasks;
}

// False means that the queue has no task to give yet; the caller keeps the request open and tries
// again on a later trade.
bool MpiRankLink::exportTask(Side& side, SearchTask& task) {
  if (!side.queue.exportTask(task)) return false;
  if (side.outbox == nullptr) return true;
  const StreamOutbox::Export e = side.outbox->exportSegment(task.output);
  task.output = nullptr;
  task.stream = e.stream;
  // The cut must reach the merge before the caller sends the task on, or lines of the new stream
  // could come before its place is known. The leader tells its own merge directly.
  if (e.cut) {
    if (side.merge != nullptr) {
      side.merge->cut(0, e.before, e.stream, e.after);
    } else {
      const std::uint64_t cut[3] = {e.before, e.stream, e.after};
      sendValues(0, cutTag, cut, 3);
    }
  }
  return true;
}

void MpiRankLink::sendLines(Side& side) {
  outgoing_.clear();
  side.outbox->pump(outgoing_);
  for (StreamOutbox::Outgoing& o : outgoing_) {
    ++side.traffic;
    if (side.merge != nullptr) {
      if (o.end) {
        side.merge->end(o.stream);
      } else {
        const std::size_t charged = o.bytes.capacity();
        side.merge->lines(0, o.stream, o.paid, std::move(o.bytes));
        side.outbox->handedOver(charged);
      }
      continue;
    }
    if (o.end) {
      sendValues(0, endTag, &o.stream, 1);
      continue;
    }
    const LinesTrailer trailer{o.stream, o.paid ? 1u : 0u};
    Sending& s = sending_.emplace_back(Sending{MPI_REQUEST_NULL, std::move(o.bytes), 0, 0});
    s.size = s.bytes.size();
    s.charged = s.bytes.capacity();
    s.bytes.append(reinterpret_cast<const char*>(&trailer), sizeof trailer);
    MPI_Isend(s.bytes.data(), static_cast<int>(s.bytes.size()), MPI_BYTE, 0, linesTag,
              MPI_COMM_WORLD, &s.request);
  }
  finishSends(side);
}

// Sent chunks give their buffers back to the threads.
void MpiRankLink::finishSends(Side& side) {
  for (auto s = sending_.begin(); s != sending_.end();) {
    int done = 0;
    MPI_Test(&s->request, &done, MPI_STATUS_IGNORE);
    if (!done) {
      ++s;
      continue;
    }
    s->bytes.resize(s->size);
    if (side.outbox != nullptr) side.outbox->sent(s->bytes, s->charged);
    s = sending_.erase(s);
  }
}

// Leader only. Notices for rank 0 go straight to its own outbox; the others become messages.
void MpiRankLink::tellRanks(Side& side) {
  notices_.clear();
  side.merge->notices(notices_);
  for (const StreamMerge::Notice& n : notices_) {
    if (n.rank == 0) {
      if (n.isHead)
        side.outbox->headIs(n.head);
      else
        side.outbox->grant(n.bytes);
    } else if (n.isHead) {
      sendValues(n.rank, headTag, &n.head, 1);
    } else {
      sendValues(n.rank, creditTag, &n.bytes, 1);
    }
  }
}

void MpiRankLink::sendSignal(int to, Tag tag) {
  MPI_Send(nullptr, 0, MPI_BYTE, to, tag, MPI_COMM_WORLD);
}

void MpiRankLink::receiveSignal(const MPI_Status& status) {
  MPI_Recv(nullptr, 0, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
}

// False ends the trade for this rank; true asks for another call.
bool MpiRankLink::trade(Side& side) {
  return leads() ? tradeAsLeader(side) : tradeAsMember(side);
}

void MpiRankLink::pauseForLeader(Side& side) {
  SearchCheckpoint state;
  side.queue.pause();
  state.pending = side.queue.pending();
  state.counts = side.counts();
  for (SearchTask& t : state.pending) {
    t.tables = nullptr;
    t.output = nullptr;
  }
  sendCounts(stateTag, state);
  MPI_Recv(nullptr, 0, MPI_BYTE, 0, resumeTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  side.queue.resume();
}

bool MpiRankLink::tradeAsMember(Side& side) {
  WorkQueue& queue = side.queue;
  int waiting = 0;
  MPI_Status status;
  // The comma operator drops the probe's return code and tests the flag it has just set.
  while (MPI_Iprobe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &status), waiting) {
    switch (status.MPI_TAG) {
      case taskTag:
        for (SearchTask& t : receiveTasks(status)) side.supply(std::move(t));
        // The next want may be sent only after a task has come, so a rank has at most one want
        // open.
        wanting_ = false;
        break;
      case splitTag:
        receiveSignal(status);
        splitAsked_ = true;
        break;
      case pauseTag:
        receiveSignal(status);
        pauseForLeader(side);
        break;
      case doneTag:
        receiveSignal(status);
        // With lines the search is over, but not the sending.
        if (side.outbox == nullptr) return false;
        finishing_ = true;
        splitAsked_ = false;
        break;
      case creditTag:
        side.outbox->grant(receiveValues<std::int64_t>(status).at(0));
        break;
      case headTag:
        side.outbox->headIs(receiveValues<std::uint64_t>(status).at(0));
        break;
      case writtenTag:
        receiveSignal(status);
        return false;
      default:
        throw RunException("An unknown message came from the leading rank.");
    }
  }
  if (side.outbox != nullptr) sendLines(side);
  if (finishing_) return true;
  if (splitAsked_) {
    SearchTask task;
    // The request stays open over several calls until the queue yields a task or runs dry. When it
    // is dry, the export is cancelled first and the leader is told, as it asks nobody else while
    // an answer is due.
    if (exportTask(side, task)) {
      sendTasks(0, {task});
      splitAsked_ = false;
    } else if (queue.starving()) {
      queue.cancelExport();
      sendSignal(0, noneTag);
      splitAsked_ = false;
    }
  }
  // A pending split request is answered before the want goes out, and wanting_ keeps the want from
  // being repeated on each call.
  if (!wanting_ && !splitAsked_ && queue.starving()) {
    sendSignal(0, wantTag);
    wanting_ = true;
  }
  return true;
}

void MpiRankLink::takeTrade(const MPI_Status& status, Side* side) {
  const int from = status.MPI_SOURCE;
  StreamMerge* merge = side != nullptr ? side->merge : nullptr;
  const bool lines =
      status.MPI_TAG == cutTag || status.MPI_TAG == linesTag || status.MPI_TAG == endTag;
  if (lines && merge == nullptr)
    throw RunException("Lines came from rank " + std::to_string(from) + " of a run without them.");
  switch (status.MPI_TAG) {
    case cutTag: {
      const std::vector<std::uint64_t> cut = receiveValues<std::uint64_t>(status);
      if (cut.size() != 3) throw RunException("A message from another rank is damaged.");
      merge->cut(from, cut[0], cut[1], cut[2]);
      return;
    }
    case endTag:
      merge->end(receiveValues<std::uint64_t>(status).at(0));
      ++side->traffic;
      return;
    case linesTag: {
      int size = 0;
      MPI_Get_count(&status, MPI_BYTE, &size);
      if (static_cast<std::size_t>(size) < sizeof(LinesTrailer))
        throw RunException("A message from another rank is truncated.");
      std::string bytes = merge->spare();
      bytes.resize(static_cast<std::size_t>(size));
      MPI_Recv(bytes.data(), size, MPI_BYTE, from, linesTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
      LinesTrailer trailer;
      std::memcpy(&trailer, bytes.data() + size - sizeof trailer, sizeof trailer);
      bytes.resize(static_cast<std::size_t>(size) - sizeof trailer);
      merge->lines(from, trailer.stream, trailer.paid != 0, std::move(bytes));
      ++side->traffic;
      return;
    }
    default:
      break;
  }
  switch (status.MPI_TAG) {
    case progressTag: {
      const std::vector<Progress> figures = receiveValues<Progress>(status);
      if (figures.size() != 1) throw RunException("A message from another rank is damaged.");
      if (progress_.size() < static_cast<std::size_t>(size_))
        progress_.resize(static_cast<std::size_t>(size_));
      progress_[static_cast<std::size_t>(from)] = figures[0];
      break;
    }
    case wantTag:
      receiveSignal(status);
      hungry_.insert(from);
      break;
    case taskTag:
      for (SearchTask& t : receiveTasks(status)) pool_.push_back(std::move(t));
      if (asked_ == from) asked_ = -1;
      break;
    case noneTag:
      receiveSignal(status);
      if (asked_ == from) asked_ = -1;
      break;
    default:
      throw RunException("An unknown message came from rank " + std::to_string(from) + ".");
  }
}

bool MpiRankLink::tradeAsLeader(Side& side) {
  WorkQueue& queue = side.queue;
  int waiting = 0;
  MPI_Status status;
  // A few dozen chunks at a time, so that what comes is written as it
  // comes.
  const std::uint64_t before = side.traffic;
  // Only chunks and stream ends raise traffic, so other messages do not count towards the 32.
  while (side.traffic - before < 32 &&
         (MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &status), waiting))
    takeTrade(status, &side);
  if (side.merge != nullptr) {
    sendLines(side);
    tellRanks(side);
    if (finishing_) {
      // The members keep sending until the merge has everything; only then are they released.
      if (!side.merge->complete()) return true;
      for (int r = 1; r < size_; ++r) sendSignal(r, writtenTag);
      return false;
    }
  }
  // The leader searches too, and is asked like any other rank.
  if (asked_ == 0) {
    SearchTask task;
    if (exportTask(side, task)) {
      pool_.push_back(std::move(task));
      asked_ = -1;
    } else if (queue.starving()) {
      queue.cancelExport();
      asked_ = -1;
    }
  }
  if (queue.starving()) hungry_.insert(0);
  while (!hungry_.empty() && !pool_.empty()) {
    const int to = *hungry_.begin();
    hungry_.erase(hungry_.begin());
    SearchTask task = std::move(pool_.back());
    pool_.pop_back();
    // The merge must know the new holder before the task leaves, since notices for that stream go
    // to the rank that holds it.
    if (side.merge != nullptr) side.merge->heldBy(task.stream, to);
    if (to == 0)
      side.supply(std::move(task));
    else
      sendTasks(to, {task});
  }
  // If anyone is still hungry here, the loop above has emptied the pool. With no request open
  // either, a full hungry set proves that no task is left or travelling.
  if (hungry_.empty() || asked_ != -1) return true;
  if (static_cast<int>(hungry_.size()) == size_) {
    // No work anywhere and none on its way: the search is over, and with
    // lines, once every line has come, the run.
    for (int r = 1; r < size_; ++r) sendSignal(r, doneTag);
    if (side.merge == nullptr) return false;
    finishing_ = true;
    return true;
  }
  // Ask the next busy rank for a task of its own.
  for (int step = 1; step <= size_; ++step) {
    const int r = (lastAsked_ + step) % size_;
    if (hungry_.count(r) != 0) continue;
    asked_ = r;
    lastAsked_ = r;
    if (r != 0) sendSignal(r, splitTag);
    break;
  }
  return true;
}

bool MpiRankLink::collect(Side& side, std::vector<SearchTask>& pending, SearchCounts& counts) {
  for (int r = 1; r < size_; ++r) sendSignal(r, pauseTag);
  side.queue.pause();
  pending = side.queue.pending();
  counts = side.counts();
  // What a member sent before it paused is still part of the trade: a task
  // it gave away is in the pool, not in its state.
  for (int states = 1; states < size_;) {
    MPI_Status status;
    MPI_Probe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
    if (status.MPI_TAG != stateTag) {
      takeTrade(status);
      continue;
    }
    const std::vector<SearchTask> theirs = addReceived(status, stateTag, counts);
    pending.insert(pending.end(), theirs.begin(), theirs.end());
    ++states;
  }
  pending.insert(pending.end(), pool_.begin(), pool_.end());
  for (int r = 1; r < size_; ++r) sendSignal(r, resumeTag);
  side.queue.resume();
  return true;
}

void MpiRankLink::stopAll(Side& side) {
  for (int r = 1; r < size_; ++r) {
    // Members already had the done signal if the leader was finishing, so it is not sent twice.
    // With lines they leave the trade only on the written signal.
    if (!finishing_) sendSignal(r, doneTag);
    if (side.merge != nullptr) sendSignal(r, writtenTag);
  }
}

bool MpiRankLink::leaderWatches(bool watching) {
  int watched = watching ? 1 : 0;
  MPI_Bcast(&watched, 1, MPI_INT, 0, MPI_COMM_WORLD);
  return watched != 0;
}

void MpiRankLink::tellProgress(const ProgressFigures& figures) {
  if (leads()) return;
  const Progress p{figures.nodes, static_cast<double>(figures.atoms), figures.done};
  sendValues(0, progressTag, &p, 1);
}

ProgressFigures MpiRankLink::othersProgress() const {
  ProgressFigures sum;
  double atoms = 0;
  for (const Progress& p : progress_) {
    sum.nodes += p.nodes;
    atoms += p.atoms;
    sum.done += p.done;
  }
  sum.atoms = static_cast<std::uint64_t>(atoms);
  return sum;
}

// The counts are moved, never copied: a tally may be a large part of the
// memory a rank may use.
SearchCounts MpiRankLink::gather(SearchCounts mine) {
  if (!leads()) {
    // Lines still on their way go first (a stopped run's leader drops them).
    for (Sending& s : sending_) MPI_Wait(&s.request, MPI_STATUS_IGNORE);
    sending_.clear();
    SearchCheckpoint c;
    c.counts = std::move(mine);
    sendCounts(countsTag, c);
    return std::move(c.counts);
  }
  // A run stopped before its end may leave messages of the trade on their
  // way, which come before the counts and are dropped.
  for (int n = 1; n < size_;) {
    MPI_Status status;
    MPI_Probe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &status);
    if (status.MPI_TAG != countsTag) {
      received(status, status.MPI_TAG);
      continue;
    }
    addReceived(status, countsTag, mine);
    ++n;
  }
  return mine;
}

}  // namespace vandric
