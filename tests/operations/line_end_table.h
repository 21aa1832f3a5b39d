// What an operation makes of the line ends of every kind of file. Each case
// gives a text before and the text expected after, written out by hand; the
// fixture writes it in each encoding unit by unit (tests/support/text_bytes.h),
// never through the codec under test, runs the operation on it once with the
// usual memory budget and once with a budget of one byte, so that even these
// few lines outgrow it and go to disk, and compares the bytes.
//
// An operation reads some kinds line by line and others as a whole text, and
// the two paths differ at the end of a text: the line-stream path ends every
// line it writes, the whole-text path keeps whether the text ended with a
// line end. A case gives the result of each path; the operation's file says
// which kinds take which.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/codec.h"
#include "core/text_encoding.h"
#include "operations/operation_run.h"
#include "support/small_budget.h"
#include "support/temp_dir.h"
#include "support/text_bytes.h"

namespace kelvaro::testing {

// `text` as a file of `kind` holds it, its mark first. A text of ASCII alone
// is code page 936 to the detector in any byte form, so cases hold a Chinese
// character or two.
inline std::string EncodedFile(TextEncodingKind kind, std::u16string_view text) {
  switch (kind) {
    case TextEncodingKind::Ansi:
      return Gbk(text);
    case TextEncodingKind::Utf8:
    case TextEncodingKind::Utf8Bom: {
      std::string out = kind == TextEncodingKind::Utf8Bom ? "\xEF\xBB\xBF" : "";
      for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size()) {
          c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
          out += static_cast<char>(c);
        } else if (c < 0x800) {
          out += static_cast<char>(0xC0 | (c >> 6));
          out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
          out += static_cast<char>(0xE0 | (c >> 12));
          out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
          out += static_cast<char>(0xF0 | (c >> 18));
          out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
          out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (c & 0x3F));
        }
      }
      return out;
    }
    case TextEncodingKind::Utf16Le:
      return Le(text);
    case TextEncodingKind::Utf16Be:
      return Be(text);
    case TextEncodingKind::None:
      break;
  }
  return std::string(text.begin(), text.end());
}

// The five kinds of text file.
inline constexpr TextEncodingKind kTextKinds[] = {
    TextEncodingKind::Ansi, TextEncodingKind::Utf8, TextEncodingKind::Utf8Bom,
    TextEncodingKind::Utf16Le, TextEncodingKind::Utf16Be};

inline const char* KindName(TextEncodingKind kind) {
  switch (kind) {
    case TextEncodingKind::Ansi:
      return "ansi";
    case TextEncodingKind::Utf8:
      return "utf8";
    case TextEncodingKind::Utf8Bom:
      return "utf8_bom";
    case TextEncodingKind::Utf16Le:
      return "utf16le";
    case TextEncodingKind::Utf16Be:
      return "utf16be";
    case TextEncodingKind::None:
      break;
  }
  return "none";
}

// How an operation takes each kind: the path it is read on, or left alone
// (the file keeps its bytes and is named).
enum class Taken { kLines, kWholeText, kLeftAlone };

struct KindPaths {
  Taken ansi, utf8, utf8_bom, utf16_le, utf16_be;

  Taken Of(TextEncodingKind kind) const {
    switch (kind) {
      case TextEncodingKind::Ansi:
        return ansi;
      case TextEncodingKind::Utf8:
        return utf8;
      case TextEncodingKind::Utf8Bom:
        return utf8_bom;
      case TextEncodingKind::Utf16Le:
        return utf16_le;
      case TextEncodingKind::Utf16Be:
        return utf16_be;
      case TextEncodingKind::None:
        break;
    }
    return Taken::kLeftAlone;
  }
};

// UTF-8 with or without mark as a whole text, the others line by line.
inline constexpr KindPaths kUtf8WholeOthersLines = {Taken::kLines, Taken::kWholeText,
                                                    Taken::kWholeText, Taken::kLines,
                                                    Taken::kLines};

struct LineEndCase {
  const char* name;
  std::u16string before;
  // The result on the line-stream path.
  std::u16string after_lines;
  // The result on the whole-text path, when it differs.
  std::optional<std::u16string> after_whole = std::nullopt;
  // The user asked for CR LF everywhere (Host::CrLfEverywhere).
  bool crlf_everywhere = false;
};

// Runs `operation` over one file per kind for each case, in memory and
// spilled. `output` gives the file whose bytes are compared, for operations
// that write a new file (the listed file itself when null); for those, the
// listed file must keep its bytes.
inline void ExpectLineEnds(BasicOperationRun<>& run, const KindPaths& paths,
                    std::span<const LineEndCase> cases, const std::string& output = {}) {
  for (const bool spilled : {false, true}) {
    for (const TextEncodingKind kind : kTextKinds) {
      for (const LineEndCase& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + KindName(kind) + (spilled ? " spilled" : ""));
        std::optional<SmallBudget> budget;
        // One byte: the first line already outgrows it.
        if (spilled) budget.emplace(1);
        run.host = FakeHost();
        run.host.crlf_everywhere = c.crlf_everywhere;
        const std::string before = EncodedFile(kind, c.before);
        const std::string path = run.dir.WriteFile(std::string(c.name) + ".txt", before);
        const RunOutcome outcome = run.Run({path});
        const Taken taken = paths.Of(kind);
        if (taken == Taken::kLeftAlone) {
          EXPECT_EQ(TempDir::ReadFile(path), before);
          continue;
        }
        ASSERT_EQ(outcome, RunOutcome::kCompleted) << (run.host.messages.empty()
                                                           ? std::string()
                                                           : TextToUtf8(run.host.messages[0].text));
        const std::u16string& after = taken == Taken::kWholeText && c.after_whole
                                          ? *c.after_whole
                                          : c.after_lines;
        if (output.empty()) {
          EXPECT_EQ(TempDir::ReadFile(path), EncodedFile(kind, after));
        } else {
          EXPECT_EQ(TempDir::ReadFile(path), before);
          EXPECT_EQ(TempDir::ReadFile(output), EncodedFile(kind, after));
        }
      }
    }
  }
}

}  // namespace kelvaro::testing
