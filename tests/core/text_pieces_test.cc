#include "core/text_pieces.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
#include "core/line_parts.h"
#include "core/piece_rewrite.h"
#include "core/text_file.h"
#include "support/faulty_file_system.h"
#include "support/temp_dir.h"
#include "support/text_bytes.h"

namespace kelvaro {
namespace {

using namespace std::string_literals;
using testing::Be;
using testing::Le;
using testing::TempDir;

// Each file is read in all of these, whatever it was written as, so UTF-16 bytes are also decoded
// as GB2312 and the other way round.
constexpr Charset kCharsets[] = {Charset::Gb2312, Charset::Utf8, Charset::Unicode,
                                 Charset::UnicodeBigEndian};

// Files that try the whole-text model's corners in every charset: lone CR
// and LF, CR LF at every place a small block can cut it, pairs and sequences
// cut by block edges, bytes no charset decodes, marks alone or cut short.
std::vector<std::string> Fixtures() {
  // Some entries look like separators without being any. The units 0D0A 0A0D are stored little
  // endian as 0A 0D 0D 0A, with CR LF bytes across two units. The last entry in this list holds
  // the pair once in big endian and once in little endian order, so each UTF-16 charset must find
  // a different one.
  std::vector<std::string> files = {
      ""s,
      "a"s,
      "\r"s,
      "\n"s,
      "\r\n"s,
      "\r\n\r\n"s,
      "a\rb\nc\r\n"s,
      "a\r\r\nb\n\r\n\r"s,
      "\n\r"s,
      "x\r\ny\r\nz"s,
      "\xEF\xBB\xBF"s,
      "\xEF\xBB"s,
      "\xEF\xBB\xBF\r\n"s,
      "\xEF\xBB\xBF"
      "a\r\n\xC3\xA9"s,
      "\xF0\x9F\x98\x80\r\n\xE4\xB8\xAD\r\n\xF0\x9F"s,
      "\xE4\xB8\r\n\x80\xFF\r\n\xC3"s,
      "\xD6\xD0\r\n\xD6\r\n\x81\r\n\x80\xFF"s,
      Le(u"a\r\nb"),
      Le(u"\r\n"),
      Le(u"") + "\x0D"s,
      Le(u"x\r\ny\r\n") + "\x41"s,
      Le(u"\U0001F600\r\n\U0001F601\r\n\xD800\r\n\xDC00"),
      Le(u"a\rb\nc\r") + "\n"s,
      Le(u"\x0D0A\x0A0D\r\n\x0D00"),
      Be(u"a\r\nb\r\n"),
      Be(u"\U0001F600\r\n\xD83D") + "\x0A"s,
      "\xFF\xFE"s,
      "\xFF"s,
      "\xFE\xFF\x00"s,
      "\0\r\0\n\r\0\n\0"s,
  };
  // Long pieces that outgrow any block.
  files.push_back(std::string(5000, 'a') + "\r\n" + std::string(3, '\xD6') + "\r\n\r");
  files.push_back(Le(std::u16string(3001, u'\x4E2D') + u"\r\n" + u"\U0001F600"));
  return files;
}

std::string Name(Charset charset) { return std::string(CharsetName(charset)); }

// The three ways a text is cut: a CR LF file; an LF file kept with LF, its
// CR before an LF being text; an LF file written with CR LF, that CR going
// with the line end.
constexpr LineEnds kModes[] = {
    {LineEnd::kCrLf, LineEnd::kCrLf},
    {LineEnd::kLf, LineEnd::kLf},
    {LineEnd::kLf, LineEnd::kCrLf},
};

std::string Name(LineEnds ends) {
  if (!ends.lf_ends_line()) return "crlf";
  return ends.cr_is_text() ? "lf" : "lf written crlf";
}

struct Read {
  std::vector<std::u16string> pieces;
  bool ended = false;  // the text ended with a line end
  std::u16string odd_tail;
  bool ok = false;
  bool operator==(const Read&) const = default;
};

// The pieces of the decoded whole text, cut here plainly: at CR LF, or at
// every LF; the empty text after a final line end is no piece.
Read ReadWhole(const std::string& path, Charset charset, LineEnds ends) {
  Read r;
  std::u16string text;
  r.ok = ReadAllText(FileSystem::Default(), path, charset, &text, &r.odd_tail).ok();
  const std::u16string_view separator = ends.lf_ends_line() ? u"\n" : u"\r\n";
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t at = text.find(separator, start);
    if (at == std::u16string::npos) {
      r.pieces.push_back(text.substr(start));
      return r;
    }
    std::u16string piece = text.substr(start, at - start);
    if (ends.lf_ends_line() && !ends.cr_is_text() && piece.ends_with(u'\r')) piece.pop_back();
    r.pieces.push_back(piece);
    start = at + separator.size();
  }
  r.ended = !text.empty();
  return r;
}

Read ReadInBlocks(const std::string& path, Charset charset, LineEnds ends, std::size_t block,
                  bool as_bytes) {
  Read r;
  std::unique_ptr<SequentialFile> file;
  if (!FileSystem::Default()->NewSequentialFile(path, &file).ok()) return r;
  PieceReader reader(std::move(file), path, charset, block, ends);
  if (as_bytes) {
    std::string_view bytes;
    while (reader.NextBytes(&bytes)) r.pieces.push_back(DecodeBytes(charset, bytes));
  } else {
    std::u16string piece;
    while (reader.Next(&piece)) r.pieces.push_back(piece);
  }
  r.ok = reader.status().ok();
  r.ended = reader.ended_with_line_end();
  r.odd_tail = reader.odd_tail();
  return r;
}

// The reader used to give an empty last piece after a final CR LF; it now
// tells that the text ended with a line end instead.
TEST(PieceReaderTest, GivesThePiecesOfTheWholeTextWhateverTheBlocks) {
  TempDir dir;
  const std::vector<std::string> fixtures = Fixtures();
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    const std::string path = dir.WriteFile("f" + std::to_string(i), fixtures[i]);
    for (Charset charset : kCharsets) {
      for (LineEnds ends : kModes) {
        const Read whole = ReadWhole(path, charset, ends);
        ASSERT_TRUE(whole.ok);
        for (std::size_t block : {1, 2, 3, 4, 5, 7, 8, 64, 1 << 20}) {
          for (bool as_bytes : {false, true}) {
            SCOPED_TRACE("fixture " + std::to_string(i) + " " + Name(charset) + " " + Name(ends) +
                         " block " + std::to_string(block) + (as_bytes ? " bytes" : " text"));
            EXPECT_EQ(ReadInBlocks(path, charset, ends, block, as_bytes), whole);
          }
        }
      }
    }
  }
}

