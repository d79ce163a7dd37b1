// Fakes for the Library's tests: a scripted job body, a URL fetcher serving canned bodies, a
// clock the test moves by hand, and a listener that records every event with the job as it was
// at that moment.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "db_test_support.h"
#include "library/library.h"
#include "util/thread_name.h"

namespace corvanel::testing {

// How long a test waits for a worker before it reports a hang instead of blocking ctest.
inline constexpr std::chrono::seconds WORKER_DEADLINE{30};

// Polls until done() holds or the deadline passes; false on the deadline.
inline bool eventually(const std::function<bool()>& done) {
  auto deadline = std::chrono::steady_clock::now() + WORKER_DEADLINE;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Opened by the test to let a held task go on.
class Gate {
 public:
  void open() { open_.store(true); }
  bool is_open() const { return open_.load(); }

 private:
  std::atomic<bool> open_{false};
};

// What a ScriptedTask saw while it ran, readable once its job has ended.
struct TaskTrace {
  std::mutex mutex;
  std::optional<std::string> thread_name;
  bool finished = false;
};

struct TaskScript {
  std::vector<std::pair<double, std::string>> reports;  // sent before the result
  Result<std::string> result = std::string("web");
  // Hold before reporting until the gate opens or the cancel flag is set.
  std::shared_ptr<Gate> gate;
  bool throws = false;
  std::shared_ptr<TaskTrace> trace = std::make_shared<TaskTrace>();
};

class ScriptedTask : public ImportTask {
 public:
  explicit ScriptedTask(TaskScript script) : script_(std::move(script)) {}
  Result<std::string> run(Library&, const ProgressCallback& progress,
                          const std::atomic<bool>& cancel) override {
    {
      std::lock_guard lock(script_.trace->mutex);
      script_.trace->thread_name = current_thread_name();
    }
    if (script_.gate) {
      eventually([&] { return script_.gate->is_open() || cancel.load(); });
    }
    for (const auto& [fraction, message] : script_.reports) progress(fraction, message);
    std::lock_guard lock(script_.trace->mutex);
    script_.trace->finished = true;
    if (script_.throws) throw std::runtime_error("boom");
    return script_.result;
  }

 private:
  TaskScript script_;
};

inline std::unique_ptr<ImportTask> scripted(TaskScript script) {
  return std::make_unique<ScriptedTask>(std::move(script));
}

// Serves bodies by URL. A held URL answers only once the caller's cancel flag is set.
class FakeFetcher : public UrlFetcher {
 public:
  void serve(const std::string& url, std::string body, std::optional<std::uint64_t> total = {}) {
    std::lock_guard lock(mutex_);
    answers_[url] = Answer{std::move(body), total};
  }
  void fail(const std::string& url, CoreError error) {
    std::lock_guard lock(mutex_);
    answers_[url] = Answer{std::unexpected(std::move(error)), {}};
  }
  void hold(const std::string& url) {
    std::lock_guard lock(mutex_);
    held_.push_back(url);
  }
  std::vector<std::string> requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }
  // Held downloads that stopped because their cancel flag was set.
  int cancelled() const { return cancelled_.load(); }

  Result<std::string> get(const std::string& url, const DownloadProgressCallback& progress,
                          const std::atomic<bool>& cancel) override {
    std::optional<Answer> answer;
    bool held = false;
    {
      std::lock_guard lock(mutex_);
      requested_.push_back(url);
      held = std::ranges::find(held_, url) != held_.end();
      if (auto it = answers_.find(url); it != answers_.end()) answer = it->second;
    }
    if (held) {
      if (!eventually([&] { return cancel.load(); })) {
        return corvanel::fail(CoreError::message("held"));
      }
      cancelled_.fetch_add(1);
      return corvanel::fail(CoreError::cancelled());
    }
    if (!answer) {
      return corvanel::fail(CoreError::message("The server answered HTTP 404 for " + url));
    }
    if (answer->body) progress(answer->body->size(), answer->total);
    return answer->body;
  }
  bool head_ok(const std::string&) override { return false; }

 private:
  struct Answer {
    Result<std::string> body;
    std::optional<std::uint64_t> total;
  };
  std::mutex mutex_;
  std::map<std::string, Answer> answers_;
  std::vector<std::string> held_;
  std::vector<std::string> requested_;
  std::atomic<int> cancelled_{0};
};

// A monotonic clock that moves only when the test says so.
class ManualClock {
 public:
  MonotonicClock clock() {
    return [state = state_] { return MonotonicInstant{} + std::chrono::hours(1) + state->load(); };
  }
  void advance(std::chrono::milliseconds step) { state_->store(state_->load() + step); }

