/*
 * Runs shell commands through popen, reads their output to the end and then collects the exit
 * status; the osmium check and the quoting build on that.
 */
#include "support/common/ToolRunSupport.h"

#include <sys/wait.h>

#include <cstdio>
#include <system_error>

namespace tavra::test {

ToolRun RunCommandOutput(const std::string& command) {
  ToolRun run;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[4096];
  std::size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.out.append(buffer, n);
  const int status = ::pclose(pipe);
  // A shell that a signal ended has no exit code, hence -1.
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

std::string ShellQuoted(const std::filesystem::path& path) {
  std::string quoted = "'";
  for (const char c : path.string()) {
    if (c == '\'') {
      // Closes the quotes, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  quoted += '\'';
  return quoted;
}

ToolRun RunToolCommand(const std::string& command) {
  return RunCommandOutput(command + " 2>&1");
}

ToolRun OsmiumCheckRefs(const std::filesystem::path& file) {
  const std::filesystem::path copy = file.string() + ".renumbered.osm.pbf";
  // When renumber refuses the file, && skips check-refs and renumber's exit code is the verdict.
  ToolRun run = RunToolCommand("osmium renumber -O -o " + ShellQuoted(copy) + " " + ShellQuoted(file) +
                               " && osmium check-refs -r " + ShellQuoted(copy));
  std::error_code ignored;
  std::filesystem::remove(copy, ignored);
  return run;
}

}  // namespace tavra::test
