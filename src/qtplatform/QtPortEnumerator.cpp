/*
 * Lists the serial ports Qt finds and tells whether a named one exists, asking the file system for
 * device paths and the base class for other names.
 */
#include "qtplatform/QtPortEnumerator.h"

#include <QFileInfo>
#include <QSerialPortInfo>

namespace qx::qt {

std::vector<platform::PortInfo> QtPortEnumerator::ports() {
  std::vector<platform::PortInfo> result;
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
    platform::PortInfo port;
#ifdef Q_OS_WIN
    port.name = info.portName().toStdString();
#else
    // The full path, such as /dev/ttyUSB0 where portName() gives ttyUSB0; its leading slash is
    // what portExists() goes by.
    port.name = info.systemLocation().toStdString();
#endif
    port.description = info.description().toStdString();
    port.manufacturer = info.manufacturer().toStdString();
    // 0 stands for an identifier Qt does not know.
    port.vendorId = info.hasVendorIdentifier() ? info.vendorIdentifier() : 0;
    port.productId = info.hasProductIdentifier() ? info.productIdentifier() : 0;
    result.push_back(std::move(port));
  }
  return result;
}

bool QtPortEnumerator::portExists(const std::string& name) {
#ifndef Q_OS_WIN
  // A device path (a pseudo-terminal of the simulated modem, say) exists while its node does.
  if (!name.empty() && name.front() == '/') {
    return QFileInfo::exists(QString::fromStdString(name));
  }
#endif
  return platform::PortEnumerator::portExists(name);
}

}  // namespace qx::qt