TEST(PieceReaderTest, RandomFilesOfFewSymbolsAgreeWithTheWholeText) {
  TempDir dir;
  std::mt19937 random(13);
  // The bytes that make separators, units, surrogates and sequences.
  const std::string symbols = "\r\n\0a\xD8\xDC\xF0\x9F\x80\xE4\xFF\xFE\xEF\xBB\xBF"s;
  for (int round = 0; round < 400; ++round) {
    std::string bytes(random() % 40, '\0');
    for (char& c : bytes) c = symbols[random() % symbols.size()];
    const std::string path = dir.WriteFile("r", bytes);
    for (Charset charset : kCharsets) {
      const std::size_t block = 1 + random() % 9;
      const LineEnds ends = kModes[random() % 3];
      SCOPED_TRACE("round " + std::to_string(round) + " " + Name(charset) + " " + Name(ends) +
                   " block " + std::to_string(block));
      EXPECT_EQ(ReadInBlocks(path, charset, ends, block, round % 2 == 0),
                ReadWhole(path, charset, ends));
    }
  }
}

// The end of the text as each way of reading it meets it: after NextBytes,
// after NextPart (at every part size), with a mark alone or an odd byte.
TEST(PieceReaderTest, KnowsWhetherTheTextEndedWithALineEnd) {
  struct Case {
    const char* name;
    Charset charset;
    LineEnds ends;
    std::string bytes;
    std::size_t pieces;
    bool ended;
  };
  const LineEnds crlf = kModes[0];
  const LineEnds lf = kModes[1];
  const Case cases[] = {
      {"empty", Charset::Utf8, crlf, "", 0, false},
      {"mark_alone", Charset::Utf8, lf, "\xEF\xBB\xBF", 0, false},
      {"only_a_crlf", Charset::Utf8, crlf, "\r\n", 1, true},
      {"only_an_lf", Charset::Gb2312, lf, "\n", 1, true},
      {"lone_lf_in_a_crlf_file", Charset::Utf8, crlf, "a\n", 1, false},
      {"cr_at_the_end", Charset::Utf8, crlf, "a\r\nb\r", 2, false},
      {"two_line_ends", Charset::Utf8, lf, "a\n\n", 2, true},
      {"le_odd_byte_after_crlf", Charset::Unicode, crlf, Le(u"a\r\n") + "\x41"s, 1, true},
      {"le_odd_byte_after_text", Charset::Unicode, lf, Le(u"a\nb") + "\x0A"s, 2, false},
      {"be_only_an_lf", Charset::UnicodeBigEndian, lf, Be(u"\n"), 1, true},
      {"be_mark_and_odd_byte", Charset::UnicodeBigEndian, crlf, "\xFE\xFF\x0D"s, 0, false},
  };
  TempDir dir;
  for (const Case& c : cases) {
    const std::string path = dir.WriteFile("f", c.bytes);
    for (std::size_t part_size : {0, 1, 2, 3}) {
      for (bool in_parts : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " part size " + std::to_string(part_size) +
                     (in_parts ? " parts" : " pieces"));
        SetLinePartSizeForTesting(part_size);
        std::unique_ptr<SequentialFile> file;
        ASSERT_TRUE(FileSystem::Default()->NewSequentialFile(path, &file).ok());
        PieceReader reader(std::move(file), path, c.charset, 2, c.ends);
        std::size_t pieces = 0;
        std::string_view bytes;
        bool last = false;
        while (in_parts ? reader.NextPart(&bytes, &last) : reader.NextBytes(&bytes)) {
          if (!in_parts || last) ++pieces;
        }
        EXPECT_TRUE(reader.status().ok());
        EXPECT_EQ(pieces, c.pieces);
        EXPECT_EQ(reader.ended_with_line_end(), c.ended);
      }
    }
  }
  SetLinePartSizeForTesting(0);
}