 private:
  std::shared_ptr<std::atomic<std::chrono::milliseconds>> state_ =
      std::make_shared<std::atomic<std::chrono::milliseconds>>(std::chrono::milliseconds(0));
};

// One event and, for JobChanged, the job as job_snapshots showed it inside the callback
// (nothing once the job has left the list).
struct RecordedEvent {
  LibraryEvent event;
  std::optional<ImportJobSnapshot> job;

  bool is_job(std::uint64_t id) const {
    auto* changed = std::get_if<LibraryEvent::JobChanged>(&event.value);
    return changed && changed->job_id == id;
  }
  bool is_version(const std::string& id) const {
    auto* changed = std::get_if<LibraryEvent::VersionChanged>(&event.value);
    return changed && changed->version_id == id;
  }
};

class RecordingListener {
 public:
  // Reads the snapshots from inside every callback, as the windows do.
  void attach(Library& library) {
    library.set_listener([this, &library](const LibraryEvent& event) {
      RecordedEvent recorded{event, std::nullopt};
      if (auto* changed = std::get_if<LibraryEvent::JobChanged>(&event.value)) {
        for (auto& job : library.job_snapshots()) {
          if (job.id == changed->job_id) recorded.job = job;
        }
      }
      std::lock_guard lock(mutex_);
      events_.push_back(std::move(recorded));
    });
  }
  std::vector<RecordedEvent> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<RecordedEvent> events_of_job(std::uint64_t id) {
    auto all = events();
    std::erase_if(all, [&](const auto& e) { return !e.is_job(id); });
    return all;
  }
  bool wait_for_version(const std::string& id) {
    return eventually([&] {
      return std::ranges::any_of(events(), [&](const auto& e) { return e.is_version(id); });
    });
  }

 private:
  std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

// A Library on a fresh store with the fakes above. Tear-down waits until every worker has let
// go of the Library, so no thread outlives the folder it works in.
class LibraryTest : public StoreTest {
 protected:
  void SetUp() override {
    StoreTest::SetUp();
    library_ = Library::create(DataFolder{root_.path()}, store_, fetcher_, clock_.clock());
    listener_.attach(*library_);
  }
  void TearDown() override { EXPECT_TRUE(workers_done()) << "a job thread still runs"; }

  bool workers_done() {
    return eventually([&] { return library_.use_count() == 1; });
  }
  std::optional<ImportJobSnapshot> job(std::uint64_t id) {
    for (auto& snapshot : library_->job_snapshots()) {
      if (snapshot.id == id) return snapshot;
    }
    return std::nullopt;
  }
  // The job once it has left Running (or as it is at the deadline).
  std::optional<ImportJobSnapshot> wait_until_ended(std::uint64_t id) {
    EXPECT_TRUE(eventually([&] {
      auto found = job(id);
      return found && found->state != ImportJobState::Running;
    }));
    return job(id);
  }
  // Starts a job and waits until its worker has let go.
  std::uint64_t run_job(TaskScript script, std::optional<CatalogEntry> entry = {}) {
    auto id = library_->start_job("Job", std::move(entry), scripted(std::move(script)));
    EXPECT_TRUE(workers_done());
    return id;
  }
  void install(const VersionRecord& record) {
    auto done = store_->write([&](Connection& c) { return upsert_version(c, record); });
    ASSERT_TRUE(done) << done.error().format_message();
  }

  std::shared_ptr<FakeFetcher> fetcher_ = std::make_shared<FakeFetcher>();
  ManualClock clock_;
  RecordingListener listener_;
  SharedLibrary library_;
};

inline CatalogEntry catalog_entry(std::string id, std::string abbrev = "WEB",
                                  std::string title = "World English Bible") {
  CatalogEntry entry;
  entry.url = "https://ebible.example/epub/" + id + ".epub";
  entry.id = std::move(id);
  entry.abbrev = std::move(abbrev);
  entry.title = std::move(title);
  entry.source = "ebible";
  entry.versificationScheme = "kjv";
  return entry;
}

inline VersionRecord version_record(std::string id, std::optional<std::string> epub_path = {}) {
  VersionRecord record;
  record.title = "Title of " + id;
  record.abbrev = "ABB";
  record.source = "epub";
  record.id = std::move(id);
  record.epubPath = std::move(epub_path);
  return record;
}

}  // namespace corvanel::testing
