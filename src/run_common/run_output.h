#ifndef QUADMINE_RUN_COMMON_RUN_OUTPUT_H_
#define QUADMINE_RUN_COMMON_RUN_OUTPUT_H_

// What a run reads and where it writes, for the one driver of both modes
// (quadmine/run.h): the program reads a file and writes standard output and
// the result file (ProgramOutput); the Python package reads records in
// memory and keeps the concepts (python/src/in_process_runs.cpp).

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "closed/closed_miner.h"
#include "common/result_format.h"
#include "run_common/text.h"

// A run's base: an open file, read from where it stands (`name` is how the
// messages call it), or, when `file` is null, `records` in memory, or,
// when both are null, the records that `walk` walks (the exact mode only).
struct RunBase {
  std::FILE* file = nullptr;
  const char* name = nullptr;
  const std::vector<quadmine_closed::Quadruple>* records = nullptr;
  const quadmine_closed::RecordWalk* walk = nullptr;
};

// Where a run's messages (MessageSink) and concepts go, called by the
// driver on the thread that runs it, in this order: open() before the base
// is read; add() for each concept in the result's order; finish() once
// all are in; the closing messages; commit() once the run has succeeded.
// A failed run stops where it fails and calls none of what follows.
class RunOutput : public MessageSink {
 public:
  // Gets ready for the concepts (the program creates its result's
  // temporary file, so that an unwritable destination fails first).
  virtual void open() {}
  // The fingerprint of the base read from a file (common/set_identity.h),
  // after open() and before the first add(): the program's result names
  // its base (the base mark of result_format.h).
  virtual void mark_base(std::string_view fingerprint) { (void)fingerprint; }
  // One concept; `absent` as ConceptSink::take.
  virtual void add(std::span<const int32_t> users, std::span<const int32_t> tags,
                   std::span<const int32_t> resources, std::span<const int32_t> values, uint64_t absent) = 0;
  // The formatter of the bytes that add_formatted() takes, for the exact
  // mode's threads to format the concepts themselves (see
  // quadmine_closed::ConceptSink::formatter); it must stay valid while the
  // output lives. Null (the default): every concept comes through add().
  virtual const quadmine_closed::ConceptFormatter* concept_formatter() { return nullptr; }
  // One concept as concept_formatter() formatted it, in the result's order
  // like add(), and in its place: must do what add() does for it. Called
  // only when concept_formatter() is not null; the default throws
  // std::logic_error.
  virtual void add_formatted(std::string_view bytes);
  // Ends the concepts of a run that a limit stopped with the partial mark
  // for `reason` (see result_format.h), between the last add() and
  // finish(); partial() tells it afterwards.
  virtual void mark_partial(std::string_view reason) {
    (void)reason;
    partial_ = true;
  }
  bool partial() const { return partial_; }
  virtual void finish() {}
  virtual void commit() {}
  // Called often while the run works (at least every few tenths of a second
  // in the default run's phases and as the exact mode hands over concepts);
  // what it throws stops the run and leaves the driver.
  virtual void poll() {}
  // A flag that the host raises, from any thread, as poll() starts to
  // throw, so that the threads of the exact mode's search leave at once
  // rather than at the next concept handed over (with --top, its end); the
  // run may raise it too, at a limit or a failure, so poll() must not read
  // it. Null (the default) for none. One flag a run, false at its start.
  virtual std::atomic<bool>* stop_flag() { return nullptr; }
  // Where a person watches the run's progress (shown only on a terminal),
  // or null for none.
  virtual std::FILE* progress_stream() { return nullptr; }
  // The default run's closing key wait.
  virtual void wait_for_key() {}
  // True when the process goes on after the run: the default run then
  // empties its process-wide store when it ends, and leaves the heap's
  // policy alone (the program keeps freed memory for its next phase).
  virtual bool process_goes_on() const { return false; }

 private:
  bool partial_ = false;
};

// The result name (-o -) that writes the concepts on standard output.
inline constexpr const char* kStandardOutputName = "-";

// Whether `path` names standard output rather than a result file.
bool writes_standard_output(const std::string& path);

// The program's output: messages on standard output, warnings and progress
// on standard error, the concepts into the ResultFile of `path`. When `path`
// is "-", the concepts alone go to standard output, as they are found (a
// failed write there fails the run at finish() or commit(), with the
// standard output's message), and the messages go to standard error.
class ProgramOutput : public RunOutput {
 public:
  // `english`: the result file's failures in the exact mode's words.
  explicit ProgramOutput(std::string path, bool english = false);
  void write(std::string_view text) override;
  void flush() override;
  void warn(std::string_view text) override;
  void open() override;
  void mark_base(std::string_view fingerprint) override;
  void add(std::span<const int32_t> users, std::span<const int32_t> tags, std::span<const int32_t> resources,
           std::span<const int32_t> values, uint64_t absent) override;
  // The result format's record (append_record), as add() writes it.
  const quadmine_closed::ConceptFormatter* concept_formatter() override;
  void add_formatted(std::string_view bytes) override;
  void mark_partial(std::string_view reason) override;
  void finish() override;
  void commit() override;
  std::FILE* progress_stream() override { return stderr; }
  void wait_for_key() override;

 private:
  std::string path_;
  std::FILE* messages_;
  bool english_;
  std::optional<ResultFile> result_;  // none when the concepts go to standard output
  std::string record_;

  // Writes on standard output what `append(record)` puts in the emptied
  // record_; a failed write is reported by commit().
  template <class Append>
  void write_on_stdout(Append&& append) {
    record_.clear();
    append(record_);
    std::fwrite(record_.data(), 1, record_.size(), stdout);
  }
};

#endif  // QUADMINE_RUN_COMMON_RUN_OUTPUT_H_
