/*
 * Sends a run's messages and concepts to separate places, chosen once in the constructor from the
 * path. With a file path, open() creates the ResultFile and the later calls forward to it; with
 * "-", result_ stays empty and the same records go to standard output. Whether result_ is set is
 * the only test those calls make, so open() must come first: without it, a run with a file path
 * would mix its concepts into its messages.
 */
#include "run_common/run_output.h"

#include <stdexcept>
#include <utility>

#include "common/standard_output.h"
#include "run_common/terminal.h"

namespace {

// The result format's record of a concept, as ProgramOutput::add writes it.
class RecordFormatter : public quadmine_closed::ConceptFormatter {
 public:
  void format(std::span<const int32_t> users, std::span<const int32_t> tags, std::span<const int32_t> resources,
              std::span<const int32_t> values, uint64_t absent, std::string& out) const override {
    append_record(out, users, tags, resources, values, absent);
  }
};

// Adds no state of its own and has static lifetime, so the pointer handed out by
// concept_formatter() outlives the output.
const RecordFormatter kRecordFormatter;

}  // namespace

void RunOutput::add_formatted(std::string_view bytes) {
  (void)bytes;
  throw std::logic_error("an output without a formatter was handed formatted concepts");
}

bool writes_standard_output(const std::string& path) { return path == kStandardOutputName; }

// messages_ tests the member path_, since the parameter has been moved from; this relies on path_
// being declared before messages_ in the class.
ProgramOutput::ProgramOutput(std::string path, bool english)
    : path_(std::move(path)), messages_(writes_standard_output(path_) ? stderr : stdout), english_(english) {}

void ProgramOutput::write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), messages_); }

void ProgramOutput::flush() { std::fflush(messages_); }

void ProgramOutput::warn(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void ProgramOutput::open() {
  if (messages_ == stdout) result_.emplace(path_, english_);
}

void ProgramOutput::mark_base(std::string_view fingerprint) {
  if (result_) {
    result_->mark_base(fingerprint);
    return;
  }
  write_on_stdout([&](std::string& record) { append_base_mark(record, fingerprint); });
}

void ProgramOutput::add(std::span<const int32_t> users, std::span<const int32_t> tags,
                        std::span<const int32_t> resources, std::span<const int32_t> values, uint64_t absent) {
  if (result_) {
    result_->add(users, tags, resources, values, absent);
    return;
  }
  write_on_stdout([&](std::string& record) { append_record(record, users, tags, resources, values, absent); });
}

const quadmine_closed::ConceptFormatter* ProgramOutput::concept_formatter() { return &kRecordFormatter; }

void ProgramOutput::add_formatted(std::string_view bytes) {
  if (result_) {
    result_->add_formatted(bytes);
    return;
  }
  std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void ProgramOutput::mark_partial(std::string_view reason) {
  // Sets the private flag behind partial(), which would otherwise stay false.
  RunOutput::mark_partial(reason);
  if (result_) {
    result_->mark_partial(reason);
    return;
  }
  write_on_stdout([&](std::string& record) { append_partial_mark(record, reason); });
}

void ProgramOutput::finish() {
  if (result_) {
    result_->finish();
    return;
  }
  // The writes above ignore fwrite's result, so buffered bytes are pushed out before the failure
  // check.
  std::fflush(stdout);
  if (const int cause = standard_output_failure()) throw UserError(standard_output_message(cause));
}

void ProgramOutput::commit() {
  if (result_) {
    result_->commit();
    return;
  }
  std::fflush(stdout);
  if (const int cause = standard_output_failure()) throw UserError(standard_output_message(cause));
}

// Without the leading ::, the name would find this method and recurse endlessly.
void ProgramOutput::wait_for_key() { ::wait_for_key(); }
