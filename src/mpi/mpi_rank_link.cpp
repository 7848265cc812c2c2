#include "mpi/mpi_rank_link.h"

#include "base/exception.h"
#include "search/checkpoint.h"
#include "search/work_queue.h"

namespace vandric {

namespace {

// Tasks and counts travel in the checkpoint's format, checksum included.
std::string encodedTasks(const std::vector<SearchTask>& tasks) {
  SearchCheckpoint c;
  c.pending = tasks;
  for (SearchTask& t : c.pending) {
    t.tables = nullptr;
    t.output = nullptr;
  }
  return encodeCheckpoint(c);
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
  if (!problem.empty()) throw RunException("A message from another rank is " + problem + ".");
  return c;
}

}  // namespace

MpiRankLink::MpiRankLink(int rank, int size) : rank_(rank), size_(size) {}

int MpiRankLink::agree(int status) {
  if (agreed_) {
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
  return decoded(received(status, taskTag)).pending;
}

void MpiRankLink::sendSignal(int to, Tag tag) {
  MPI_Send(nullptr, 0, MPI_BYTE, to, tag, MPI_COMM_WORLD);
}

void MpiRankLink::receiveSignal(const MPI_Status& status) {
  MPI_Recv(nullptr, 0, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD,
           MPI_STATUS_IGNORE);
}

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
  const std::string bytes = encodeCheckpoint(state);
  MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, stateTag, MPI_COMM_WORLD);
  MPI_Recv(nullptr, 0, MPI_BYTE, 0, resumeTag, MPI_COMM_WORLD, MPI_STATUS_IGNORE);
  side.queue.resume();
}

bool MpiRankLink::tradeAsMember(Side& side) {
  WorkQueue& queue = side.queue;
  int waiting = 0;
  MPI_Status status;
  while (MPI_Iprobe(0, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &status), waiting) {
    switch (status.MPI_TAG) {
      case taskTag:
        for (SearchTask& t : receiveTasks(status)) side.supply(std::move(t));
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
        return false;
      default:
        throw RunException("An unknown message came from the leading rank.");
    }
  }
  if (splitAsked_) {
    SearchTask task;
    if (queue.exportTask(task)) {
      sendTasks(0, {task});
      splitAsked_ = false;
    } else if (queue.starving()) {
      queue.cancelExport();
      sendSignal(0, noneTag);
      splitAsked_ = false;
    }
  }
  if (!wanting_ && !splitAsked_ && queue.starving()) {
    sendSignal(0, wantTag);
    wanting_ = true;
  }
  return true;
}

void MpiRankLink::takeTrade(const MPI_Status& status) {
  const int from = status.MPI_SOURCE;
  switch (status.MPI_TAG) {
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
  while (MPI_Iprobe(MPI_ANY_SOURCE, MPI_ANY_TAG, MPI_COMM_WORLD, &waiting, &status), waiting)
    takeTrade(status);
  // The leader searches too, and is asked like any other rank.
  if (asked_ == 0) {
    SearchTask task;
    if (queue.exportTask(task)) {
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
    if (to == 0)
      side.supply(std::move(task));
    else
      sendTasks(to, {task});
  }
  if (hungry_.empty() || asked_ != -1) return true;
  if (static_cast<int>(hungry_.size()) == size_) {
    // No work anywhere and none on its way: the search is over.
    for (int r = 1; r < size_; ++r) sendSignal(r, doneTag);
    return false;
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
    SearchCheckpoint state = decoded(received(status, stateTag));
    pending.insert(pending.end(), state.pending.begin(), state.pending.end());
    counts.add(state.counts);
    ++states;
  }
  pending.insert(pending.end(), pool_.begin(), pool_.end());
  for (int r = 1; r < size_; ++r) sendSignal(r, resumeTag);
  side.queue.resume();
  return true;
}

void MpiRankLink::stopAll() {
  for (int r = 1; r < size_; ++r) sendSignal(r, doneTag);
}

SearchCounts MpiRankLink::gather(const SearchCounts& mine) {
  if (!leads()) {
    SearchCheckpoint c;
    c.counts = mine;
    const std::string bytes = encodeCheckpoint(c);
    MPI_Send(bytes.data(), static_cast<int>(bytes.size()), MPI_BYTE, 0, countsTag, MPI_COMM_WORLD);
    return mine;
  }
  SearchCounts all = mine;
  for (int n = 1; n < size_; ++n) {
    MPI_Status status;
    MPI_Probe(MPI_ANY_SOURCE, countsTag, MPI_COMM_WORLD, &status);
    all.add(decoded(received(status, countsTag)).counts);
  }
  return all;
}

}  // namespace vandric
