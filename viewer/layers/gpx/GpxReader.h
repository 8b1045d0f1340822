// The GPX reader: TGPXData::LoadFromFile and the ReadElement of every
// readable class. It has a small tokenizer of its own, not an XML library:
// the file's bytes become one text in which CDATA sections are replaced by
// 18-character placeholders ("<![CDATA[" + six-digit index + "]]>") and XML
// comments are dropped; every element then reads its attribute text and
// content, both slices of that text (the tokenizer moves offsets, it never
// erases the text's front). Tabs and line ends count as blanks between the
// words of a tag and are dropped from values. Values are read in the code page
// the XML declaration names (through ICU), else in UTF-8, each value alone.
// Messages are French, as the file's users read them.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/layers/gpx/GpxModel.h"

struct UConverter;

namespace tavra::viewer {

// At most this many CDATA sections in one file (indexes 0 to 999,999).
inline constexpr std::size_t kGpxMaxCdata = 1'000'000;
// Warning_Msg holds the first this many warnings, then a line that counts the
// others: a file of millions of unknown elements costs no more than its text.
inline constexpr std::size_t kGpxMaxWarnings = 1000;

// The code page of a file's values: an ICU converter, none for UTF-8 (our own code page).
class TGpxCodePage {
 public:
  TGpxCodePage() = default;
  // The converter of the named encoding; UTF-8 when ICU names none such (Known() then false).
  explicit TGpxCodePage(const std::string& name);
  ~TGpxCodePage();
  TGpxCodePage(TGpxCodePage&& other) noexcept;
  TGpxCodePage& operator=(TGpxCodePage&& other) noexcept;
  TGpxCodePage(const TGpxCodePage&) = delete;
  TGpxCodePage& operator=(const TGpxCodePage&) = delete;

  bool Known() const noexcept { return converter_ != nullptr; }
  // The bytes read in this code page (malformed bytes become U+FFFD).
  std::u16string Decode(std::string_view bytes) const;

 private:
  UConverter* converter_ = nullptr;
};

// The state every ReadElement shares during one LoadFromFile.
struct TGpxReadContext {
  bool Succes = true;
  std::string Error_Msg;
  std::string Warning_Msg;
  TGpxCodePage CodePage;
  std::vector<std::string> Cdata;
  bool Strict = false;
  // The text read (CDATA set aside, comments reduced to their line ends) and
  // where in it the element being read starts; the failure's place.
  std::string_view Whole;
  const char* At = nullptr;
  const char* FailedAt = nullptr;
  std::size_t Warnings = 0;

  // An irregularity: an error in strict mode, else a warning after "\r\n".
  void Report(const std::string& message);
  // An error in both modes.
  void Fail(const std::string& message);
  // The raw bytes of a value: CDATA placeholders replaced by their sections,
  // tabs and line ends outside them dropped.
  std::string Value(std::string_view raw) const;
  // Value(raw) read in the file's code page.
  std::u16string Text(std::string_view raw) const;
  // A value as UTF-8, for messages.
  std::string Shown(std::string_view raw) const;
  // The line of the file (1 = first) where `at`, a place in Whole, stands; 0
  // when `at` is not in Whole.
  std::int64_t LineOf(const char* at) const;
};

// ISO 8601 date-time as the reader converts it (the days since 1899-12-30, in
// UTC); none when the text is not such a date (every field range-checked).
std::optional<double> GpxStrToDateTime(std::string_view text);

}  // namespace tavra::viewer
