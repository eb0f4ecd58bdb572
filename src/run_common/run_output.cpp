#include "run_common/run_output.h"

#include "run_common/terminal.h"

void ProgramOutput::write(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void ProgramOutput::flush() { std::fflush(stdout); }

void ProgramOutput::warn(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void ProgramOutput::open() { result_.emplace(path_); }

void ProgramOutput::add(std::span<const int32_t> users, std::span<const int32_t> tags,
                        std::span<const int32_t> resources, std::span<const int32_t> values, uint64_t absent) {
  result_->add(users, tags, resources, values, absent);
}

void ProgramOutput::mark_partial(std::string_view reason) {
  RunOutput::mark_partial(reason);
  result_->mark_partial(reason);
}

void ProgramOutput::finish() { result_->finish(); }

void ProgramOutput::commit() { result_->commit(); }

void ProgramOutput::wait_for_key() { ::wait_for_key(); }