TEST(PieceReaderTest, FileThatCannotBeOpenedGivesNoReader) {
  TempDir dir;
  const std::string path = dir.WriteFile("f", "a\r\nb");
  testing::FaultyFileSystem fs;
  fs.FailReadOf("f");
  std::unique_ptr<PieceReader> reader;
  // The error has to come from Open itself, with the reader left null, and not from a first read
  // later on.
  const Status s = PieceReader::Open(&fs, path, Charset::Utf8, &reader);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(reader, nullptr);
}

// The writer against EncodeForKind of the whole: each text cut into parts at
// every place, lone surrogates and escapes of every family next to the cuts.
TEST(PieceWriterTest, WritingInPartsEncodesTheWhole) {
  TempDir dir;
  // A high surrogate at the end of one part has no settled meaning until the next unit is known.
  // D800 followed by DE41 is the pair U+10241, yet DE41 alone is also the little endian escape of
  // the byte 41, so encoding each part by itself could give different bytes.
  const std::u16string texts[] = {
      u"",
      u"ab\r\ncd",
      u"\U0001F600\U0001F601",
      u"\xD800\xDC80",
      u"\xD800\xDE41",
      u"\xD800\xDD81x",
      u"\xD800\xD800\xDC00",
      u"a\xD800",
      u"\xDC00\xD800\r\n",
      u"\xDF41\xDE41",
  };
  const TextEncodingKind kinds[] = {TextEncodingKind::Ansi, TextEncodingKind::Utf8,
                                    TextEncodingKind::Utf8Bom, TextEncodingKind::Utf16Le,
                                    TextEncodingKind::Utf16Be};
  for (const std::u16string& text : texts) {
    for (TextEncodingKind kind : kinds) {
      // Both ends are included, so either part can be empty.
      for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        for (bool second_as_bytes : {false, true}) {
          SCOPED_TRACE(TextToUtf8(text) + " kind " + std::to_string(static_cast<int>(kind)) +
                       " cut " + std::to_string(cut) + (second_as_bytes ? " bytes" : ""));
          const std::string path = dir.path() + "out";
          std::unique_ptr<WritableFile> file;
          ASSERT_TRUE(
              FileSystem::Default()->NewWritableFile(path, OpenForWrite::kTruncate, &file).ok());
          PieceWriter writer(std::move(file), path, kind);
          const std::u16string_view view(text);
          EXPECT_TRUE(writer.Write(view.substr(0, cut)).ok());
          if (second_as_bytes) {
            // Bytes stand for what they decode to only where the encoding
            // gives them back: an escape of another family would not.
            const std::string bytes = EncodeToBytes(CharsetForKind(kind), view.substr(cut));
            // Skipping leaves this writer unclosed, which does not matter to the next round
            // because the file is opened with kTruncate.
            if (DecodeBytes(CharsetForKind(kind), bytes) != view.substr(cut)) continue;
            EXPECT_TRUE(writer.WriteBytes(bytes).ok());
          } else {
            EXPECT_TRUE(writer.Write(view.substr(cut)).ok());
          }
          EXPECT_TRUE(writer.Close().ok());
          // The file is read only after Close, since a high surrogate at the end of the text can
          // be settled no earlier than that.
          EXPECT_EQ(TempDir::ReadFile(path), EncodeForKind(kind, text));
        }
      }
    }
  }
}

