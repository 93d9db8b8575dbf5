#pragma once

#include <QString>
#include <QStringList>

#include <span>
#include <string_view>

namespace velmoria::ui {

// A module's user-visible texts: key → English text, compiled in. Each
// module keeps one table ("Localizable") and looks its texts up by key.
class TextTable {
 public:
  struct Entry {
    std::string_view key;
    std::string_view text;
  };

  constexpr explicit TextTable(std::span<const Entry> entries) : entries_(entries) {}

  bool contains(std::string_view key) const;
  // The text for `key`; a key missing from the table shows as itself, so the
  // fault is visible rather than an empty label.
  QString text(std::string_view key) const;
  // The text for `key` with %1, %2, … replaced by `arguments` in one pass (an
  // argument that itself contains "%1" stays as it is). A key missing from
  // the table gives the arguments joined with nothing between them.
  QString format(std::string_view key, const QStringList& arguments) const;

 private:
  const Entry* find(std::string_view key) const;

  std::span<const Entry> entries_;
};

}  // namespace velmoria::ui
