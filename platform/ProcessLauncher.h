// Starting other programs of the program root's PRG folder: the converters
// and the tools the viewer hands work to. Programs are started directly with
// an argument array (no shell sees the arguments, so each reaches the program
// whole, blanks and quotes included) and with the PRG folder as working
// folder. Waiting never blocks: the caller polls a started program from its
// own timer and keeps handling its events in between.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavra::platform {

// How often a caller waiting for a program is meant to poll it.
inline constexpr int kProgramWaitPollMs = 50;

// A started program, owned until it has ended and been reaped. Destroying one
// that still runs leaves it running; a reaper thread collects its exit.
class RunningProgram {
 public:
  explicit RunningProgram(pid_t pid) noexcept : pid_(pid) {}
  RunningProgram(RunningProgram&& other) noexcept;
  RunningProgram& operator=(RunningProgram&& other) noexcept;
  RunningProgram(const RunningProgram&) = delete;
  RunningProgram& operator=(const RunningProgram&) = delete;
  ~RunningProgram();

  pid_t Pid() const noexcept { return pid_; }
  // True once the program has ended; returns at once.
  bool Poll() noexcept;
  bool Ended() const noexcept { return ended_; }
  // The exit status once ended (-1 when a signal ended it).
  int ExitCode() const noexcept { return exitCode_; }

 private:
  void Detach() noexcept;
  pid_t pid_ = -1;
  bool ended_ = false;
  int exitCode_ = -1;
};

struct ProgramStart {
  std::optional<RunningProgram> Program;  // empty when the start failed
  std::string Error;                      // the system's text for the failure
};

// Starts `program` with `arguments` in `workFolder`. A program given by a bare
// file name is looked up in `workFolder` (never on the search path).
ProgramStart StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workFolder);

// Starts the program and lets it run on its own. Empty text on success,
// else the system's text for the failure.
std::string StartProgramDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& workFolder);

// A program run to its end, or stopped when it outlasted its time.
struct BoundedRun {
  bool Started = false;   // false: Error says why it could not start
  bool TimedOut = false;  // it ran past its time and was killed
  int ExitCode = -1;      // once it ended by itself (-1 when a signal ended it)
  std::string Error;
};

// Runs `program` (a bare name is looked up in `workFolder`, never on the
// search path) with `arguments`, its standard input empty and its standard
// output and error written to `logFile`, and waits for it; when it runs
// longer than `timeout` it is killed and reaped. `environment` ("NAME=value"
// entries) sets variables for it beside or over ours.
BoundedRun RunProgramBounded(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& workFolder, const std::filesystem::path& logFile,
                             std::chrono::milliseconds timeout, const std::vector<std::string>& environment = {});

}  // namespace tavra::platform
