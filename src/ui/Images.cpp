/*
 * Maps a picture control's name to the SVG resource paths it can show; a name that matches nothing
 * gets an empty list.
 */
#include "ui/Images.h"

namespace qx::ui {

QStringList imagesOf(const std::string& pictureName) {
  const QString name = QString::fromStdString(pictureName);
  // Only the prefix counts: "MImage0" and "MImage7" get the same list, menu0.svg to menu10.svg in
  // order, so a path's index equals its number.
  if (name.startsWith(QLatin1String("MImage"))) {
    QStringList menu;
    for (int i = 0; i < 11; ++i) {
      menu << QStringLiteral(":/qx/images/menu%1.svg").arg(i);
    }
    return menu;
  }
  if (name == QLatin1String("FleetImage")) {
    return {QStringLiteral(":/qx/images/menu11.svg")};
  }
  if (name == QLatin1String("LangImage")) {
    return {QStringLiteral(":/qx/images/lang0.svg"), QStringLiteral(":/qx/images/lang1.svg")};
  }
  if (name == QLatin1String("MinzImage")) {
    return {QStringLiteral(":/qx/images/minimize.svg")};
  }
  if (name == QLatin1String("CloseImage")) {
    return {QStringLiteral(":/qx/images/close.svg")};
  }
  if (name == QLatin1String("Image4")) {
    return {QStringLiteral(":/qx/images/offer-close.svg")};
  }
  return {};
}

}  // namespace qx::ui
