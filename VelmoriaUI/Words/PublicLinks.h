#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <vector>

namespace velmoria::ui {

// The web addresses of a product's help and privacy-policy pages, in the
// user's language where the sites have it (Korean), else in English. Opening
// them is the caller's business (QDesktopServices::openUrl).
struct PublicLinks {
  // The products whose pages are linked; each one's path segment on both
  // sites is its raw value.
  enum class Product { remote };

  // The sites' base addresses. Both end with "/"; a page address is the base,
  // the language, then "/" + product (help) or "/privacy/" + product.
  // These are the project's own placeholders under the reserved ".example"
  // domain until the product has public pages; change them here and nowhere
  // else.
  static constexpr const char* helpBase = "https://help.velmoria.example/";
  static constexpr const char* legalBase = "https://legal.velmoria.example/";

  QString language;
  QUrl help;
  QUrl privacyPolicy;

  // For the user's first preferred UI language (QLocale::uiLanguages()).
  explicit PublicLinks(Product product);
  // For the given locale identifier ("ko", "ko-KR", "en_GB", …), or none.
  PublicLinks(Product product, const std::optional<QString>& localization);

  // "ko" when `localization` names the Korean language (with or without a
  // region), "en" for anything else, for an identifier without a language,
  // and for none.
  static QString languageFor(const std::optional<QString>& localization);

  static QString rawValue(Product product);
  static std::optional<Product> product(const QString& rawValue);
  static std::vector<Product> allProducts();

  friend bool operator==(const PublicLinks&, const PublicLinks&) = default;
};

}  // namespace velmoria::ui
