#include "core/gbk_table.h"

#include <unicode/ucnv.h>
#include <unicode/utf16.h>

#include <cstring>

namespace kelvaro {
namespace {

// ICU's "gb2312" is EUC-CN, which lacks the GBK extension and the euro sign;
// these names all reach the Windows table.
constexpr const char* kConverterNames[] = {"windows-936-2000", "GBK", "cp936"};

UConverter* OpenConverter() {
  for (const char* name : kConverterNames) {
    UErrorCode status = U_ZERO_ERROR;
    UConverter* converter = ucnv_open(name, &status);
    if (U_SUCCESS(status)) return converter;
    if (converter != nullptr) ucnv_close(converter);
  }
  return nullptr;
}

// The single character `bytes` decode to, when encoding it back gives the
// same bytes; 0 otherwise. ASCII and surrogates are refused: the codec handles
// those itself and must never see them from the table.
char16_t RoundTrip(UConverter* converter, const char* bytes, int32_t length) {
  UChar text[2];
  UErrorCode status = U_ZERO_ERROR;
  int32_t units = ucnv_toUChars(converter, text, 2, bytes, length, &status);
  if (U_FAILURE(status) || units != 1 || text[0] < 0x80 || U16_IS_SURROGATE(text[0])) return 0;
  char back[4];
  status = U_ZERO_ERROR;
  int32_t written = ucnv_fromUChars(converter, back, sizeof back, text, 1, &status);
  if (U_FAILURE(status) || written != length || std::memcmp(back, bytes, length) != 0) return 0;
  return text[0];
}

void Fill(GbkTable* table) {
  UConverter* converter = OpenConverter();
  if (converter == nullptr) return;
  UErrorCode status = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  ucnv_setFallback(converter, false);
  if (U_FAILURE(status)) {
    ucnv_close(converter);
    return;
  }
  table->from_icu = true;

  for (unsigned lead = GbkTable::kFirstLead; lead <= GbkTable::kLastLead; ++lead) {
    for (unsigned trail = GbkTable::kFirstTrail; trail <= 0xFF; ++trail) {
      const char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      char16_t c = RoundTrip(converter, bytes, 2);
      if (c == 0) continue;
      table->pair[(lead - GbkTable::kFirstLead) * GbkTable::kTrailSpan + trail -
                  GbkTable::kFirstTrail] = c;
      table->lead[lead] = true;
      table->encode[c] = static_cast<std::uint16_t>(lead << 8 | trail);
    }
  }
  // A byte that starts pairs is read as a lead even where it might also stand
  // alone, so that a decoding never depends on what follows a single byte.
  for (unsigned b = 0x80; b <= 0xFF; ++b) {
    if (table->lead[b]) continue;
    const char bytes[1] = {static_cast<char>(b)};
    char16_t c = RoundTrip(converter, bytes, 1);
    if (c == 0) continue;
    table->single[b - 0x80] = c;
    table->encode[c] = static_cast<std::uint16_t>(b);
  }
  ucnv_close(converter);
}

const GbkTable* Build() {
  auto* table = new GbkTable{};
  Fill(table);
  return table;
}

}  // namespace

const GbkTable& Gbk() {
  // Never destroyed: codec calls may run during static destruction.
  static const GbkTable* const table = Build();
  return *table;
}

}  // namespace kelvaro
