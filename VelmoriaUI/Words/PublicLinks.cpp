/*
 * Builds a product's page addresses from a base, a two-letter language and the product's raw
 * value. The language is settled first, by languageFor(), and both addresses then use it.
 */
#include "VelmoriaUI/Words/PublicLinks.h"

#include <QLocale>

namespace velmoria::ui {

namespace {

std::optional<QString> firstUiLanguage() {
  const QStringList languages = QLocale::system().uiLanguages();
  if (languages.isEmpty()) return std::nullopt;
  return languages.first();
}

}  // namespace

PublicLinks::PublicLinks(Product product) : PublicLinks(product, firstUiLanguage()) {}

// The members initialize in the order they are declared, so language must stay declared before the
// two addresses that read it. For "ko-KR" and Product::remote, help ends in "ko/remote" and
// privacyPolicy in "ko/privacy/remote".
PublicLinks::PublicLinks(Product product, const std::optional<QString>& localization)
    : language(languageFor(localization)),
      help(QString::fromLatin1(helpBase) + language + QStringLiteral("/") + rawValue(product)),
      privacyPolicy(QString::fromLatin1(legalBase) + language + QStringLiteral("/privacy/") +
                    rawValue(product)) {}

QString PublicLinks::languageFor(const std::optional<QString>& localization) {
  if (!localization || localization->isEmpty()) return QStringLiteral("en");
  // QLocale reads "ko", "ko_KR" and "ko-Hang-KR" alike; an identifier it
  // cannot read gives the C locale, which is not Korean.
  return QLocale(*localization).language() == QLocale::Korean ? QStringLiteral("ko") : QStringLiteral("en");
}

QString PublicLinks::rawValue(Product product) {
  switch (product) {
    case Product::remote:
      return QStringLiteral("remote");
  }
  return {};
}

// The comparison is exact, case included. Only what allProducts() lists can be found, so a new
// product belongs there and in rawValue().
std::optional<PublicLinks::Product> PublicLinks::product(const QString& rawValue) {
  for (Product p : allProducts())
    if (PublicLinks::rawValue(p) == rawValue) return p;
  return std::nullopt;
}

std::vector<PublicLinks::Product> PublicLinks::allProducts() {
  return {Product::remote};
}

}  // namespace velmoria::ui
