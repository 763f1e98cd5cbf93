#pragma once

#include <QStringList>
#include <string>

namespace qx::ui {

// The image list of a picture control, as resource paths of SVG images: the menu
// pictures share the eleven menu images, the language picture has two.
QStringList imagesOf(const std::string& pictureName);

}  // namespace qx::ui
