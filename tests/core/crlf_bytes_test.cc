#include "core/crlf_bytes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using testing::Utf16;

// The file's bytes come in the pieces given, each a call; what comes out is
// the same whatever the cuts, a CR that ended one piece included.
TEST(CrLfBytes, PutsACrBeforeEveryLfThatHasNone) {
  const std::string le_cr = Utf16(u"\r", false);
  const std::string be_cr = Utf16(u"\r", true);
  const struct {
    const char* name;
    LineForm form;
    std::vector<std::string> pieces;
    std::string out;
  } cases[] = {
      {"lone_lfs", LineForm::kUtf8, {"a\nb\n"}, "a\r\nb\r\n"},
      {"cr_lf_stays_one", LineForm::kAnsi, {"a\r\nb\n"}, "a\r\nb\r\n"},
      {"lf_first_and_lf_after_lf", LineForm::kUtf8, {"\n\n"}, "\r\n\r\n"},
      {"lone_cr_is_text", LineForm::kAnsi, {"a\rb\r\r\n"}, "a\rb\r\r\n"},
      {"cr_ends_the_previous_piece", LineForm::kUtf8, {"a\r", "\nb", "\n"}, "a\r\nb\r\n"},
      {"lf_ends_the_previous_piece", LineForm::kUtf8, {"a\n", "\n"}, "a\r\n\r\n"},
      {"empty_piece_keeps_the_cr", LineForm::kUtf8, {"a\r", "", "\n"}, "a\r\n"},
      {"utf16le_units", LineForm::kUnicode, {Utf16(u"a\n\r\n", false)}, Utf16(u"a\r\n\r\n", false)},
      // U+0A0D and U+0D0A hold the bytes of CR and LF, but are neither.
      {"utf16le_bytes_of_other_units",
       LineForm::kUnicode,
       {Utf16(u"\u0D0A\u0A0D\n", false)},
       Utf16(u"\u0D0A\u0A0D\r\n", false)},
      {"utf16be_cr_ends_the_previous_piece",
       LineForm::kUnicodeBigEndian,
       {Utf16(u"a", true) + be_cr, Utf16(u"\nb\n", true)},
       Utf16(u"a\r\nb\r\n", true)},
      {"utf16le_odd_last_byte",
       LineForm::kUnicode,
       {le_cr, Utf16(u"\n", false) + "\x0A"},
       Utf16(u"\r\n", false) + "\x0A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CrLfBytes crlf(c.form);
    std::string out;
    for (const std::string& piece : c.pieces) crlf.Append(piece, &out);
    EXPECT_EQ(out, c.out);
  }
}

}  // namespace
}  // namespace kelvaro
