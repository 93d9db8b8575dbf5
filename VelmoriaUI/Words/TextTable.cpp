/*
 * Looks texts up by key with a linear search and fills in numbered placeholders. text() and
 * format() both go through find() and differ in what they give for a missing key.
 */
#include "VelmoriaUI/Words/TextTable.h"

#include <algorithm>

namespace velmoria::ui {

namespace {

QString fromView(std::string_view text) {
  // A string_view need not end in a null character, so its length is passed along.
  return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString substitute(const QString& pattern, const QStringList& arguments) {
  QString result;
  result.reserve(pattern.size());
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    const QChar c = pattern[i];
    // Placeholders have one digit, 1 to 9: "%12" is %1 followed by a "2", and "%0" stays as
    // written.
    if (c == u'%' && i + 1 < pattern.size() && pattern[i + 1].isDigit() && pattern[i + 1] != u'0') {
      const int index = pattern[i + 1].digitValue() - 1;
      // A placeholder without an argument is kept: "%1 of %3" with two arguments, "a" and "b",
      // gives "a of %3".
      if (index < arguments.size()) {
        result += arguments[index];
        ++i;
        continue;
      }
    }
    result += c;
  }
  return result;
}

}  // namespace

const TextTable::Entry* TextTable::find(std::string_view key) const {
  const auto it =
      std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.key == key; });
  return it == entries_.end() ? nullptr : &*it;
}

bool TextTable::contains(std::string_view key) const {
  return find(key) != nullptr;
}

QString TextTable::text(std::string_view key) const {
  const Entry* entry = find(key);
  return fromView(entry ? entry->text : key);
}

QString TextTable::format(std::string_view key, const QStringList& arguments) const {
  const Entry* entry = find(key);
  if (!entry) return arguments.join(QString());
  return substitute(fromView(entry->text), arguments);
}

}  // namespace velmoria::ui
