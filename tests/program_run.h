#ifndef QUADMINE_TESTS_PROGRAM_RUN_H_
#define QUADMINE_TESTS_PROGRAM_RUN_H_

// The tests' one way to start a built program and learn how it ended:
// start_program() for a test that deals with the running process (pipes, a
// terminal, signals, limits), run_command() and run_miner() for one that
// runs it through bash as a user would and reads what it left.

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "temp_dir.h"

extern char** environ;

// Whether this build runs under AddressSanitizer or ThreadSanitizer, whose
// own reservations fail an address-space limit at once and bury a process's
// peak memory under theirs: tests of either skip themselves there.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

// How a process ended.
struct Ending {
  int status = -1;  // exit status, or 128 + N after signal N; -1 while it has not ended
  int signal = 0;   // N when signal N ended it, otherwise 0
};

// "exit 1", "signal 2 (Interrupt)" or "not ended", for failure messages.
inline std::ostream& operator<<(std::ostream& out, const Ending& end) {
  if (end.signal != 0) return out << "signal " << end.signal << " (" << strsignal(end.signal) << ")";
  if (end.status < 0) return out << "not ended";
  return out << "exit " << end.status;
}

// The ending that the wait status `raw` (of waitpid or wait4) tells;
// not ended for a status that tells neither an exit nor a signal.
inline Ending ending_of(int raw) {
  if (WIFEXITED(raw)) return {WEXITSTATUS(raw), 0};
  if (WIFSIGNALED(raw)) return {128 + WTERMSIG(raw), WTERMSIG(raw)};
  return {};
}

// Waits for the child process `pid` to end and reaps it; `usage`, when
// given, receives its resource use (that of wait4). Not ended when `pid` is
// no child of this process left to wait for.
inline Ending wait_for_end(pid_t pid, rusage* usage = nullptr) {
  int raw = 0;
  pid_t done;
  while ((done = wait4(pid, &raw, 0, usage)) < 0 && errno == EINTR) {
  }
  return done == pid ? ending_of(raw) : Ending{};
}

// Where a started program's standard input, output or error goes.
struct Stream {
  enum class Kind { inherited, descriptor, file, pipe, same_as_output };
  Kind kind = Kind::inherited;
  int fd = -1;
  std::string path;

  // The test's own stream or, on a terminal, the terminal.
  static Stream inherited() { return {}; }
  // A copy of the test's descriptor `fd`; the test keeps `fd` and closes it.
  static Stream descriptor(int fd) { return {Kind::descriptor, fd, ""}; }
  // The file `path`, which the test opens before the start (relative to its
  // own working directory, not the program's): read for standard input,
  // otherwise created (mode 0644) or emptied and written.
  static Stream file(std::string path) { return {Kind::file, -1, std::move(path)}; }
  static Stream null() { return file("/dev/null"); }
  // A pipe whose other end the test holds (StartedProgram's input(),
  // output(), errors()).
  static Stream pipe() { return {Kind::pipe, -1, ""}; }
  // Standard error only: the same as standard output (2>&1).
  static Stream same_as_output() { return {Kind::same_as_output, -1, ""}; }
};

// What start_program starts, and how: the program and its arguments, the
// rest as the test sets it.
struct ProgramLaunch {
  explicit ProgramLaunch(std::string program, const std::vector<std::string>& arguments = {})
      : argv{std::move(program)} {
    argv.insert(argv.end(), arguments.begin(), arguments.end());
  }

  std::vector<std::string> argv;         // the program's path (never looked up in PATH), then its arguments
  std::string directory;                 // where it runs; empty: the test's working directory
  std::vector<std::string> environment;  // "NAME=value" entries added to the test's environment, or replacing its own
  Stream in, out, err;
  // On a new pseudo-terminal, as the leader of a new session whose
  // controlling terminal it is; the streams left inherited are the terminal.
  bool terminal = false;
  // Run in the child just before exec, for signal dispositions and limits.
  // The test may have other threads, so only async-signal-safe calls and no
  // allocation; false, with errno set, stops the start.
  std::function<bool()> prepare;
};

// A program that start_program started. Its destructor ends it (SIGKILL)
// and reaps it when it is still running, and closes the test's ends of its
// pipes and terminal.
class StartedProgram {
 public:
  StartedProgram() = default;
  StartedProgram(StartedProgram&& other) noexcept { swap(other); }
  StartedProgram& operator=(StartedProgram other) noexcept {
    swap(other);
    return *this;
  }
  ~StartedProgram() {
    for (int* end : {&input_, &output_, &errors_, &terminal_}) close_end(*end);
    if (pid_ > 0 && ending_.status < 0) {
      ::kill(pid_, SIGKILL);
      wait_for_end(pid_);
    }
  }

