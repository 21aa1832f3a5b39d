/*
 * Holds reading and writing in small blocks to the results of the code that handles a text whole.
 * On the reading side, one file goes through ReadAllText and SplitLines and also through
 * PieceReader, and both fill the same struct for comparison. On the writing side, PieceWriter gets
 * a text in two parts and its file must equal what EncodeForKind makes of the whole. The last test
 * joins both ends through RewritePieces.
 */
#include "core/text_pieces.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "core/codec.h"
#include "core/file_system.h"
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

// What one way of reading a file gave. ok starts as false, so a file that could not be opened does
// not look like an empty one.
struct Read {
  std::vector<std::u16string> pieces;
  std::u16string odd_tail;
  bool ok = false;
};

// The pieces as the whole-text path cuts them today.
Read ReadWhole(const std::string& path, Charset charset) {
  Read r;
  std::u16string text;
  r.ok = ReadAllText(FileSystem::Default(), path, charset, &text, &r.odd_tail).ok();
  // Separators are looked for after decoding, so bytes that merely resemble CR LF inside UTF-16
  // units do not cut the text here.
  r.pieces = SplitLines(text);
  return r;
}

// Reads the file through a PieceReader with the given block size, taking the pieces as raw bytes
// or as text. Raw pieces are decoded one by one, which matches the whole text only if no cut falls
// inside a character.
Read ReadInBlocks(const std::string& path, Charset charset, std::size_t block, bool as_bytes) {
  Read r;
  std::unique_ptr<SequentialFile> file;
  if (!FileSystem::Default()->NewSequentialFile(path, &file).ok()) return r;
  PieceReader reader(std::move(file), path, charset, block);
  if (as_bytes) {
    // The view is decoded before the next call, so nothing here depends on it outliving that call.
    std::string_view bytes;
    while (reader.NextBytes(&bytes)) r.pieces.push_back(DecodeBytes(charset, bytes));
  } else {
    std::u16string piece;
    while (reader.Next(&piece)) r.pieces.push_back(piece);
  }
  // The loops end in the same way at the end of the file and on a read error, so the status has to
  // be asked afterwards. The odd tail is the file's last byte and is known only by then.
  r.ok = reader.status().ok();
  r.odd_tail = reader.odd_tail();
  return r;
}

TEST(PieceReaderTest, GivesThePiecesOfTheWholeTextWhateverTheBlocks) {
  TempDir dir;
  const std::vector<std::string> fixtures = Fixtures();
  for (std::size_t i = 0; i < fixtures.size(); ++i) {
    const std::string path = dir.WriteFile("f" + std::to_string(i), fixtures[i]);
    for (Charset charset : kCharsets) {
      const Read whole = ReadWhole(path, charset);
      // If the reference itself failed, the comparisons below would mean nothing.
      ASSERT_TRUE(whole.ok);
      // Odd sizes cut UTF-16 units in half, size 1 cuts everything that has more than one byte,
      // and 1 << 20 takes any fixture in one block.
      for (std::size_t block : {1, 2, 3, 4, 5, 7, 8, 64, 1 << 20}) {
        for (bool as_bytes : {false, true}) {
          SCOPED_TRACE("fixture " + std::to_string(i) + " " + Name(charset) + " block " +
                       std::to_string(block) + (as_bytes ? " bytes" : " text"));
          const Read blocks = ReadInBlocks(path, charset, block, as_bytes);
          EXPECT_TRUE(blocks.ok);
          EXPECT_EQ(blocks.pieces, whole.pieces);
          EXPECT_EQ(blocks.odd_tail, whole.odd_tail);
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
    // The s suffix on the symbols keeps the NUL among them; without it the set would end after CR
    // and LF.
    for (char& c : bytes) c = symbols[random() % symbols.size()];
    const std::string path = dir.WriteFile("r", bytes);
    for (Charset charset : kCharsets) {
      // Blocks of 1 to 9 bytes against files of 0 to 39 make cuts frequent. The reading mode
      // alternates by round, so each mode gets 200 of the 400 files.
      const std::size_t block = 1 + random() % 9;
      SCOPED_TRACE("round " + std::to_string(round) + " " + Name(charset) + " block " +
                   std::to_string(block));
      const Read whole = ReadWhole(path, charset);
      const Read blocks = ReadInBlocks(path, charset, block, round % 2 == 0);
      EXPECT_EQ(blocks.pieces, whole.pieces);
      EXPECT_EQ(blocks.odd_tail, whole.odd_tail);
    }
  }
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

TEST(PieceWriterTest, PiecesAreJoinedWithCrLf) {
  TempDir dir;
  const std::string path = dir.path() + "out";
  std::unique_ptr<WritableFile> file;
  ASSERT_TRUE(FileSystem::Default()->NewWritableFile(path, OpenForWrite::kTruncate, &file).ok());
  PieceWriter writer(std::move(file), path, TextEncodingKind::Utf8Bom);
  for (std::u16string_view piece : {u"a", u"", u"b"}) {
    // Called before every piece, the first included, but the separator appears only from the
    // second on. An empty piece still counts: a, nothing and b give two separators in a row and
    // none at the end.
    EXPECT_TRUE(writer.StartPiece().ok());
    EXPECT_TRUE(writer.Write(piece).ok());
  }
  EXPECT_TRUE(writer.Close().ok());
  EXPECT_EQ(TempDir::ReadFile(path),
            "\xEF\xBB\xBF"
            "a\r\n\r\nb");
}

// Pieces copied as bytes from reader to writer give the file back, with the
// mark of its kind.
TEST(RewritePiecesTest, CopyingEveryPieceKeepsTheFile) {
  TempDir dir;
  // The inputs include bytes that do not decode and, for Utf16Le, a lone surrogate and an odd last
  // byte.
  const struct {
    TextEncodingKind kind;
    std::string bytes;
  } cases[] = {
      {TextEncodingKind::Utf8, "a\r\n\xC3\xA9\r\n\x80\n\r"},
      {TextEncodingKind::Utf8Bom, "\xEF\xBB\xBF\r\n"},
      {TextEncodingKind::Utf16Le, Le(u"a\r\n\xD800\r\n") + "\x01"},
      {TextEncodingKind::Utf16Be, Be(u"\U0001F600\r\nz")},
      {TextEncodingKind::Ansi, "\xD6\xD0\r\n\x81"},
  };
  for (const auto& c : cases) {
    const std::string path = dir.WriteFile("f", c.bytes);
    const Status s =
        RewritePieces(FileSystem::Default(), path, c.kind, [](PieceReader& in, PieceWriter& out) {
          // The callback copies pieces and never touches the odd tail, yet the result must contain
          // it, so carrying it over is left to RewritePieces.
          std::string_view bytes;
          while (in.NextBytes(&bytes)) {
            // Reading removed the separators, so each piece has to be announced to get its CR LF
            // back, even when it is empty.
            Status w = out.StartPiece();
            if (w.ok()) w = out.WriteBytes(bytes);
            // The first write error ends the copying and is handed back as the callback's result.
            if (!w.ok()) return w;
          }
          return Status::OK();
        });
    EXPECT_TRUE(s.ok()) << s.ToString();
    EXPECT_EQ(TempDir::ReadFile(path), c.bytes);
  }
}

}  // namespace
}  // namespace kelvaro
