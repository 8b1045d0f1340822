// Member roles: the list of distinct roles ("StrRole.txt", one role a line,
// sorted without regard to case) and the member references numbered by the
// line of their role ("RelRefRole.bin").
//
// A line of "StrRole.txt" holds its role escaped: a line feed is written "\n",
// a carriage return "\r" and a backslash "\\", so that a role holding a line
// break cannot shift the lines that follow it. Readers of the file take the
// roles through LoadRoleList, which undoes the escapes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builder/workfiles/JoinWorkFiles.h"

namespace tavra::builder {

// `role` without blanks and control characters (bytes up to 32) at either end.
std::string_view TrimRole(std::string_view role) noexcept;

// Compares role texts without regard to case (ASCII letters), other bytes by
// their unsigned value: below, equal to or above zero.
int CompareRoleText(std::string_view a, std::string_view b) noexcept;

// The line of "StrRole.txt" that holds `role`, and back. UnescapeRoleLine
// raises BuilderError at a backslash not followed by 'n', 'r' or a backslash.
std::string EscapeRoleLine(std::string_view role);
std::string UnescapeRoleLine(std::string_view line);

// The roles of a role list file, in line order.
std::vector<std::string> LoadRoleList(const fs::path& file);

// The `count` zero-terminated roles of one relation's role text; BuilderError
// (naming the relation) when the text holds another number of roles.
std::vector<std::string_view> SplitRoles(std::string_view text, std::uint32_t count, std::int64_t relationId);

// The zero-terminated strings of "Role.bin", read in order.
class RoleReader {
 public:
  RoleReader(const fs::path& file, std::size_t bufferBytes);
  // The next role into `role`; false at the end of the file.
  bool Next(std::string& role);

 private:
  WorkFileReader file_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
};

// Writes "StrRole.txt": every distinct trimmed role of "Role.bin", sorted by
// CompareRoleText (roles equal but for case in byte order); the empty role,
// when present, is the first line. Returns the number of roles.
std::int64_t BuildRoleList(const JoinFolders& folders, const JoinOptions& options);

// Writes "RelRefRole.bin": the references of "RelRef.bin" with `NumRole` the
// line of their trimmed role in "StrRole.txt" (the first of the lines equal to
// it without regard to case).
void NumberMemberRoles(const JoinFolders& folders, const JoinOptions& options);

}  // namespace tavra::builder