  pid_t pid() const { return pid_; }
  // The test's ends of the program's pipes (-1 where none, or once closed).
  int input() const { return input_; }
  int output() const { return output_; }
  int errors() const { return errors_; }
  // The test's side of the program's terminal (-1 where none, or once closed).
  int terminal() const { return terminal_; }
  void close_input() { close_end(input_); }
  void close_output() { close_end(output_); }
  void close_errors() { close_end(errors_); }
  void close_terminal() { close_end(terminal_); }

  // Sends it signal `n`; nothing once it has been reaped.
  void kill(int n) const {
    if (pid_ > 0 && ending_.status < 0) ::kill(pid_, n);
  }

  // Waits for it to end; `usage`, when given, receives its resource use if
  // this call is the one that reaps it. Once reaped, the same ending again.
  Ending wait(rusage* usage = nullptr) {
    if (pid_ > 0 && ending_.status < 0) ending_ = wait_for_end(pid_, usage);
    return ending_;
  }

  // Its ending when it has ended (reaping it), without waiting; not ended
  // while it runs.
  Ending poll() {
    int raw = 0;
    if (pid_ > 0 && ending_.status < 0 && waitpid(pid_, &raw, WNOHANG) == pid_) ending_ = ending_of(raw);
    return ending_;
  }

  // Waits at most `patience` for it to end; not ended when it still runs
  // then (it is left running).
  Ending wait_for(std::chrono::milliseconds patience) {
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (poll().status < 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ending_;
  }

 private:
  friend StartedProgram start_program(const ProgramLaunch& launch);

  static void close_end(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
  }
  void swap(StartedProgram& other) noexcept {
    std::swap(pid_, other.pid_);
    std::swap(ending_, other.ending_);
    std::swap(input_, other.input_);
    std::swap(output_, other.output_);
    std::swap(errors_, other.errors_);
    std::swap(terminal_, other.terminal_);
  }

  pid_t pid_ = -1;
  Ending ending_;
  int input_ = -1;
  int output_ = -1;
  int errors_ = -1;
  int terminal_ = -1;
};

namespace program_run_detail {

// The steps of a start that can fail in the child, as it reports them.
enum ChildStep : int { kTerminal, kStreams, kDirectory, kPrepare, kExec };

inline const char* step_name(int step) {
  switch (step) {
    case kTerminal: return "cannot take the terminal";
    case kStreams: return "cannot set its standard streams";
    case kDirectory: return "cannot enter its directory";
    case kPrepare: return "its preparation failed";
    default: return "cannot execute it";
  }
}

// Reports `step` and errno through `report`, then ends the child.
[[noreturn]] inline void fail_in_child(int report, int step) {
  const int message[2] = {step, errno};
  if (write(report, message, sizeof message) < 0) _exit(127);
  _exit(127);
}

// The descriptors that the test opened for the child, closed on the test's
// side once the child has them (or the start failed).
struct ChildEnds {
  std::vector<int> fds;
  ChildEnds() = default;
  ChildEnds(const ChildEnds&) = delete;
  ChildEnds& operator=(const ChildEnds&) = delete;
  ~ChildEnds() {
    for (int fd : fds) close(fd);
  }
  int keep(int fd) {
    fds.push_back(fd);
    return fd;
  }
};

// Fails the start in the test, naming `what` and errno's cause.
[[noreturn]] inline void fail_in_test(const std::string& what) {
  throw std::runtime_error("start_program: " + what + ": " + std::strerror(errno));
}

// The child's environment: the test's own, with the variables of
// `launch.environment` ("NAME=value") set or replaced; null-terminated. Its
// entries point into `environ` and `launch`.
inline std::vector<char*> environment_of(const ProgramLaunch& launch) {
  std::vector<char*> envp;
  // Whether `added` ("NAME=value") sets the variable of `entry`.
  const auto same_name = [](std::string_view added, std::string_view entry) {
    const std::size_t equals = entry.find('=');
    return equals != std::string_view::npos && added.substr(0, equals + 1) == entry.substr(0, equals + 1);
  };
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool replaced = false;
    for (const std::string& added : launch.environment) replaced = replaced || same_name(added, *entry);
    if (!replaced) envp.push_back(*entry);
  }
  for (const std::string& added : launch.environment) envp.push_back(const_cast<char*>(added.c_str()));
  envp.push_back(nullptr);
  return envp;
}

// Opens what `launch`'s streams need: source[n] becomes what the child's
// descriptor n is made from (the terminal for an inherited stream, when
// there is one), the test's end of pipe n goes to *test_end[n], and what
// only the child keeps to `child_ends`. Throws as start_program does.
inline void open_streams(const ProgramLaunch& launch, int terminal, int* const test_end[3],
                         ChildEnds& child_ends, int source[3]) {
  const Stream* const streams[3] = {&launch.in, &launch.out, &launch.err};
  for (int n = 0; n < 3; ++n) {
    const Stream& stream = *streams[n];
    switch (stream.kind) {
      case Stream::Kind::inherited:
        source[n] = terminal;
        break;
      case Stream::Kind::descriptor:
        source[n] = stream.fd;
        break;
      case Stream::Kind::file:
        source[n] = n == 0 ? open(stream.path.c_str(), O_RDONLY | O_CLOEXEC)
                           : open(stream.path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (source[n] < 0) fail_in_test("cannot open " + stream.path);
        child_ends.keep(source[n]);
        break;
      case Stream::Kind::pipe: {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) fail_in_test("no pipe");
        source[n] = child_ends.keep(n == 0 ? ends[0] : ends[1]);
        *test_end[n] = n == 0 ? ends[1] : ends[0];
        break;
      }
      case Stream::Kind::same_as_output:
        source[n] = source[1] >= 0 ? source[1] : 1;
        break;
    }
  }
}

// The child's side, between fork and exec: its terminal, its streams from
// `source`, its directory, `prepare`, then the exec. Allocates nothing; a
// step that fails is written to `report` and the child exits.
[[noreturn]] inline void run_child(const ProgramLaunch& launch, int terminal, int source[3], int report,
                                   const std::vector<char*>& argv, const std::vector<char*>& envp) {
  if (launch.terminal && (setsid() < 0 || ioctl(terminal, TIOCSCTTY, 0) != 0)) fail_in_child(report, kTerminal);
  // A source among 0..2 moves out of the way first, so that no dup2 below
  // overwrites a source still to be copied.
  for (int n = 0; n < 3; ++n) {
    if (source[n] >= 0 && source[n] < 3 && source[n] != n && (source[n] = fcntl(source[n], F_DUPFD_CLOEXEC, 3)) < 0) {
      fail_in_child(report, kStreams);
    }
  }
  for (int n = 0; n < 3; ++n) {
    if (source[n] >= 0 && (source[n] == n ? fcntl(n, F_SETFD, 0) : dup2(source[n], n)) < 0) {
      fail_in_child(report, kStreams);
    }
  }
  if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0) fail_in_child(report, kDirectory);
  if (launch.prepare && !launch.prepare()) fail_in_child(report, kPrepare);
  execve(argv[0], argv.data(), envp.data());
  fail_in_child(report, kExec);
}

}  // namespace program_run_detail

