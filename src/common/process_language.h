#ifndef QUADMINE_COMMON_PROCESS_LANGUAGE_H_
#define QUADMINE_COMMON_PROCESS_LANGUAGE_H_

// The language of the messages that the process itself prints, apart from
// what a run says: a standard output that failed (standard_output.h) and a
// failure that nothing caught (interruption.h). quadmine's default run (no
// --closed, none of the new options) keeps the historical French, byte for
// byte; everything else speaks English: the exact mode, --explore, the
// helper programs, the Python package. English is the default; quadmine
// sets the language once its command line tells the mode.

enum class ProcessLanguage { kEnglish, kHistoricalFrench };

// Sets the language of the process's own messages. Safe to call from any
// thread; a signal handler or the terminate handler reads it.
void set_process_language(ProcessLanguage language);

// The language set last; kEnglish when none was.
ProcessLanguage process_language();

#endif  // QUADMINE_COMMON_PROCESS_LANGUAGE_H_
