#include "qtplatform/QtPortEnumerator.h"

#include <QSerialPortInfo>

namespace qx::qt {

std::vector<platform::PortInfo> QtPortEnumerator::ports() {
  std::vector<platform::PortInfo> result;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    platform::PortInfo port;
#ifdef Q_OS_WIN
    port.name = info.portName().toStdString();
#else
    port.name = info.systemLocation().toStdString();
#endif
    port.description = info.description().toStdString();
    port.manufacturer = info.manufacturer().toStdString();
    port.vendorId = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
    port.productId = info.hasProductIdentifier() ? info.productIdentifier() : 0;
    result.push_back(std::move(port));
  }
  return result;
}

}  // namespace qx::qt
