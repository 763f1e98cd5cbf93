#include "link/StatusText.h"

namespace qx::link {

std::string StatusText(const i18n::Language& language, std::uint8_t status) {
  int message = -1;
  switch (status) {
    case 0: message = 18; break;
    case 1: message = 24; break;
    case 2: message = 27; break;
    case 3: message = 28; break;
    case 4: message = 29; break;
    case 5: message = 30; break;
    case 6: message = 31; break;
    case 7: message = 66; break;
    case 8: message = 65; break;
    case 9: message = 67; break;
    case 10: message = 68; break;
    case 11: message = 69; break;
    case 254: message = 51; break;
    case 255: message = 33; break;
    default: break;
  }
  if (message < 0) {
    return "Error: " + std::to_string(status);
  }
  return language.GetMessage(message);
}

}  // namespace qx::link
