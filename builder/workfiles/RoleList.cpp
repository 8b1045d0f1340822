/*
 * Turns the zero-terminated member roles into a sorted text list without duplicates, then gives
 * each member reference the line number of its role in that list. BuildRoleList has to run before
 * NumberMemberRoles, which loads the file the first one wrote. Both take the roles through
 * RoleReader and trim them the same way, so a role is looked up in the form it was listed in.
 * Escaping on the way out and unescaping on the way in keep one role to a line, which is what
 * makes line numbers usable as role numbers.
 */
#include "builder/workfiles/RoleList.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "builder/BuilderError.h"
#include "builder/workfiles/FirstStageFiles.h"

namespace tavra::builder {
namespace {

constexpr std::size_t kRoleListBufferBytes = 1 << 16;

// Maps 'A' (65) to 'a' (97) by adding 32. Bytes from 128 up pass unchanged, so UTF-8 sequences
// stay whole and the result does not depend on the locale.
unsigned char Fold(unsigned char c) noexcept {
  return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

std::string Folded(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// The result is a view into the caller's bytes and must not outlive them. A role of blanks alone
// becomes empty.
std::string_view TrimRole(std::string_view role) noexcept {
  // Without the cast, a platform with signed char would see bytes from 128 up as negative and trim
  // them as blanks.
  auto blank = [](char c) { return static_cast<unsigned char>(c) <= ' '; };
  while (!role.empty() && blank(role.front())) role.remove_prefix(1);
  while (!role.empty() && blank(role.back())) role.remove_suffix(1);
  return role;
}

// The first differing folded byte decides; when the shorter text is a prefix of the other, it
// sorts first. "Stop" and "stop" give 0, "in" and "Inner" give -1.
int CompareRoleText(std::string_view a, std::string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned char x = Fold(static_cast<unsigned char>(a[i]));
    const unsigned char y = Fold(static_cast<unsigned char>(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The backslash is doubled as well, so that a role holding a real backslash followed by 'n' is not
// read back as a line feed.
std::string EscapeRoleLine(std::string_view role) {
  std::string line;
  line.reserve(role.size());
  for (const char c : role) {
    switch (c) {
      case '\\':
        line += "\\\\";
        break;
      case '\n':
        line += "\\n";
        break;
      case '\r':
        line += "\\r";
        break;
      default:
        line += c;
    }
  }
  return line;
}

std::string UnescapeRoleLine(std::string_view line) {
  std::string role;
  role.reserve(line.size());
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      role += line[i];
      continue;
    }
    // A backslash at the very end of the line gets '\0' here, which matches no escape and so ends
    // in the error below.
    const char next = i + 1 < line.size() ? line[i + 1] : '\0';
    if (next == '\\')
      role += '\\';
    else if (next == 'n')
      role += '\n';
    else if (next == 'r')
      role += '\r';
    else
      throw BuilderError("role list line \"" + std::string(line) + "\" holds a backslash at character " +
                         std::to_string(i) + " that escapes nothing");
    // Steps onto the second character of the pair; the loop's own increment then moves past it.
    ++i;
  }
  return role;
}

// Entry i of the result is line i, counted from 0. An empty line is kept as an empty role, because
// dropping it would shift the numbers of the roles after it.
std::vector<std::string> LoadRoleList(const fs::path& file) {
  const std::string text = ReadWholeFile(file);
  std::vector<std::string> roles;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(kTextLineEnd, start);
    const std::size_t stop = end == std::string::npos ? text.size() : end;
    roles.push_back(UnescapeRoleLine(std::string_view(text).substr(start, stop - start)));
    // The line end after the last role adds no empty entry: `start` then equals the text size and
    // the loop ends. A last line without a line end is still taken.
    start = end == std::string::npos ? text.size() : end + kTextLineEnd.size();
  }
  return roles;
}

// The returned views point into `text`, which must outlive them. With count 2, the 7 bytes
// "outer", zero, zero give "outer" and an empty role, and `start` ends at 7, the size of the text.
std::vector<std::string_view> SplitRoles(std::string_view text, std::uint32_t count, std::int64_t relationId) {
  std::vector<std::string_view> roles;
  roles.reserve(count);
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t zero = text.find('\0', start);
    if (zero == std::string_view::npos) break;
    roles.push_back(text.substr(start, zero - start));
    start = zero + 1;
  }
  // Both tests are needed: bytes after the last zero leave `start` short of the end even when the
  // number of roles is right.
  if (roles.size() != count || start != text.size())
    throw BuilderError("relation " + std::to_string(relationId) + " has " + std::to_string(count) +
                       " members but its role text of " + std::to_string(text.size()) + " bytes holds " +
                       std::to_string(roles.size()) + " zero-terminated roles" +
                       (start != text.size() ? " and unterminated bytes" : ""));
  return roles;
}

// The buffer holds at least one byte; with none, Next would refill zero bytes again and again
// without reaching the end.
RoleReader::RoleReader(const fs::path& file, std::size_t bufferBytes)
    : file_(file, bufferBytes), buffer_(bufferBytes == 0 ? 1 : bufferBytes) {}

// A role may span several buffer fills, so its pieces are appended until a zero turns up. With a
// 4-byte buffer, "outer" arrives as "oute" and then "r" with its zero.
bool RoleReader::Next(std::string& role) {
  role.clear();
  for (;;) {
    if (pos_ == len_) {
      if (file_.AtEnd()) {
        if (!role.empty()) throw BuilderError("role file " + file_.Path().string() + " ends inside a role");
        return false;
      }
      // Asks for no more than the file still holds, since WorkFileReader::Read throws on a short
      // read.
      len_ = static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size(), file_.Size() - file_.Offset()));
      file_.Read(buffer_.data(), len_);
      pos_ = 0;
    }
    const char* begin = buffer_.data() + pos_;
    const auto* zero = static_cast<const char*>(std::memchr(begin, 0, len_ - pos_));
    if (zero != nullptr) {
      role.append(begin, zero);
      // One past the zero, where the next role starts; this may equal `len_`, and the next call
      // then refills.
      pos_ = static_cast<std::size_t>(zero - buffer_.data()) + 1;
      return true;
    }
    role.append(begin, len_ - pos_);
    pos_ = len_;
  }
}

std::int64_t BuildRoleList(const JoinFolders& folders, const JoinOptions& options) {
  // Distinct by bytes after trimming, not by case: "Outer" and "outer" both get a line.
  std::unordered_set<std::string> distinct;
  {
    RoleReader roles(WorkFile(folders.work, kRoleFile), options.fileBufferBytes);
    std::string role;
    while (roles.Next(role)) {
      distinct.emplace(TrimRole(role));
    }
  }
  std::vector<std::string> sorted(distinct.begin(), distinct.end());
  // The byte comparison breaks ties between roles that differ only in case. Without it their order
  // would come from the hash set and the line numbers could change between runs. "Outer" sorts
  // before "outer" because 'O' is 79 and 'o' is 111.
  std::sort(sorted.begin(), sorted.end(), [](const std::string& a, const std::string& b) {
    const int order = CompareRoleText(a, b);
    return order != 0 ? order < 0 : a < b;
  });
  WorkFileWriter out(WorkFile(folders.work, kRoleListFile), kRoleListBufferBytes);
  for (const std::string& role : sorted) AppendLine(out, EscapeRoleLine(role));
  out.Close();
  return static_cast<std::int64_t>(sorted.size());
}

// Reads references and roles in step: role i of the role file belongs to reference i, so one role
// must be taken for each reference and a difference in their numbers is an error.
void NumberMemberRoles(const JoinFolders& folders, const JoinOptions& options) {
  const std::vector<std::string> list = LoadRoleList(WorkFile(folders.work, kRoleListFile));
  std::unordered_map<std::string, std::uint32_t> numbers;  // folded role -> first line
  for (std::size_t i = 0; i < list.size(); ++i) numbers.emplace(Folded(list[i]), static_cast<std::uint32_t>(i));

  const fs::path refPath = WorkFile(folders.work, kMemberRefFile);
  const std::uint64_t refCount = RecordCount<TRefRoleRelation>(refPath);
  WorkFileReader refs(refPath, options.fileBufferBytes);
  RoleReader roles(WorkFile(folders.work, kRoleFile), options.fileBufferBytes);
  WorkFileWriter out(WorkFile(folders.work, kMemberRoleRefFile), options.fileBufferBytes);
  std::string role;
  for (std::uint64_t i = 0; i < refCount; ++i) {
    if (!roles.Next(role))
      throw BuilderError(std::string(kRoleFile) + " holds " + std::to_string(i) + " roles but " + refPath.string() +
                         " holds " + std::to_string(refCount) + " member references");
    TRefRoleRelation ref = refs.ReadRecord<TRefRoleRelation>();
    const auto found = numbers.find(Folded(TrimRole(role)));
    if (found != numbers.end()) {
      ref.NumRole = found->second;
    } else {
      ref = TRefRoleRelation{0, 0, 0, '\0', 0};
    }
    // One record goes out for each one read, so a reference keeps its position in the new file.
    out.AppendRecord(ref);
  }
  // Checked before Close(), so that on a mismatch the writer's destructor removes the partial file
  // and no output appears under the final name.
  if (roles.Next(role))
    throw BuilderError(std::string(kRoleFile) + " holds more roles than the " + std::to_string(refCount) +
                       " member references of " + refPath.string());
  out.Close();
}

}  // namespace tavra::builder
