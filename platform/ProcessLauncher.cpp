/*
 * Starts child programs with posix_spawn and arranges for them to be reaped. One helper builds the
 * argument array, the file actions and, where asked, a merged environment, and wraps the new
 * process id in an owner. The owner is polled with a waitpid that does not block; if it is
 * destroyed before the end was seen, it leaves the waiting to a detached thread. The bounded run
 * polls in a loop of its own and kills the child at the deadline.
 */
#include "platform/ProcessLauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <thread>

extern char** environ;

namespace tavra::platform {

namespace {

// WEXITSTATUS yields 0 to 255, so -1 cannot be mistaken for a status the program returned.
int ExitCodeOf(int status) noexcept {
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Frees posix_spawn's file actions on every path out.
class SpawnActions {
 public:
  SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
  ~SpawnActions() {
    if (ok_) posix_spawn_file_actions_destroy(&actions_);
  }
  SpawnActions(const SpawnActions&) = delete;
  SpawnActions& operator=(const SpawnActions&) = delete;
  bool Ok() const noexcept { return ok_; }
  posix_spawn_file_actions_t* Get() noexcept { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_{};
  bool ok_ = false;
};

}  // namespace

RunningProgram::RunningProgram(RunningProgram&& other) noexcept
    : pid_(other.pid_), ended_(other.ended_), exitCode_(other.exitCode_) {
  // With its id gone the source's destructor does nothing, so only one object waits for the child.
  other.pid_ = -1;
}

RunningProgram& RunningProgram::operator=(RunningProgram&& other) noexcept {
  if (this != &other) {
    Detach();
    pid_ = other.pid_;
    ended_ = other.ended_;
    exitCode_ = other.exitCode_;
    other.pid_ = -1;
  }
  return *this;
}

RunningProgram::~RunningProgram() {
  Detach();
}

void RunningProgram::Detach() noexcept {
  // An ended program is already reaped, and the system may have given its id to another child
  // since, so it must not be waited for again.
  if (pid_ <= 0 || ended_) return;
  const pid_t pid = pid_;
  pid_ = -1;
  try {
    // The id is captured by value because the thread can outlive this object. Creating the thread
    // may raise, which must not leave a noexcept function.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (...) {
    // No thread to spare: the ended program stays a zombie until we exit.
  }
}

bool RunningProgram::Poll() noexcept {
  if (ended_ || pid_ <= 0) return true;
  int status = 0;
  // Returns 0 while the child runs and its id once it has ended; that second answer also reaps it,
  // so it comes only once and is kept in ended_.
  const pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    ended_ = true;
    exitCode_ = ExitCodeOf(status);
  } else if (r < 0 && errno != EINTR) {
    ended_ = true;  // not our child any more: nothing left to wait for
  }
  return ended_;
}

namespace {

// posix_spawn of `program` in `workFolder`; with a log file, standard input
// reads /dev/null and standard output and error go to the log.
ProgramStart SpawnProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workFolder, const std::filesystem::path* logFile,
                          const std::vector<std::string>& environment = {}) {
  ProgramStart start;
  // posix_spawn does not search PATH, so a bare "tool" with the folder /r/PRG becomes /r/PRG/tool.
  const std::filesystem::path file = program.has_parent_path() ? program : workFolder / program;
  const std::string fileText = file.string();
  std::vector<std::string> texts;
  texts.reserve(arguments.size() + 1);
  texts.push_back(fileText);
  texts.insert(texts.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(texts.size() + 1);
  // These pointers lead into the strings of texts, which must stay unchanged until posix_spawn has
  // returned.
  for (std::string& t : texts) argv.push_back(t.data());
  argv.push_back(nullptr);

  SpawnActions actions;
  if (!actions.Ok()) {
    start.Error = std::strerror(ENOMEM);
    return start;
  }
  if (!workFolder.empty()) {
    // The child carries out the file actions in the order they were added, so a relative log path
    // is taken from workFolder. Our own working folder does not change.
    const int rc = posix_spawn_file_actions_addchdir_np(actions.Get(), workFolder.c_str());
    if (rc != 0) {
      start.Error = std::strerror(rc);
      return start;
    }
  }
  if (logFile) {
    int rc = posix_spawn_file_actions_addopen(actions.Get(), 0, "/dev/null", O_RDONLY, 0);
    if (rc == 0)
      rc = posix_spawn_file_actions_addopen(actions.Get(), 1, logFile->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Copying descriptor 1 instead of opening the log again gives both streams one file position,
    // so they do not overwrite each other.
    if (rc == 0) rc = posix_spawn_file_actions_adddup2(actions.Get(), 1, 2);
    if (rc != 0) {
      start.Error = std::strerror(rc);
      return start;
    }
  }
  // Our environment, with the entries of `environment` in place of those of
  // the same names.
  std::vector<std::string> ownEntries;
  // Stays empty when no entries are given, and the child then gets our environment as it is.
  std::vector<char*> envp;
  if (!environment.empty()) {
    const auto nameOf = [](std::string_view entry) { return entry.substr(0, entry.find('=')); };
    for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
      const std::string_view name = nameOf(*e);
      // Whole names are compared: a given "LANG=C" drops our "LANG=de" but keeps "LANGUAGE=de".
      if (std::none_of(environment.begin(), environment.end(),
                       [&](const std::string& own) { return nameOf(own) == name; }))
        envp.push_back(*e);
    }
    ownEntries = environment;
    for (std::string& entry : ownEntries) envp.push_back(entry.data());
    envp.push_back(nullptr);
  }
  pid_t pid = -1;
  // The error number is the return value here; errno is not used.
  const int rc =
      posix_spawn(&pid, fileText.c_str(), actions.Get(), nullptr, argv.data(), envp.empty() ? environ : envp.data());
  if (rc != 0) {
    start.Error = std::strerror(rc);
    return start;
  }
  start.Program.emplace(pid);
  return start;
}

}  // namespace

ProgramStart StartProgram(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                          const std::filesystem::path& workFolder) {
  return SpawnProgram(program, arguments, workFolder, nullptr);
}

BoundedRun RunProgramBounded(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                             const std::filesystem::path& workFolder, const std::filesystem::path& logFile,
                             std::chrono::milliseconds timeout, const std::vector<std::string>& environment) {
  BoundedRun run;
  ProgramStart start = SpawnProgram(program, arguments, workFolder, &logFile, environment);
  if (!start.Program) {
    run.Error = start.Error;
    return run;
  }
  run.Started = true;
  RunningProgram& child = *start.Program;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Polling comes before the look at the clock, so a program that ended during the last sleep
  // counts as ended, not as timed out.
  while (!child.Poll()) {
    // The child is not reaped yet, so the id still belongs to it when the signal is sent. The
    // polling after the kill reaps it, and ExitCode stays -1.
    if (std::chrono::steady_clock::now() >= deadline) {
      ::kill(child.Pid(), SIGKILL);
      while (!child.Poll()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      run.TimedOut = true;
      return run;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  run.ExitCode = child.ExitCode();
  return run;
}

std::string StartProgramDetached(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                                 const std::filesystem::path& workFolder) {
  ProgramStart start = StartProgram(program, arguments, workFolder);
  // When start goes out of scope, the owner's destructor hands the waiting to a thread and the
  // program runs on.
  return start.Program ? std::string() : start.Error;
}

}  // namespace tavra::platform