// Pieces are joined with the writer's line end, and the last piece ends
// with one only when asked; a surrogate held at the end goes out before it.
TEST(PieceWriterTest, PiecesAreJoinedAndEndedWithTheLineEnd) {
  struct Case {
    const char* name;
    TextEncodingKind kind;
    LineEnd end;
    std::vector<std::u16string> pieces;
    bool end_last;
    std::string bytes;
  };
  const Case cases[] = {
      {"crlf",
       TextEncodingKind::Utf8Bom,
       LineEnd::kCrLf,
       {u"a", u"", u"b"},
       false,
       "\xEF\xBB\xBF"
       "a\r\n\r\nb"},
      {"lf", TextEncodingKind::Ansi, LineEnd::kLf, {u"a", u"", u"b"}, true, "a\n\nb\n"},
      {"le_lf", TextEncodingKind::Utf16Le, LineEnd::kLf, {u"a", u"b"}, true, Le(u"a\nb\n")},
      {"be_crlf", TextEncodingKind::Utf16Be, LineEnd::kCrLf, {u"a"}, true, Be(u"a\r\n")},
      // A lone surrogate goes out as U+FFFD, as the whole text's encoding has it.
      {"held_surrogate_before_the_end",
       TextEncodingKind::Utf16Le,
       LineEnd::kLf,
       {u"a\xD800"},
       true,
       Le(u"a\xFFFD\n")},
      {"one_empty_piece", TextEncodingKind::Utf8, LineEnd::kLf, {u""}, true, "\n"},
      {"no_piece_no_end", TextEncodingKind::Utf8, LineEnd::kCrLf, {}, true, ""},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.path() + "out";
    std::unique_ptr<WritableFile> file;
    ASSERT_TRUE(FileSystem::Default()->NewWritableFile(path, OpenForWrite::kTruncate, &file).ok());
    PieceWriter writer(std::move(file), path, c.kind, c.end);
    for (const std::u16string& piece : c.pieces) {
      EXPECT_TRUE(writer.StartPiece().ok());
      EXPECT_TRUE(writer.Write(piece).ok());
    }
    if (c.end_last) {
      EXPECT_TRUE(writer.EndLastPiece().ok());
    }
    EXPECT_TRUE(writer.Close().ok());
    EXPECT_EQ(TempDir::ReadFile(path), c.bytes);
  }
}