// Starts the program that `launch` describes and returns once it runs (its
// exec done). Throws std::runtime_error, naming the step and its cause, when
// it cannot start: a file, pipe or terminal the test cannot open, or in the
// child its terminal, streams, directory, `prepare` or the exec itself (the
// child then reaped). std::invalid_argument for a launch without a program,
// or same_as_output() other than for standard error.
inline StartedProgram start_program(const ProgramLaunch& launch) {
  using namespace program_run_detail;
  if (launch.argv.empty()) throw std::invalid_argument("start_program: no program");
  if (launch.in.kind == Stream::Kind::same_as_output || launch.out.kind == Stream::Kind::same_as_output) {
    throw std::invalid_argument("start_program: only standard error can go where standard output goes");
  }
  // All the child needs is made here: between fork and exec it may not
  // allocate, since another thread of the test may hold the allocator.
  std::vector<char*> argv;
  for (const std::string& arg : launch.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp = environment_of(launch);

  StartedProgram started;
  ChildEnds child_ends;
  int terminal = -1;
  if (launch.terminal) {
    started.terminal_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    char name[128];
    if (started.terminal_ < 0 || grantpt(started.terminal_) != 0 || unlockpt(started.terminal_) != 0 ||
        ptsname_r(started.terminal_, name, sizeof name) != 0) {
      fail_in_test("no pseudo-terminal");
    }
    terminal = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (terminal < 0) fail_in_test(std::string("cannot open ") + name);
    child_ends.keep(terminal);
  }
  // What becomes the child's descriptors 0, 1 and 2; -1 leaves one as it is.
  int source[3] = {-1, -1, -1};
  int* const test_end[3] = {&started.input_, &started.output_, &started.errors_};
  open_streams(launch, terminal, test_end, child_ends, source);
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) fail_in_test("no pipe");
  const pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    fail_in_test("cannot fork");
  }
  if (pid == 0) run_child(launch, terminal, source, report[1], argv, envp);
  started.pid_ = pid;
  close(report[1]);
  int message[2];
  ssize_t got;
  while ((got = read(report[0], message, sizeof message)) < 0 && errno == EINTR) {
  }
  close(report[0]);
  if (got > 0) {
    started.wait();
    const std::string cause = got == sizeof message
                                  ? step_name(message[0]) + std::string(": ") + std::strerror(message[1])
                                  : std::string("failed to start");
    throw std::runtime_error("start_program: " + launch.argv[0] + ": " + cause);
  }
  return started;
}

