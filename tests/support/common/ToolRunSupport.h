// Runs a command line as a shell would and keeps what it printed (standard
// output and standard error together) with its exit code.
#pragma once

#include <filesystem>
#include <string>

namespace tavra::test {

struct ToolRun {
  int exitCode = -1;  // -1 when the command did not exit normally
  std::string out;
};

ToolRun RunToolCommand(const std::string& command);

// `path` as one word of a shell command line: in single quotes, with any
// single quote of the path itself kept.
std::string ShellQuoted(const std::filesystem::path& path);

// Runs a shell command line as it is (no redirection added) and keeps its
// standard output with its exit code.
ToolRun RunCommandOutput(const std::string& command);

// osmium check-refs -r on `file`: exit code 0 when every node, way and
// relation that its ways and relations reference is in it, in id order. The
// check runs on a renumbered copy (the copy is removed): the references are
// the same, a missing id stays missing, and renumber refuses a file out of id
// order as check-refs does; but on the ids the extractor gives split ways
// (10^16 and up) check-refs' dense id sets alone take 2.5 GB and twenty
// seconds, and half a gigabyte on monaco's own ids.
ToolRun OsmiumCheckRefs(const std::filesystem::path& file);

}  // namespace tavra::test