// Pieces copied as bytes from reader to writer give the file back, with the
// mark of its kind and its own line ends; written with CR LF, an LF file
// takes CR LF at every line end, without doubling the CR of one it had.
TEST(RewritePiecesTest, CopyingEveryPieceKeepsTheFileAndItsLineEnds) {
  TempDir dir;
  const LineEnds crlf = kModes[0];
  const LineEnds lf = kModes[1];
  const LineEnds lf_to_crlf = kModes[2];
  const struct {
    TextEncodingKind kind;
    LineEnds ends;
    std::string bytes;
    std::string after;  // when not the bytes
  } cases[] = {
      {TextEncodingKind::Utf8, crlf, "a\r\n\xC3\xA9\r\n\x80\n\r", ""},
      {TextEncodingKind::Utf8Bom, crlf, "\xEF\xBB\xBF\r\n", ""},
      {TextEncodingKind::Utf16Le, crlf, Le(u"a\r\n\xD800\r\n") + "\x01", ""},
      {TextEncodingKind::Utf16Be, crlf, Be(u"\U0001F600\r\nz"), ""},
      {TextEncodingKind::Ansi, crlf, "\xD6\xD0\r\n\x81", ""},
      {TextEncodingKind::Utf8, lf, "a\nb\r\nc\n", ""},
      {TextEncodingKind::Utf8, lf, "a\n\r", ""},
      {TextEncodingKind::Utf16Be, lf, Be(u"a\r\nb\n") + "\x0A", ""},
      {TextEncodingKind::Utf8, lf_to_crlf, "a\nb\r\n\n", "a\r\nb\r\n\r\n"},
      {TextEncodingKind::Utf8, lf_to_crlf, "a\r\r\nb", "a\r\r\nb"},
      {TextEncodingKind::Utf16Le, lf_to_crlf, Le(u"a\nb\r\n"), Le(u"a\r\nb\r\n")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string path = dir.WriteFile("f", c.bytes);
    const Status s = RewritePieces(FileSystem::Default(), path, c.kind, c.ends,
                                   [](PieceReader& in, PieceWriter& out) {
                                     std::string_view bytes;
                                     while (in.NextBytes(&bytes)) {
                                       Status w = out.StartPiece();
                                       if (w.ok()) w = out.WriteBytes(bytes);
                                       if (!w.ok()) return w;
                                     }
                                     return Status::OK();
                                   });
    EXPECT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(TempDir::ReadFile(path), c.after.empty() ? c.bytes : c.after);
  }
}

// The last piece written takes the final line end, whichever piece it is:
// reversing a text that ended with one keeps it at the end, and one that
// did not still does not; dropping every piece leaves nothing.
TEST(RewritePiecesTest, TheFinalLineEndEndsTheLastPieceWritten) {
  TempDir dir;
  const struct {
    TextEncodingKind kind;
    LineEnds ends;
    bool keep;
    std::string bytes;
    std::string after;
  } cases[] = {
      {TextEncodingKind::Utf8, kModes[0], true, "a\r\nb\r\n", "b\r\na\r\n"},
      {TextEncodingKind::Utf8, kModes[0], true, "a\r\nb", "b\r\na"},
      {TextEncodingKind::Utf8, kModes[1], true, "a\nb\n", "b\na\n"},
      {TextEncodingKind::Utf16Le, kModes[0], true, Le(u"a\r\nb\r\n") + "\x41",
       Le(u"b\r\na\r\n") + "\x41"},
      {TextEncodingKind::Utf8, kModes[1], false, "a\nb\n", ""},
      {TextEncodingKind::Utf8Bom, kModes[0], false, "\xEF\xBB\xBF\r\n", "\xEF\xBB\xBF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const std::string path = dir.WriteFile("f", c.bytes);
    const bool keep = c.keep;
    const Status s = RewritePieces(FileSystem::Default(), path, c.kind, c.ends,
                                   [keep](PieceReader& in, PieceWriter& out) {
                                     std::vector<std::u16string> pieces;
                                     std::u16string piece;
                                     while (in.Next(&piece)) pieces.push_back(piece);
                                     if (!keep) return Status::OK();
                                     for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
                                       Status w = out.StartPiece();
                                       if (w.ok()) w = out.Write(*it);
                                       if (!w.ok()) return w;
                                     }
                                     return Status::OK();
                                   });
    EXPECT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(TempDir::ReadFile(path), c.after);
  }
}

}  // namespace
}  // namespace kelvaro