// How a program run ended and what it left.
struct ProgramRun {
  int status = -1;     // exit status; 128 + N for a program or shell ended by signal N
  std::string out;     // standard output (standard error too, where the command merged them)
  std::string err;     // standard error
  std::string result;  // quadri_concepts.txt of the directory after a miner's run, "<absent>" when none
};

// `s` as one bash word.
inline std::string shell_quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs the bash command line `command` from `directory`. Its standard
// output and error are piped by the calling shell to files of a directory
// of its own, so that limits, identities and permissions given to the
// program never stop its messages from being captured, and `directory`
// gains no file. Standard input is the test's, unless `command` redirects
// it. The status is that of `command`.
inline ProgramRun run_command(const std::string& directory, const std::string& command) {
  const TempDir capture;
  const std::string script = "set -o pipefail; cd " + shell_quoted(directory) + " && { { " + command +
                             "\n} 2>&1 1>&3 | cat > " + shell_quoted(capture / "err") + " ; } 3>&1 | cat > " +
                             shell_quoted(capture / "out");
  ProgramRun run;
  run.status = start_program(ProgramLaunch("/bin/bash", {"-c", script})).wait().status;
  run.out = read_file(capture / "out");
  run.err = read_file(capture / "err");
  return run;
}

#ifdef QUADMINE_BINARY
// Runs the miner `binary` (quadmine, or the reference build) with `args`
// from `directory`, under LC_ALL=`locale`, with standard input from
// /dev/null and standard error merged into `out`, started by `launcher`: a
// shell fragment that ends by exec'ing the program, e.g. "ulimit -f 1; exec "
// or "exec setpriv ... ". Reads the result file it left.
inline ProgramRun run_miner(const std::string& directory, const std::string& args,
                            const std::string& launcher = "exec ", const std::string& binary = QUADMINE_BINARY,
                            const std::string& locale = "C") {
  ProgramRun run = run_command(directory, "export LC_ALL=" + locale + " && ( " + launcher +
                                              shell_quoted(binary) + " " + args + " ) < /dev/null 2>&1");
  const std::string result = directory + "/quadri_concepts.txt";
  struct stat info;
  run.result = stat(result.c_str(), &info) == 0 && S_ISREG(info.st_mode) ? read_file(result) : "<absent>";
  return run;
}
#endif

// The records of a result text, each with the newline that opens it, in
// the order written (its base marks left out); none for a text without a
// newline.
inline std::vector<std::string> result_records(const std::string& result) {
  std::vector<std::string> records;
  for (std::size_t at = result.find('\n'); at != std::string::npos;) {
    const std::size_t next = result.find('\n', at + 1);
    std::string record = result.substr(at, next == std::string::npos ? std::string::npos : next - at);
    if (record.rfind("\n# base: ", 0) != 0) records.push_back(std::move(record));
    at = next;
  }
  return records;
}

// A result text without its base marks (common/result_format.h): the
// records, and the partial mark, as written.
inline std::string without_base_marks(const std::string& result) {
  std::string kept;
  std::size_t at = 0;
  for (std::size_t mark = result.find("\n# base: "); mark != std::string::npos;
       mark = result.find("\n# base: ", at)) {
    kept.append(result, at, mark - at);
    const std::size_t end = result.find('\n', mark + 1);
    at = end == std::string::npos ? result.size() : end;
  }
  kept.append(result, at, std::string::npos);
  return kept == "\n" ? std::string() : kept;
}

// The lines of the complete relation on users 1 2, tags 11 12, resources
// 101 102 and values 1001 1002: one box, listed user, tag, resource, value.
inline std::string box_lines() {
  std::string base;
  for (int u : {1, 2})
    for (int t : {11, 12})
      for (int r : {101, 102})
        for (int d : {1001, 1002})
          base += std::to_string(u) + " " + std::to_string(t) + " " + std::to_string(r) + " " + std::to_string(d) + "\n";
  return base;
}

#endif  // QUADMINE_TESTS_PROGRAM_RUN_H_
