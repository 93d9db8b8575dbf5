#include "VelmoriaMirrorViewer/Store/MacNameOrder.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/stringpiece.h>

#include <cstring>

namespace velmoria {
namespace {

// The C and POSIX locales name no language; ICU reads them as en_US_POSIX,
// whose collation is plain byte order ("Zeta" before "alpha"), so they get
// the language-neutral root collation instead.
icu::Locale collationLocale(const std::string& name) {
  icu::Locale locale = name.empty() ? icu::Locale::getDefault() : icu::Locale(name.c_str());
  if (std::strcmp(locale.getVariant(), "POSIX") == 0) return icu::Locale::getRoot();
  return locale;
}

}  // namespace

MacNameOrder::MacNameOrder(const std::string& locale) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(collationLocale(locale), status));
  if (U_FAILURE(status) || collator == nullptr) return;
  collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
  if (U_FAILURE(status)) return;
  collator_ = std::move(collator);
}

MacNameOrder::~MacNameOrder() = default;

bool MacNameOrder::before(std::string_view a, std::string_view b) const {
  if (collator_ == nullptr) return a < b;
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult result =
      collator_->compareUTF8(icu::StringPiece(a.data(), static_cast<std::int32_t>(a.size())),
                             icu::StringPiece(b.data(), static_cast<std::int32_t>(b.size())), status);
  if (U_FAILURE(status)) return a < b;
  return result == UCOL_LESS;
}

}  // namespace velmoria
