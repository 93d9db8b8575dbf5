#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <unicode/uversion.h>

U_NAMESPACE_BEGIN
class Collator;
U_NAMESPACE_END

namespace velmoria {

// The order in which people expect a list of computer names: ICU's collation
// for a locale, with runs of digits compared by their value ("Mac 2" before
// "Mac 10"), so case and accents weigh less than the letters themselves.
// Names are UTF-8; a byte sequence that is not is compared as ICU reads it
// (with replacement characters). Should the locale have no collator, names
// are compared byte by byte.
class MacNameOrder {
 public:
  // An ICU locale name; empty stands for the environment's (LC_ALL,
  // LC_COLLATE, LANG). The C and POSIX locales (en_US_POSIX to ICU) stand
  // for no particular language.
  explicit MacNameOrder(const std::string& locale = {});
  ~MacNameOrder();
  MacNameOrder(const MacNameOrder&) = delete;
  MacNameOrder& operator=(const MacNameOrder&) = delete;

  // True when `a` sorts strictly before `b`.
  bool before(std::string_view a, std::string_view b) const;

 private:
  std::unique_ptr<icu::Collator> collator_;
};

}  // namespace velmoria
